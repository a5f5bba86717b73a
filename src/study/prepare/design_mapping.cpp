/*
 * Decides which samples of a value table take part in a design, and in what order their values are
 * read. Table samples are first tied to sheet rows by identifier; the chosen design then sorts
 * them into classes, pairs or event groups, and whatever it cannot place is set aside with a
 * reason. The work runs through one short-lived object that writes straight into the caller's
 * mapping. A step that fails sets the refusal text and returns false, which stops the steps after
 * it, so the first problem found is the one reported.
 */
#include "study/prepare/design_mapping.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <map>
#include <unordered_map>

#include "study/prepare/delimited_text.h"
#include "core/missing_values.h"

namespace {

// These spellings are matched exactly; "na" or a lone dot is an ordinary value and would become a
// class or pair of its own.
bool isEmptyValue(const std::string& v) {
  return v.empty() || v == "NA" || v == "NaN" || v == "nan" || v == "null";
}

std::string trimmedText(const std::string& text) {
  const std::size_t first = text.find_first_not_of(" \t");
  if (first == std::string::npos) return "";
  return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

// The cast to unsigned char is needed because tolower is undefined for negative values, which a
// plain char above 127 can be.
std::string lowerCase(const std::string& text) {
  std::string out;
  for (const char c : text) out += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

// Seven values with the default limit show five, followed by ", ... (7 in all)".
std::string listed(const std::vector<std::string>& values, std::size_t most = 5) {
  std::string out;
  for (std::size_t i = 0; i < values.size() && i < most; ++i) appendItem(out, ", ", shownValue(values[i]));
  if (values.size() > most) out += ", ... (" + std::to_string(values.size()) + " in all)";
  return out;
}

std::string columnList(const SampleSheet& sheet) {
  std::string out;
  for (const std::string& c : sheet.columns) appendItem(out, ", ", c);
  return out;
}

// Holds references to mapDesign's arguments, so it must not outlive that call. matchSamples has to
// succeed before the design methods run, because cell() goes through rowOf. The object is built by
// position in mapDesign, so the order of the fields matters.
struct Mapper {
  const std::vector<std::string>& tableSamples;
  const std::string& tableName;
  const SampleSheet& sheet;
  const DesignOptions& options;
  DesignMapping& m;
  std::string& refusal;
  // Sheet row of each table sample.
  std::vector<std::size_t> rowOf;

  // Returns false so that a caller can store the text and leave in one statement.
  bool refuse(const std::string& text) {
    refusal = text;
    return false;
  }
  // An option as the caller names it.
  std::string optionNamed(std::string_view flag) const { return optionName(flag, options.spelling); }
  bool refuseAt(std::size_t row, const std::string& text) {
    refusal = sheet.fileName + ": " + sheetRowPlace(sheet, row) + ": " + text;
    return false;
  }

  // `option` is the spelled-out name used in messages, and `name` is the column asked for. `out`
  // is a valid index into sheet.columns only after true.
  bool column(const std::string& option, const std::string& name, int& out) {
    if (name.empty()) return refuse("the " + std::string(designName(options.kind)) + " design needs " + option);
    // The comparison uses the spelled form, so callers must pass what optionNamed gives for the
    // class column to be let through.
    if (sheet.format == "CLS" && option != optionNamed("class-column"))
      return refuse(sheet.fileName + ": a CLS file gives classes only; " + option + " needs a sample sheet");
    out = sheetColumn(sheet, name);
    if (out < 0)
      return refuse(sheet.fileName + ": " + option + " " + shownValue(name) + " names no column; the columns are " +
                    columnList(sheet));
    return true;
  }

  // Requires the table and the sheet to name the same samples. A sample on one side alone refuses
  // the design, and both differences are collected first so that one message shows them together.
  // Samples to be left out still need a sheet row; it is their class, pair, time or event cell
  // that is empty.
  bool matchSamples() {
    // Without the option the first column of the sheet holds the identifiers.
    int sampleColumn = 0;
    if (!options.sampleColumn.empty()) {
      sampleColumn = sheetColumn(sheet, options.sampleColumn);
      if (sampleColumn < 0)
        return refuse(sheet.fileName + ": " + optionNamed("sample-column") + " " + shownValue(options.sampleColumn) +
                      " names no column; the columns are " + columnList(sheet));
    }
    std::unordered_map<std::string, std::size_t> rowOfSample;
    for (std::size_t r = 0; r < sheet.rows.size(); ++r) {
      const std::string& s = sheet.rows[r][static_cast<std::size_t>(sampleColumn)];
      if (s.empty()) return refuseAt(r, "the sample identifier (column " + sheet.columns[static_cast<std::size_t>(sampleColumn)] + ") is empty");
      // emplace leaves an existing entry alone, so on a repeat `it` still points at the first row,
      // which the message quotes.
      auto [it, added] = rowOfSample.emplace(s, r);
      if (!added)
        return refuseAt(r, "sample " + shownValue(s) + " is described again (first at " +
                               sheetRowPlace(sheet, it->second) + ")");
    }
    std::vector<std::string> notInSheet, notInTable;
    // The 0 given to a sample without a row is a placeholder. It is not read, because such a
    // sample makes this method return false.
    rowOf.assign(tableSamples.size(), 0);
    std::unordered_map<std::string, int> inTable;
    for (std::size_t j = 0; j < tableSamples.size(); ++j) {
      inTable.emplace(tableSamples[j], static_cast<int>(j));
      auto it = rowOfSample.find(tableSamples[j]);
      if (it == rowOfSample.end())
        notInSheet.push_back(tableSamples[j]);
      else
        rowOf[j] = it->second;
    }
    for (std::size_t r = 0; r < sheet.rows.size(); ++r)
      if (inTable.count(sheet.rows[r][static_cast<std::size_t>(sampleColumn)]) == 0)
        notInTable.push_back(sheet.rows[r][static_cast<std::size_t>(sampleColumn)]);
    if (notInSheet.empty() && notInTable.empty()) return true;
    std::string text;
    if (!notInSheet.empty())
      text = std::to_string(notInSheet.size()) + " sample" + (notInSheet.size() == 1 ? "" : "s") + " of " +
             tableName + " " + (notInSheet.size() == 1 ? "is" : "are") + " not in " + sheet.fileName + ": " +
             listed(notInSheet);
    if (!notInTable.empty())
      appendItem(text, "; ", std::to_string(notInTable.size()) + " sample" + (notInTable.size() == 1 ? "" : "s") + " of " +
                                 sheet.fileName + " " + (notInTable.size() == 1 ? "is" : "are") + " not in " + tableName +
                                 ": " + listed(notInTable));
    text += " (samples are matched by their identifiers exactly; " + optionNamed("sample-column") + " chooses the sheet's column)";
    return refuse(text);
  }

  // Takes the sample's position in the table, not its sheet row, and a column index already
  // checked by column().
  const std::string& cell(std::size_t tableSample, int column) const {
    return sheet.rows[rowOf[tableSample]][static_cast<std::size_t>(column)];
  }

  // The classes in order and the class number of each table sample (0: left out).
  bool classesOf(int classColumn, std::size_t needed, std::vector<int>& classOfSample) {
    // The order settled here fixes the class numbers. Names given in the options come first, then
    // an order the sheet carries, and last the order of appearance.
    std::vector<std::string> order = options.classes;
    // "treated, control" as typed: blanks around a name are no part of it.
    for (std::string& name : order) name = trimmedText(name);
    if (order.empty()) {
      if (!sheet.classOrder.empty()) {
        order = sheet.classOrder;
      } else {
        // As they first appear down the sheet.
        std::vector<std::size_t> rows(rowOf.begin(), rowOf.end());
        // rowOf follows the table's order, so the rows are sorted to make the sheet's order
        // decide. If the table lists rows 3, 0, 2, the classes are read from rows 0, 2, 3.
        std::sort(rows.begin(), rows.end());
        for (const std::size_t r : rows) {
          const std::string& v = sheet.rows[r][static_cast<std::size_t>(classColumn)];
          if (!isEmptyValue(v) && std::find(order.begin(), order.end(), v) == order.end()) order.push_back(v);
        }
      }
    } else {
      for (std::size_t i = 0; i < order.size(); ++i)
        for (std::size_t k = 0; k < i; ++k)
          if (order[i] == order[k]) return refuse(optionNamed("classes") + " names " + shownValue(order[i]) + " twice");
    }
    const std::string& columnName = sheet.columns[static_cast<std::size_t>(classColumn)];
    // `needed` is 2 for two-class and paired designs and 3 for multi-class, where it serves as a
    // marker: the test below still accepts two classes.
    if (needed == 2 && order.size() != 2) {
      if (!options.classes.empty())
        return refuse("the " + std::string(designName(options.kind)) + " design compares two classes; " + optionNamed("classes") + " names " +
                      std::to_string(order.size()));
      return refuse(sheet.fileName + ": the " + std::string(designName(options.kind)) + " design compares two classes; column " +
                    shownValue(columnName) + " has " + std::to_string(order.size()) +
                    (order.empty() ? "" : " (" + listed(order, 8) + ")") + (order.size() > 2 ? "; choose two with " + optionNamed("classes") : ""));
    }
    if (needed > 2 && order.size() < 2)
      return refuse(sheet.fileName + ": the multi-class design needs at least two classes; column " + shownValue(columnName) +
                    " has " + std::to_string(order.size()));
    m.classNames = order;
    classOfSample.assign(tableSamples.size(), 0);
    // An ordered map, so the warning lists the values in a fixed order whatever the order of the
    // samples.
    std::map<std::string, int> unlisted;
    for (std::size_t j = 0; j < tableSamples.size(); ++j) {
      const std::string& v = cell(j, classColumn);
      // An empty class keeps the number 0, as does an unlisted one; the callers tell the two apart
      // again from the cell when they give the reason.
      if (isEmptyValue(v)) continue;
      auto it = std::find(order.begin(), order.end(), v);
      if (it == order.end()) {
        ++unlisted[v];
        continue;
      }
      classOfSample[j] = static_cast<int>(it - order.begin()) + 1;
    }
    // Checked for typed names alone, since a misspelt one would otherwise show up as a class
    // without samples.
    if (!options.classes.empty())
      for (std::size_t c = 0; c < order.size(); ++c)
        if (std::find(classOfSample.begin(), classOfSample.end(), static_cast<int>(c) + 1) == classOfSample.end())
          return refuse(unknownClassText(order[c], classColumn));
    // Samples of unlisted classes do not stop the design. Two samples of "b" and one of "c" give a
    // count of 3 and the list 'b' (2), 'c' (1).
    if (!unlisted.empty()) {
      std::string text;
      int count = 0;
      for (const auto& [v, n] : unlisted) {
        appendItem(text, ", ", shownValue(v) + " (" + std::to_string(n) + ")");
        count += n;
      }
      m.warnings.push_back(std::to_string(count) + " sample" + (count == 1 ? " has" : "s have") + " a class that " + optionNamed("classes") + " does not list and " +
                           (count == 1 ? "is" : "are") + " left out: " + text);
    }
    return true;
  }

  // A class of --classes that no sample has, with the classes the column holds.
  std::string unknownClassText(const std::string& name, int classColumn) const {
    // Counted over the table's samples, so the message shows the classes that could have been
    // named.
    std::map<std::string, int> held;
    for (std::size_t j = 0; j < tableSamples.size(); ++j)
      if (!isEmptyValue(cell(j, classColumn))) ++held[cell(j, classColumn)];
    std::string list, alike;
    for (const auto& [v, n] : held) {
      appendItem(list, ", ", shownValue(v) + " (" + std::to_string(n) + ")");
      // A class that differs in upper and lower case alone is offered as a hint: "Treated" typed
      // for "treated" is refused, but the message names the right spelling.
      if (lowerCase(v) == lowerCase(name)) alike = v;
    }
    std::string text = optionNamed("classes") + " names " + shownValue(name) + ", which no sample of " + tableName + " has in column " +
                       shownValue(sheet.columns[static_cast<std::size_t>(classColumn)]) + " of " + sheet.fileName +
                       "; the column holds " + (list.empty() ? std::string("no class") : list);
    if (!alike.empty()) text += " (classes are matched exactly: " + shownValue(alike) + "?)";
    return text;
  }

  // `p` comes by value, with the pair or time already filled in by the caller where there is one.
  // Its class and array number are not set here.
  void leaveOut(std::size_t j, const std::string& why, SamplePlacement p) {
    p.sample = tableSamples[j];
    p.tableSample = static_cast<int>(j);
    p.leftOut = why;
    leftOut.push_back(p);
  }

  // Kept apart from m.placements until the design is accepted, so that the samples in use come
  // first there.
  std::vector<SamplePlacement> leftOut;

  // Serves two-class and multi-class designs. Samples are gathered class by class and stay in
  // table order within a class, so the k-th entry of readSamples is array k.
  bool classDesign(int classColumn) {
    std::vector<int> classOfSample;
    const std::size_t needed = options.kind == DesignKind::twoClass ? 2 : 3;
    if (!classesOf(classColumn, needed, classOfSample)) return false;
    const int classes = static_cast<int>(m.classNames.size());
    m.ngroup = classes;
    m.classSizes.assign(static_cast<std::size_t>(classes), 0);
    // With classes 2, 1, 2, 1 down the table, readSamples becomes 1, 3, 0, 2 and the arrays are
    // numbered 1 to 4 in that order.
    for (int c = 1; c <= classes; ++c)
      for (std::size_t j = 0; j < tableSamples.size(); ++j)
        if (classOfSample[j] == c) {
          SamplePlacement p;
          p.sample = tableSamples[j];
          p.tableSample = static_cast<int>(j);
          p.classNumber = c;
          p.className = m.classNames[static_cast<std::size_t>(c - 1)];
          // Taken before the sample is appended, hence the 1 added to the size.
          p.array = static_cast<int>(m.readSamples.size()) + 1;
          m.readSamples.push_back(static_cast<int>(j));
          m.placements.push_back(p);
          ++m.classSizes[static_cast<std::size_t>(c - 1)];
        }
    for (std::size_t j = 0; j < tableSamples.size(); ++j)
      if (classOfSample[j] == 0)
        leaveOut(j, isEmptyValue(cell(j, classColumn)) ? "no class" : "class not in " + optionNamed("classes"), {});
    // Sizes are tested after placing, since they are counted there. On a refusal the mapping is
    // already partly filled and must not be used.
    for (int c = 0; c < classes; ++c)
      if (m.classSizes[static_cast<std::size_t>(c)] < 2)
        return refuse(sheet.fileName + ": class " + shownValue(m.classNames[static_cast<std::size_t>(c)]) + " has " +
                      std::to_string(m.classSizes[static_cast<std::size_t>(c)]) + " sample" +
                      (m.classSizes[static_cast<std::size_t>(c)] == 1 ? "" : "s") +
                      "; the " + designName(options.kind) + " design needs at least two in every class");
    return true;
  }

  // Builds pairs from samples that have both a class and a pair, and demands one sample per class
  // in each pair. A half pair refuses the design and is not dropped. A sample without a pair value
  // is left out.
  bool pairedDesign(int classColumn, int pairColumn) {
    std::vector<int> classOfSample;
    if (!classesOf(classColumn, 2, classOfSample)) return false;
    // Pairs in the order they first appear in the table.
    std::vector<std::string> pairOrder;
    // One map per class, from the pair's name to the table positions of its samples.
    std::unordered_map<std::string, std::vector<std::size_t>> members[2];
    for (std::size_t j = 0; j < tableSamples.size(); ++j) {
      if (classOfSample[j] == 0) continue;
      const std::string& pair = cell(j, pairColumn);
      if (isEmptyValue(pair)) continue;
      // Tested before the sample is filed below, so a pair enters pairOrder at its first sample
      // and not again.
      if (members[0].count(pair) == 0 && members[1].count(pair) == 0) pairOrder.push_back(pair);
      members[classOfSample[j] - 1][pair].push_back(j);
    }
    for (const std::string& pair : pairOrder) {
      for (int c = 0; c < 2; ++c) {
        // find is used because operator[] would add an empty entry for the missing half of a pair.
        const auto it = members[c].find(pair);
        const std::size_t n = it == members[c].end() ? 0 : it->second.size();
        if (n == 1) continue;
        std::string text = "pair " + shownValue(pair) + " (column " + sheet.columns[static_cast<std::size_t>(pairColumn)] + ") has " +
                           std::to_string(n) + " samples in class " + shownValue(m.classNames[static_cast<std::size_t>(c)]);
        if (n > 1) {
          std::vector<std::string> names;
          for (const std::size_t j : it->second) names.push_back(tableSamples[j]);
          text += " (" + listed(names) + ")";
        }
        text += "; each pair needs exactly one sample in each of the two classes";
        // The message needs some sheet row to point at. When this class has no sample of the pair,
        // the other class must have one, because a pair enters pairOrder only together with a
        // sample.
        const std::size_t anyMember = n > 0 ? it->second.front() : members[1 - c].find(pair)->second.front();
        return refuseAt(rowOf[anyMember], text);
      }
    }
    const int pairs = static_cast<int>(pairOrder.size());
    if (pairs < 2)
      return refuse(sheet.fileName + ": the paired design needs at least two complete pairs; " + std::to_string(pairs) + " found");
    m.ngroup = 2;
    m.paired = 1;
    m.classSizes = {pairs, pairs};
    // First members of all pairs, then second members in the same pair order, so positions k and
    // pairs + k belong together. With 3 pairs, the first pair holds arrays 1 and 4.
    for (int c = 0; c < 2; ++c)
      for (int k = 0; k < pairs; ++k) {
        const std::size_t j = members[c][pairOrder[static_cast<std::size_t>(k)]].front();
        SamplePlacement p;
        p.sample = tableSamples[j];
        p.tableSample = static_cast<int>(j);
        p.classNumber = c + 1;
        p.className = m.classNames[static_cast<std::size_t>(c)];
        p.pair = pairOrder[static_cast<std::size_t>(k)];
        p.array = c * pairs + k + 1;
        m.readSamples.push_back(static_cast<int>(j));
        m.placements.push_back(p);
      }
    for (std::size_t j = 0; j < tableSamples.size(); ++j) {
      if (classOfSample[j] != 0 && !isEmptyValue(cell(j, pairColumn))) continue;
      SamplePlacement p;
      // The pair is recorded even when the class is the reason for leaving the sample out.
      p.pair = cell(j, pairColumn);
      leaveOut(j, classOfSample[j] == 0 ? (isEmptyValue(cell(j, classColumn)) ? "no class" : "class not in " + optionNamed("classes")) : "no pair", p);
    }
    return true;
  }

  // Reads time and event per sample, then places the censored samples before those with an event.
  // A missing time or event leaves the sample out, but a value that cannot be read refuses the
  // whole design.
  bool survivalDesign(int timeColumn, int eventColumn) {
    std::vector<double> time(tableSamples.size(), 0.0);
    // -1 marks a sample left out; 0 and 1 double as indexes into `counts` below.
    std::vector<int> event(tableSamples.size(), -1);
    for (std::size_t j = 0; j < tableSamples.size(); ++j) {
      const std::string& t = cell(j, timeColumn);
      const std::string& e = cell(j, eventColumn);
      if (isEmptyValue(t) || isEmptyValue(e)) continue;
      const char* end = t.data() + t.size();
      auto [ptr, ec] = std::from_chars(t.data(), end, time[j], std::chars_format::general);
      // from_chars accepts a number followed by other text, and also "inf" and "nan", so the end
      // pointer and isfinite are both checked.
      if (ec != std::errc() || ptr != end || !std::isfinite(time[j]) || time[j] < 0)
        return refuseAt(rowOf[j], "the survival time " + shownValue(t) + " of sample " + shownValue(tableSamples[j]) +
                                      " is not a number at or above 0");
      if (time[j] > kLargestReadValue)
        return refuseAt(rowOf[j], "the survival time " + shownValue(t) + " of sample " + shownValue(tableSamples[j]) +
                                      " is above 1e100, the largest the engine takes");
      if (!eventValueOf(e, event[j]))
        return refuseAt(rowOf[j], "the event " + shownValue(e) + " of sample " + shownValue(tableSamples[j]) +
                                      " is none of 1/0, yes/no, true/false, dead/alive");
    }
    int counts[2] = {0, 0};
    for (std::size_t j = 0; j < tableSamples.size(); ++j)
      if (event[j] >= 0) ++counts[event[j]];
    if (counts[1] == 0)
      return refuse(sheet.fileName + ": no sample has an event (column " + sheet.columns[static_cast<std::size_t>(eventColumn)] +
                    "); a survival design needs at least one");
    if (counts[0] + counts[1] < 2)
      return refuse(sheet.fileName + ": the survival design needs at least two samples with a time and an event");
    // Both names are kept even when no sample is censored, because the loop below looks the name
    // up by event value and not by class number.
    m.classNames = {"censored", "event"};
    // With every sample having an event there is one group: ngroup is 1, and singleClassEvent
    // records that this group is the event one.
    if (counts[0] == 0) {
      m.ngroup = 1;
      m.singleClassEvent = 1;
      m.classSizes = {counts[1]};
    } else {
      m.ngroup = 2;
      m.classSizes = {counts[0], counts[1]};
    }
    // survivalTimes grows in step with readSamples, so the same index gives a value's sample and
    // its time.
    for (int e = 0; e <= 1; ++e)
      for (std::size_t j = 0; j < tableSamples.size(); ++j)
        if (event[j] == e) {
          SamplePlacement p;
          p.sample = tableSamples[j];
          p.tableSample = static_cast<int>(j);
          p.classNumber = m.ngroup == 1 ? 1 : e + 1;
          p.className = m.classNames[static_cast<std::size_t>(e)];
          p.time = cell(j, timeColumn);
          p.event = e;
          p.array = static_cast<int>(m.readSamples.size()) + 1;
          m.readSamples.push_back(static_cast<int>(j));
          m.survivalTimes.push_back(time[j]);
          m.placements.push_back(p);
        }
    for (std::size_t j = 0; j < tableSamples.size(); ++j)
      if (event[j] < 0) {
        SamplePlacement p;
        p.time = cell(j, timeColumn);
        // The time is tested first, so a sample lacking both is listed as having no survival time.
        leaveOut(j, isEmptyValue(cell(j, timeColumn)) ? "no survival time" : "no event", p);
      }
    return true;
  }
};

}  // namespace

// Compares with the names designName gives, so the two stay in agreement; a new kind must be added
// to this list as well. `kind` is left as it was when no name matches.
bool designKindOf(const std::string& name, DesignKind& kind) {
  for (const DesignKind k : {DesignKind::twoClass, DesignKind::multiClass, DesignKind::paired, DesignKind::survival})
    if (name == designName(k)) {
      kind = k;
      return true;
    }
  return false;
}

const char* designName(DesignKind kind) {
  switch (kind) {
    case DesignKind::twoClass: return "two-class";
    case DesignKind::multiClass: return "multi-class";
    case DesignKind::paired: return "paired";
    case DesignKind::survival: return "survival";
  }
  return "";
}

// Upper and lower case are alike, so "Dead" gives 1, but blanks are not trimmed. `event` is
// written only on true.
bool eventValueOf(const std::string& text, int& event) {
  std::string v;
  for (const char c : text) v += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (v == "1" || v == "yes" || v == "true" || v == "dead") {
    event = 1;
    return true;
  }
  if (v == "0" || v == "no" || v == "false" || v == "alive") {
    event = 0;
    return true;
  }
  return false;
}

// Starts from an empty mapping, matches the samples, resolves the columns the design needs and
// then runs it. After false, `mapping` may hold part of a result and only `refusal` is meant to be
// read.
bool mapDesign(const std::vector<std::string>& tableSamples, const std::string& tableName,
               const SampleSheet& sheet, const DesignOptions& options, DesignMapping& mapping,
               std::string& refusal) {
  mapping = DesignMapping();
  mapping.kind = options.kind;
  Mapper mapper{tableSamples, tableName, sheet, options, mapping, refusal, {}, {}};
  if (sheet.format == "CLS" && (options.kind == DesignKind::paired || options.kind == DesignKind::survival))
    return mapper.refuse(sheet.fileName + ": a CLS file gives classes only; the " + designName(options.kind) +
                         " design needs a sample sheet");
  if (!mapper.matchSamples()) return false;
  bool ok = false;
  int classColumn = -1, pairColumn = -1, timeColumn = -1, eventColumn = -1;
  // A CLS file needs no option for its classes: the column name "class" stands in when none was
  // given.
  const std::string classColumnName = sheet.format == "CLS" && options.classColumn.empty() ? "class" : options.classColumn;
  switch (options.kind) {
    case DesignKind::twoClass:
    case DesignKind::multiClass:
      ok = mapper.column(mapper.optionNamed("class-column"), classColumnName, classColumn) && mapper.classDesign(classColumn);
      break;
    case DesignKind::paired:
      // && stops at the first failure, so a column index is valid by the time the design uses it,
      // and a later check cannot overwrite the refusal.
      ok = mapper.column(mapper.optionNamed("class-column"), classColumnName, classColumn) &&
           mapper.column(mapper.optionNamed("pair-column"), options.pairColumn, pairColumn) &&
           mapper.pairedDesign(classColumn, pairColumn);
      break;
    case DesignKind::survival:
      ok = mapper.column(mapper.optionNamed("time-column"), options.timeColumn, timeColumn) &&
           mapper.column(mapper.optionNamed("event-column"), options.eventColumn, eventColumn) &&
           mapper.survivalDesign(timeColumn, eventColumn);
      break;
  }
  if (!ok) return false;
  // Indexed by table sample, with left-out samples included; mapCovariates uses it to get from a
  // read position to a sheet row.
  mapping.sheetRowOf = mapper.rowOf;
  mapping.leftOutCount = static_cast<int>(mapper.leftOut.size());
  // Appended after the samples in use, so the first readSamples.size() placements run parallel to
  // readSamples. The entries are moved from, which is why they were counted before.
  for (SamplePlacement& p : mapper.leftOut) mapping.placements.push_back(std::move(p));
  return true;
}
