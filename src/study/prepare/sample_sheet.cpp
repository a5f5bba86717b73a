/*
 * Reads the description of the samples into a SampleSheet, from a delimited sheet or from a CLS
 * class file. readSampleSheet keeps the cells as they stand under a header of unique, non-empty
 * names, while readClassFile builds a two-column sheet by pairing the labels with the expression
 * table's samples in order. Each row gets an entry in rowLines, which sheetRowPlace turns into a
 * place for messages, and sheetColumn finds a column in either kind of sheet. Both readers first
 * reset the sheet and return false with `refusal` set on failure, when the sheet may be partly
 * filled.
 */
#include "study/prepare/sample_sheet.h"

#include <algorithm>
#include <charconv>
#include <set>

#include "study/prepare/delimited_text.h"

namespace {

// A run of spaces and tabs counts as one separator, so no word is ever empty and blanks at either
// end do no harm.
std::vector<std::string> blankSeparated(const std::string& line) {
  std::vector<std::string> out;
  std::string word;
  for (const char c : line) {
    if (c == ' ' || c == '\t') {
      if (!word.empty()) out.push_back(word);
      word.clear();
    } else {
      word += c;
    }
  }
  // The last word has no blank after it to push it.
  if (!word.empty()) out.push_back(word);
  return out;
}

// Adds a plain "s" for every count but 1, zero included, so it suits only words with a regular
// plural.
std::string plural(std::size_t n, const char* word) {
  return std::to_string(n) + " " + word + (n == 1 ? "" : "s");
}

// The whole text must be one integer: "12a" stops at the "a" and fails, as do an empty text, a
// leading blank or plus sign, and a value too large for the type. A minus sign is accepted, so
// callers check the range. `v` may have been changed even on failure, as by "12a".
bool parseCount(const std::string& s, long long& v) {
  auto [ptr, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  return ec == std::errc() && ptr == s.data() + s.size();
}

}  // namespace

// Tests the shape only; readClassFile checks that the numbers make sense.
bool looksLikeClassFile(const std::string& firstLine) {
  const std::vector<std::string> words = blankSeparated(firstLine);
  long long v = 0;
  return words.size() == 3 && parseCount(words[0], v) && parseCount(words[1], v) && parseCount(words[2], v);
}

bool readSampleSheet(TextLines& lines, SampleSheet& sheet, std::string& refusal) {
  sheet = SampleSheet();
  sheet.fileName = lines.name();
  // Returns false so that a check can refuse and leave in one statement.
  auto refuse = [&](std::int64_t line, const std::string& text) {
    refusal = lines.name() + ": line " + std::to_string(line) + ": " + text;
    return false;
  };
  std::string line;
  bool haveHeader = false;
  while (lines.next(line))
    if (!isBlankLine(line)) {
      haveHeader = true;
      break;
    }
  if (!haveHeader) {
    refusal = lines.failed() ? lines.error() : lines.name() + ": the file is empty";
    return false;
  }
  // A header with neither tab nor comma falls to the comma, so unlike a gene table a sheet is not
  // refused here for having one column.
  const Delimiter delimiter = line.find('\t') != std::string::npos ? Delimiter::tab : Delimiter::comma;
  sheet.format = delimiterName(delimiter);
  std::string problem;
  FieldsPast past;
  if (!splitFields(line, delimiter, sheet.columns, problem, {kMostColumns, 1}, &past))
    return refuse(lines.lineNumber(), problem);
  // Text past the column limit is refused, since those columns would otherwise be lost without a
  // word.
  if (past.lastText > 0)
    return refuse(lines.lineNumber(), "the header names more than " + std::to_string(kMostColumns) + " columns");
  // Unique names let sheetColumn find one column and no other; names that differ in case count as
  // different.
  std::set<std::string> names;
  for (std::size_t c = 0; c < sheet.columns.size(); ++c) {
    if (sheet.columns[c].empty())
      return refuse(lines.lineNumber(), "column " + std::to_string(c + 1) + " has no name in the header row");
    if (!names.insert(sheet.columns[c]).second)
      return refuse(lines.lineNumber(), "the header names column " + shownValue(sheet.columns[c]) + " twice");
  }
  std::vector<std::string> fields;
  while (lines.next(line)) {
    if (isBlankLine(line)) continue;
    const std::size_t width = sheet.columns.size();
    if (!splitFields(line, delimiter, fields, problem, {width, width}, &past)) return refuse(lines.lineNumber(), problem);
    // A row cut short would leave its sample's design silently empty.
    if (fields.size() != width || past.lastText > 0)
      return refuse(lines.lineNumber(), plural(fieldsWithText(fields, past, width), "field") + " where the header has " +
                                            std::to_string(width) + " (every row needs a cell for every column; an empty cell is written as an empty field)");
    // Copied, because `fields` is used again for the next row.
    sheet.rows.push_back(fields);
    sheet.rowLines.push_back(lines.lineNumber());
  }
  // Asked before the test for no rows, so that a failed read is reported as such and not as an
  // empty sheet.
  if (lines.failed()) {
    refusal = lines.error();
    return false;
  }
  if (sheet.rows.empty()) {
    refusal = lines.name() + ": the sample sheet has a header row and no sample row";
    return false;
  }
  return true;
}

// Reads the first three lines that are not blank and leaves the rest of the file alone. The labels
// carry no sample names, so `tableSamples` must be in the order of the expression table's columns.
bool readClassFile(TextLines& lines, const std::vector<std::string>& tableSamples, SampleSheet& sheet,
                   std::string& refusal) {
  sheet = SampleSheet();
  sheet.fileName = lines.name();
  sheet.format = "CLS";
  sheet.columns = {"sample", "class"};
  auto refuse = [&](std::int64_t line, const std::string& text) {
    refusal = lines.name() + ": line " + std::to_string(line) + ": " + text;
    return false;
  };
  // contentLines keeps the true file line of each, which differs from 1, 2, 3 when blank lines
  // stand between them.
  std::vector<std::string> content;
  std::vector<std::int64_t> contentLines;
  std::string line;
  // The size is tested first so that no fourth line is taken from the reader.
  while (content.size() < 3 && lines.next(line)) {
    if (isBlankLine(line)) continue;
    content.push_back(line);
    contentLines.push_back(lines.lineNumber());
  }
  if (lines.failed()) {
    refusal = lines.error();
    return false;
  }
  // Tested before the number of lines, so a short continuous file is told what is wrong with it
  // instead of that it lacks lines.
  if (!content.empty() && content[0].starts_with("#numeric"))
    return refuse(contentLines[0], "a continuous (#numeric) CLS file is not read; give the values as a column of a sample sheet");
  if (content.size() >= 2 && content[1].starts_with("#numeric"))
    return refuse(contentLines[1], "a continuous (#numeric) CLS file is not read; give the values as a column of a sample sheet");
  if (content.size() < 3) {
    refusal = lines.name() + ": a CLS file has three lines: NSAMPLES NCLASSES 1, then # and the class names, then one label per sample";
    return false;
  }
  const std::vector<std::string> counts = blankSeparated(content[0]);
  long long samples = 0, classes = 0, one = 0;
  if (counts.size() != 3 || !parseCount(counts[0], samples) || !parseCount(counts[1], classes) ||
      !parseCount(counts[2], one) || one != 1 || samples < 1 || classes < 1)
    return refuse(contentLines[0], shownValue(content[0]) + " is not a CLS first line (the number of samples, the number of classes, 1)");
  if (!content[1].starts_with("#"))
    return refuse(contentLines[1], "the second line of a CLS file starts with # and names the classes");
  // Only the "#" is cut off, so "# ALL AML" and "#ALL AML" both give two names.
  sheet.classOrder = blankSeparated(content[1].substr(1));
  if (static_cast<long long>(sheet.classOrder.size()) != classes)
    return refuse(contentLines[1], "line " + std::to_string(contentLines[0]) + " declares " + std::to_string(classes) +
                                       " classes, this line names " + std::to_string(sheet.classOrder.size()));
  const std::vector<std::string> labels = blankSeparated(content[2]);
  if (static_cast<long long>(labels.size()) != samples)
    return refuse(contentLines[2], std::to_string(labels.size()) + " labels where line " +
                                       std::to_string(contentLines[0]) + " declares " + std::to_string(samples) + " samples");
  // This also keeps tableSamples[i] in range when the rows are built below.
  if (static_cast<std::size_t>(samples) != tableSamples.size())
    return refuse(contentLines[0], "the CLS file declares " + std::to_string(samples) + " samples, the expression table has " +
                                       std::to_string(tableSamples.size()) + " (its labels follow the table's columns in order)");
  // The format's own rule: the first label used is the first class named on
  // line 2, the second distinct label the second, and so on, whatever the
  // labels are (numbers from 0, or texts, even texts that are class names).
  std::vector<std::string> used;
  // samplesWith[k] counts the samples with label used[k]; classOf[i] is the class index of sample
  // i.
  std::vector<std::size_t> samplesWith;
  std::vector<std::size_t> classOf(labels.size());
  for (std::size_t i = 0; i < labels.size(); ++i) {
    const auto at = std::find(used.begin(), used.end(), labels[i]);
    // For a new label `at` is the end, so this is already the index the label gets when pushed
    // below. It is taken before the push_back, which can invalidate `at`.
    classOf[i] = static_cast<std::size_t>(at - used.begin());
    if (at == used.end()) {
      // Keeps each class index within classOrder. Fewer distinct labels than classes are accepted.
      if (static_cast<long long>(used.size()) == classes)
        return refuse(contentLines[2], "label " + std::to_string(i + 1) + ", " + shownValue(labels[i]) +
                                           ", is one distinct label more than the " + std::to_string(classes) +
                                           " classes line " + std::to_string(contentLines[0]) + " declares");
      used.push_back(labels[i]);
      samplesWith.push_back(0);
    }
    ++samplesWith[classOf[i]];
  }
  std::string mapping;
  // With classes "ALL AML" and labels "1 1 0", label 1 comes first and so means ALL, although as a
  // number from 0 it would mean AML. Such a file is read by the rule but with a warning.
  bool readOtherwise = false;  // a label that names, or numbers, another class
  for (std::size_t k = 0; k < used.size(); ++k) {
    appendItem(mapping, ", ", "label " + shownValue(used[k]) + " is " + shownValue(sheet.classOrder[k]) + " (" +
                                  std::to_string(samplesWith[k]) + (samplesWith[k] == 1 ? " sample)" : " samples)"));
    long long number = -1;
    // A label that is a class name is judged as a name only. With classes "1 0" and labels "1 0"
    // both agree by name, so there is no warning although the numbers would disagree.
    const auto named = std::find(sheet.classOrder.begin(), sheet.classOrder.end(), used[k]);
    if (named != sheet.classOrder.end() && static_cast<std::size_t>(named - sheet.classOrder.begin()) != k)
      readOtherwise = true;
    else if (named == sheet.classOrder.end() && parseCount(used[k], number) && number >= 0 && number < classes &&
             static_cast<std::size_t>(number) != k)
      readOtherwise = true;
  }
  const std::string rule = "by the CLS rule (the first label used is the first class named on line " +
                           std::to_string(contentLines[1]) + ", the second the second, ...) " + mapping +
                           "; the first class named, " + shownValue(sheet.classOrder[0]) + ", is class 1 unless --classes orders them";
  // The mapping is reported either way; only a label open to another reading raises it from a note
  // to a warning.
  if (readOtherwise)
    sheet.warnings.push_back(lines.name() + ": line " + std::to_string(contentLines[2]) + ": " + rule +
                             ". A label that is another class's name or number does not choose that class; write the labels in the order of the names, or describe the samples in a sample sheet");
  else
    sheet.notes.push_back(lines.name() + ": " + rule);
  // Every row gets the label line's number, since all the labels stand on that line.
  for (std::size_t i = 0; i < labels.size(); ++i) {
    sheet.rows.push_back({tableSamples[i], sheet.classOrder[classOf[i]]});
    sheet.rowLines.push_back(contentLines[2]);
  }
  return true;
}

std::string sheetRowPlace(const SampleSheet& sheet, std::size_t row) {
  // A table's rows are noted at "lines" 2, 3, ... as a file with a header's would be.
  const std::int64_t line = sheet.rowLines[row];
  // `row` must be a valid index, as rowLines is read without a check.
  return sheet.inMemory ? "row " + std::to_string(line - 1) : "line " + std::to_string(line);
}

int sheetColumn(const SampleSheet& sheet, const std::string& name) {
  for (std::size_t c = 0; c < sheet.columns.size(); ++c)
    if (sheet.columns[c] == name) return static_cast<int>(c);
  long long number = 0;
  // Reached only when no header has this name, so a column headed "2" goes before the second
  // column. Testing for at least 1 before the cast keeps a negative number from turning into a
  // huge unsigned one.
  if (parseCount(name, number) && number >= 1 && static_cast<std::size_t>(number) <= sheet.columns.size())
    return static_cast<int>(number - 1);
  return -1;
}
