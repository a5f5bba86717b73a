/*
 * Turns a delimited gene table, or columns already in memory, into a RankedTable that holds the
 * genes with a p-value. For text, readRankedTable takes the delimiter and header from the first
 * line that is not blank, and readRows settles the columns once the first gene row has shown
 * whether the header lacks a cell. Both entry points end in finishTable, which refuses empty or
 * repeated identifiers and replaces zero p-values. The four per-gene vectors grow together, so one
 * index means the same gene in each. On failure the result is false with the reason in `refusal`,
 * and the table may be partly filled.
 */
#include "study/prepare/ranked_table.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <unordered_map>
#include <utility>

#include "study/prepare/delimited_text.h"
#include "study/prepare/engine_files.h"
#include "genesets/gene_set_statistics.h"

namespace {

// A tool is known by its p-value column alone; the statistics are looked for only after that
// match.
struct ToolHeader {
  const char* tool;
  const char* pColumn;
  std::vector<const char*> statistics;  // the first present is taken
};

// DESeq2's Wald statistic, limma's moderated t; the fold change where a
// tool writes no signed statistic (edgeR, DESeq2's LRT).
const std::vector<ToolHeader>& toolHeaders() {
  // The first entry whose p-value column is in the header wins, and the comparison is by exact
  // case: "pvalue" and "PValue" are different tools, and a header with both is taken as DESeq2.
  static const std::vector<ToolHeader> headers = {
      {"DESeq2 results", "pvalue", {"stat", "log2FoldChange"}},
      {"limma topTable", "P.Value", {"t", "logFC"}},
      {"edgeR topTags", "PValue", {"logFC"}},
  };
  return headers;
}

// Tried when the user named the p-value column and no statistic followed from the header. The
// order is a preference: signed test statistics come before fold changes.
const std::vector<const char*>& anyStatistic() {
  static const std::vector<const char*> names = {"stat", "t", "log2FoldChange", "logFC"};
  return names;
}

// Exact match; of two columns with the same name the first is taken. Callers test for a negative
// result before using it as an index.
int columnOf(const std::vector<std::string>& header, const std::string& name) {
  for (std::size_t c = 0; c < header.size(); ++c)
    if (header[c] == name) return static_cast<int>(c);
  return -1;
}

// Nameless cells are skipped, such as the one readRows inserts above the row names.
std::string headerList(const std::vector<std::string>& header) {
  std::string out;
  for (const std::string& h : header)
    if (!h.empty()) appendItem(out, ", ", shownValue(h));
  return out;
}

// The identifier defaults to the first column. A statistic left at -1 means the table has none,
// while p is always set once chooseColumns succeeds.
struct Layout {
  int id = 0, p = -1, statistic = -1;
};

bool chooseColumns(const std::vector<std::string>& header, const RankedTableOptions& o, const std::string& where,
                   RankedTable& t, Layout& layout, std::string& refusal) {
  // Run even when --p-column is given, because the statistic it finds is still the first default
  // below.
  const RankedColumns found = recogniseRankedColumns(header);
  t.tool = o.pColumn.empty() ? found.tool : "named columns";
  t.pColumnName = o.pColumn.empty() ? found.pColumn : o.pColumn;
  if (t.pColumnName.empty()) {
    refusal = where + "no p-value column: the header has " + headerList(header) +
              "; DESeq2's pvalue, limma's P.Value and edgeR's PValue are recognised, --p-column names another";
    return false;
  }
  layout.p = columnOf(header, t.pColumnName);
  // Only a name from the options can fail here, since a recognised name was already found in the
  // header.
  if (layout.p < 0) {
    refusal = where + "--p-column " + shownValue(t.pColumnName) + " is not in the header (" + headerList(header) + ")";
    return false;
  }
  t.statisticColumnName = o.statisticColumn;
  if (t.statisticColumnName.empty()) {
    t.statisticColumnName = found.statisticColumn;
    // Without --p-column a recognised tool's own list is final: a header with PValue and stat but
    // no logFC gets no statistic.
    if (t.statisticColumnName.empty() && !o.pColumn.empty())
      for (const char* name : anyStatistic())
        if (columnOf(header, name) >= 0) {
          t.statisticColumnName = name;
          break;
        }
  }
  if (!t.statisticColumnName.empty()) {
    layout.statistic = columnOf(header, t.statisticColumnName);
    if (layout.statistic < 0) {
      refusal = where + "--statistic-column " + shownValue(t.statisticColumnName) + " is not in the header (" +
                headerList(header) + ")";
      return false;
    }
  }
  // A header name goes before a number, so "3" picks a column headed "3" if there is one and the
  // third column otherwise.
  if (!o.idColumn.empty()) {
    layout.id = columnOf(header, o.idColumn);
    char* end = nullptr;
    const long number = std::strtol(o.idColumn.c_str(), &end, 10);
    // The whole text must be a number: "2x" stops before its end and is refused. "3" becomes index
    // 2. The count includes a cell inserted above row names, so 1 is then the row-name column.
    if (layout.id < 0 && end != o.idColumn.c_str() && *end == '\0' && number >= 1 &&
        number <= static_cast<long>(header.size()))
      layout.id = static_cast<int>(number - 1);
    if (layout.id < 0) {
      refusal = where + "--id-column " + shownValue(o.idColumn) + " is neither a header name nor a column number";
      return false;
    }
  }
  t.idColumnName = header[static_cast<std::size_t>(layout.id)];
  // A table without a statistic cannot trip this: its index is -1, while the identifier's is at
  // least 0 by now.
  if (layout.id == layout.p || layout.id == layout.statistic) {
    refusal = where + "the identifier column " + shownValue(t.idColumnName) + " is also the p-value or statistic column";
    return false;
  }
  return true;
}

// One gene's p-value and statistic, checked; false with `problem` said.
// `kept` is false for a row without a p-value.
bool readValues(const std::string& pCell, const std::string* statisticCell, const RankedTable& t, double& p,
                double& statistic, bool& kept, std::string& problem) {
  // A true result does not mean a usable row; the caller has to look at `kept` as well.
  kept = false;
  const CellKind pKind = classifyCell(pCell, p);
  // Returns before the statistic is looked at, so a row without a p-value is skipped whatever its
  // statistic cell holds.
  if (pKind == CellKind::missing) return true;
  if (pKind == CellKind::text) {
    problem = "the p-value " + shownValue(pCell) + " (column " + shownValue(t.pColumnName) + ") is not a number";
    return false;
  }
  // Written as a negated range so that NaN, which fails every comparison, would be refused too.
  if (!(p >= 0.0 && p <= 1.0)) {
    problem = "the p-value " + shownValue(pCell) + " (column " + shownValue(t.pColumnName) + ") is outside 0 to 1";
    return false;
  }
  statistic = 0.0;
  if (statisticCell != nullptr) {
    const CellKind sKind = classifyCell(*statisticCell, statistic);
    // A missing statistic is refused as well as text, because a gene that has a p-value must have
    // both.
    if (sKind != CellKind::number) {
      problem = "the statistic " + shownValue(*statisticCell) + " (column " + shownValue(t.statisticColumnName) +
                ") is not a number where the p-value is given";
      return false;
    }
  }
  kept = true;
  return true;
}

// Repeated identifiers refused with their lines; zero p-values taken as
// the smallest the statistics take.
bool finishTable(const std::string& name, RankedTable& t, std::string& refusal) {
  if (t.geneIds.empty()) {
    refusal = name + ": no gene has a p-value (" + std::to_string(t.rowsRead) + " rows, " +
              std::to_string(t.withoutP) + " without one)";
    return false;
  }
  // Maps each identifier to the index of its first row. Rows without a p-value were never stored,
  // so a repeat among those goes unnoticed here.
  std::unordered_map<std::string, std::size_t> firstRow;
  firstRow.reserve(t.geneIds.size());
  std::string repeated;
  std::int64_t repeats = 0;
  for (std::size_t g = 0; g < t.geneIds.size(); ++g) {
    if (t.geneIds[g].empty()) {
      refusal = name + ": line " + std::to_string(t.geneLines[g]) + ": the gene identifier is empty";
      return false;
    }
    const auto [at, inserted] = firstRow.emplace(t.geneIds[g], g);
    if (inserted) continue;
    // Counting goes on after the fifth repeat, so the message gives the true total beside a short
    // list.
    if (++repeats <= 5)
      appendItem(repeated, "; ", shownValue(t.geneIds[g]) + " on lines " + std::to_string(t.geneLines[at->second]) +
                                     " and " + std::to_string(t.geneLines[g]));
  }
  if (repeats > 0) {
    refusal = name + ": " + std::to_string(repeats) + " gene identifier" + (repeats == 1 ? " is" : "s are") +
              " given again: " + repeated + (repeats > 5 ? "; ..." : "") +
              ". A gene table has one row per gene: keep one row of each";
    return false;
  }
  // Worked out before the loop, while the zeros are still zeros and are passed over; each of them
  // then gets the same value.
  t.zeroPTakenAs = smallestTakenPValue(t.pValue);
  for (std::size_t g = 0; g < t.pValue.size(); ++g)
    if (t.pValue[g] == 0.0) {
      // The old value of the counter is tested, so only the first zero sets the line number.
      if (t.zeroP++ == 0) t.firstZeroPLine = t.geneLines[g];
      t.pValue[g] = t.zeroPTakenAs;
    }
  return true;
}

// False means either the end of the input or a failed read; callers ask lines.failed() to tell
// them apart.
bool nextDataLine(TextLines& lines, std::string& line) {
  while (lines.next(line))
    if (!isBlankLine(line)) return true;
  return false;
}

// Reads the gene rows into `t`. `header` is changed when the first row shows that it lacks the
// cell above the row names.
bool readRows(TextLines& lines, Delimiter delimiter, std::vector<std::string>& header, const RankedTableOptions& o,
              RankedTable& t, std::string& refusal) {
  const std::string& name = lines.name();
  std::string line, problem;
  std::vector<std::string> fields;
  Layout layout;
  bool first = true;
  while (nextDataLine(lines, line)) {
    const std::string at = name + ": line " + std::to_string(lines.lineNumber()) + ": ";
    if (!splitFields(line, delimiter, fields, problem, {header.size() + 2, header.size() + 1})) {
      refusal = at + problem;
      return false;
    }
    // One field more than the header is allowed for at first, because that extra field is what
    // reveals row names without a header cell. The second trim below uses the header's final
    // width.
    dropTrailingEmptyFields(fields, header.size() + 1);
    if (first) {
      // R's write.table leaves out the header cell above the row names.
      if (fields.size() == header.size() + 1) {
        // Shifts each column index by one, so it has to happen before chooseColumns looks up
        // positions. Six names over rows of seven fields become seven names, the first empty.
        header.insert(header.begin(), std::string());
        t.notes.push_back(name + ": the header has no cell above the identifiers (row names, as R writes them)");
      }
      if (!chooseColumns(header, o, name + ": ", t, layout, refusal)) return false;
      first = false;
    }
    dropTrailingEmptyFields(fields, header.size());
    if (fields.size() != header.size()) {
      refusal = at + std::to_string(fields.size()) + " fields, but the header has " + std::to_string(header.size());
      return false;
    }
    // Counted before the p-value is judged, so rowsRead equals the stored genes plus withoutP.
    ++t.rowsRead;
    double p = 1.0, statistic = 0.0;
    bool kept = false;
    const std::string* statisticCell = layout.statistic >= 0 ? &fields[static_cast<std::size_t>(layout.statistic)] : nullptr;
    if (!readValues(fields[static_cast<std::size_t>(layout.p)], statisticCell, t, p, statistic, kept, problem)) {
      refusal = at + problem;
      return false;
    }
    if (!kept) {
      ++t.withoutP;
      continue;
    }
    t.geneIds.push_back(fields[static_cast<std::size_t>(layout.id)]);
    t.geneLines.push_back(lines.lineNumber());
    t.pValue.push_back(p);
    t.statistic.push_back(statistic);
  }
  // The loop ends the same way on a failed read as at the end of the file; without this test a
  // broken read would pass for a shorter table.
  if (lines.failed()) {
    refusal = lines.error();
    return false;
  }
  if (first) {
    refusal = name + ": the table has a header row and no gene row";
    return false;
  }
  return true;
}

}  // namespace

// A tool is reported even when none of its statistics is present. A header with pvalue and
// log2FoldChange but no stat gives "DESeq2 results" with log2FoldChange.
RankedColumns recogniseRankedColumns(const std::vector<std::string>& header) {
  for (const ToolHeader& h : toolHeaders()) {
    if (columnOf(header, h.pColumn) < 0) continue;
    RankedColumns found{h.tool, h.pColumn, ""};
    for (const char* s : h.statistics)
      if (columnOf(header, s) >= 0) {
        found.statisticColumn = s;
        break;
      }
    return found;
  }
  return RankedColumns{};
}

// An empty or all-zero list gives kLsFloor itself, and the result is never above it.
double smallestTakenPValue(const std::vector<double>& pValues) {
  double smallest = kLsFloor;
  for (const double p : pValues)
    if (p > 0.0 && p < smallest) smallest = p;
  return smallest;
}

bool readRankedTable(TextLines& lines, const RankedTableOptions& options, RankedTable& table, std::string& refusal) {
  table = RankedTable{};
  std::string line;
  if (!nextDataLine(lines, line)) {
    refusal = lines.failed() ? lines.error() : lines.name() + ": the file is empty";
    return false;
  }
  // One tab anywhere in the header settles the delimiter for the whole file; commas then belong to
  // the names.
  const bool tabs = line.find('\t') != std::string::npos;
  if (!tabs && line.find(',') == std::string::npos) {
    refusal = lines.name() + ": line " + std::to_string(lines.lineNumber()) +
              ": the header has one column; a gene table has an identifier column, a p-value column and a "
              "statistic, separated by tabs or commas";
    return false;
  }
  const Delimiter delimiter = tabs ? Delimiter::tab : Delimiter::comma;
  table.format = delimiterName(delimiter);
  std::vector<std::string> header;
  std::string problem;
  if (!splitFields(line, delimiter, header, problem, {kMostColumns, 1})) {
    refusal = lines.name() + ": line " + std::to_string(lines.lineNumber()) + ": " + problem;
    return false;
  }
  if (!readRows(lines, delimiter, header, options, table, refusal)) return false;
  return finishTable(lines.name(), table, refusal);
}

// `ids` is taken by value because the identifiers are moved out of it. The checks match those on a
// file's rows, except that NaN stands for a missing p-value.
bool rankedTableFromColumns(const std::string& name, std::vector<std::string> ids, const std::vector<double>& p,
                            const std::vector<double>& statistic, const std::string& pName,
                            const std::string& statisticName, RankedTable& t, std::string& refusal) {
  t = RankedTable{};
  t.format = "data frame";
  t.tool = "named columns";
  t.pColumnName = pName;
  t.statisticColumnName = statistic.empty() ? "" : statisticName;
  // Checked before the loop indexes all three by the same g. An empty statistic vector is allowed
  // and means there is none.
  if (p.size() != ids.size() || (!statistic.empty() && statistic.size() != ids.size())) {
    refusal = name + ": the identifiers, p-values and statistics differ in length";
    return false;
  }
  for (std::size_t g = 0; g < ids.size(); ++g) {
    const std::string at = name + ": line " + std::to_string(g + 2) + " (" + shownValue(ids[g]) + "): ";
    ++t.rowsRead;
    // Must come before the range test, which would refuse NaN instead of counting it as missing.
    if (std::isnan(p[g])) {
      ++t.withoutP;
      continue;
    }
    if (!(p[g] >= 0.0 && p[g] <= 1.0)) {
      std::string shown;
      appendNumber(shown, p[g]);
      refusal = at + "the p-value " + shown + " (" + pName + ") is outside 0 to 1";
      return false;
    }
    // Infinite values are refused along with NaN.
    if (!statistic.empty() && !std::isfinite(statistic[g])) {
      refusal = at + "the statistic (" + statisticName + ") is not a number where the p-value is given";
      return false;
    }
    t.geneIds.push_back(std::move(ids[g]));
    t.geneLines.push_back(static_cast<std::int64_t>(g + 2));
    t.pValue.push_back(p[g]);
    t.statistic.push_back(statistic.empty() ? 0.0 : statistic[g]);
  }
  return finishTable(name, t, refusal);
}
