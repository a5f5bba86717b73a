/*
 * Fills the study's tables from files, or from matrices and lists already in memory, and puts both
 * into the same structures so that later steps need not care where the data came from. The file
 * route reads expression, then samples, then gene sets, and stops at the first failure. The memory
 * route checks names and shape first, then values, and fills in line numbers and column positions
 * as a file with a header would have them. Functions return false with the reason in `refusal`.
 */
#include "study/prepare/study_tables.h"

#include <cmath>
#include <set>
#include <unordered_map>
#include <unordered_set>

#include "study/prepare/delimited_text.h"
#include "study/prepare/engine_files.h"
#include "study/prepare/prepare_options.h"
#include "study/prepare/text_lines.h"

namespace {

bool openLines(TextLines& lines, const std::string& path, std::string& refusal) {
  if (lines.openFile(path, path)) return true;
  refusal = lines.error();
  return false;
}

// Whether `lines` failed by the system (a permission, a read error), for the exit status.
bool noteFailure(const TextLines& lines, StudyTables& tables) {
  tables.readFailedBySystem = lines.failedBySystem();
  // The constant false lets a caller record the cause and fail in a single return statement.
  return false;
}

// A CLS file is told from a sample sheet by its first line that is not blank.
bool readSampleFile(const std::string& path, const ExpressionTable& table, SampleSheet& sheet,
                    StudyTables& tables, std::string& refusal) {
  bool classFile = false;
  {
    // The probe uses up lines while looking for the first one with text, so it lives in its own
    // scope and the file is opened again below to be read from its start.
    TextLines probe;
    if (!openLines(probe, path, refusal)) return noteFailure(probe, tables);
    std::string line;
    while (probe.next(line))
      if (!isBlankLine(line)) break;
    classFile = looksLikeClassFile(line);
  }
  TextLines lines;
  if (!openLines(lines, path, refusal)) return noteFailure(lines, tables);
  // The class file reader is also given the expression table's sample identifiers, so the
  // expression table has to be read before this runs.
  const bool read = classFile ? readClassFile(lines, table.sampleIds, sheet, refusal) : readSampleSheet(lines, sheet, refusal);
  // On success the short circuit skips noteFailure, which leaves readFailedBySystem untouched.
  return read || noteFailure(lines, tables);
}

// A place in a table held in memory: its row, 1-based, not a file's line.
std::string rowOf(const std::string& name, std::size_t row) { return name + ": row " + std::to_string(row + 1) + ": "; }

}  // namespace

bool readStudyFiles(const PrepareOptions& options, StudyTables& tables, std::string& refusal) {
  tables.expressionName = options.expression;
  tables.samplesName = options.samples;
  {
    TextLines lines;
    if (!openLines(lines, options.expression, refusal)) return noteFailure(lines, tables);
    ExpressionTableOptions tableOptions;
    tableOptions.idColumn = options.idColumn;
    tableOptions.threads = options.threads;
    if (!readExpressionTable(lines, tableOptions, tables.expression, refusal)) return noteFailure(lines, tables);
    // Appended to the format, so this has to come after the table is read; the byte count below is
    // likewise taken once reading is done.
    if (lines.compressed()) tables.expression.format += " (gzip)";
    tables.expressionBytes = lines.bytesTaken();
  }
  if (!readSampleFile(options.samples, tables.expression, tables.samples, tables, refusal)) return false;
  for (const std::string& path : options.geneSets) {
    TextLines lines;
    // A file that fails to open is not read, and either failure ends the loop, so later gene set
    // files are not opened.
    if (!openLines(lines, path, refusal) || !readGeneSetFile(lines, tables.geneSets, refusal))
      return noteFailure(lines, tables);
  }
  return true;
}

namespace {

bool checkMatrixNames(const std::string& name, const std::vector<std::string>& geneIds,
                      const std::vector<std::string>& sampleIds, std::string& refusal) {
  if (geneIds.empty() || sampleIds.empty()) {
    refusal = name + ": the table has " + std::to_string(geneIds.size()) + " genes and " +
              std::to_string(sampleIds.size()) + " samples; it needs at least one of each";
    return false;
  }
  // Sample identifiers must be unique as well as non-empty. Gene identifiers are checked below for
  // emptiness only, so a repeated one passes here.
  std::set<std::string> seen;
  for (const std::string& s : sampleIds) {
    if (s.empty()) {
      refusal = name + ": a sample has no identifier";
      return false;
    }
    if (!seen.insert(s).second) {
      refusal = name + ": sample " + shownValue(s) + " names two columns";
      return false;
    }
  }
  for (std::size_t g = 0; g < geneIds.size(); ++g)
    if (geneIds[g].empty()) {
      refusal = rowOf(name, g) + "the gene identifier is empty";
      return false;
    }
  return true;
}

// The values' checks and summary, read through table.value whichever
// storage holds them; then the table's columns as a file's header would give them.
bool finishMatrixTable(const std::string& name, std::vector<std::string> geneIds, std::vector<std::string> sampleIds,
                       ExpressionTable& table, std::string& refusal) {
  const std::size_t genes = geneIds.size(), samples = sampleIds.size();
  // Moved now, so messages below take sample names from the table; geneIds stays local until the
  // end because the messages still name genes from it.
  table.sampleIds = std::move(sampleIds);
  for (std::size_t g = 0; g < genes; ++g)
    for (std::size_t j = 0; j < samples; ++j) {
      const double v = table.value(g, j);
      // NaN has to be caught before the range test: its comparisons are false, so it would pass as
      // a number and, coming first, would become the minimum and maximum.
      if (std::isnan(v)) {
        ++table.missingCells;
        continue;
      }
      // Both limits are themselves accepted. Infinities are refused here too, and the message
      // tests for them first so that they are not described as out of range.
      if (std::isinf(v) || v < kLowestPresentValue || v > kLargestValue) {
        std::string shown;
        appendNumber(shown, v);
        refusal = rowOf(name, g) + "gene " + shownValue(geneIds[g]) + ", column " + shownValue(table.sampleIds[j]) +
                  ": " + shown +
                  (std::isinf(v)   ? " is not a finite number"
                   : v > 0.0       ? " is above 1e100, the largest value the engine takes"
                                   : " is below -999, which the engine reads as a missing value; give missing values as NaN");
        return false;
      }
      // The first number seeds both extremes, whatever the fields held before. For 3, -1, 5 they
      // go from 3 and 3 to -1 and 3, then -1 and 5.
      if (table.numericCells == 0 || v < table.minimum) table.minimum = v;
      if (table.numericCells == 0 || v > table.maximum) table.maximum = v;
      ++table.numericCells;
    }
  if (table.numericCells == 0) {
    refusal = name + ": the table has no numeric value (" + std::to_string(genes) + " genes, " + std::to_string(samples) +
              " samples, every value missing)";
    return false;
  }
  table.format = "matrix";
  table.inMemory = true;
  // The layout imitates a file with the identifiers in column 0. Samples A and B give the columns
  // gene, A, B and sampleColumns 1 and 2, which sampleListText prints as 2 and 3.
  table.columnNames.push_back("gene");
  table.columnNames.insert(table.columnNames.end(), table.sampleIds.begin(), table.sampleIds.end());
  table.idColumn = 0;
  table.textColumns = {0};
  for (std::size_t j = 0; j < samples; ++j) table.sampleColumns.push_back(static_cast<int>(j + 1));
  for (std::size_t g = 0; g < genes; ++g) table.geneLines.push_back(static_cast<std::int64_t>(g + 2));
  table.geneIds = std::move(geneIds);
  return true;
}

}  // namespace

bool expressionTableFromMatrix(const std::string& name, std::vector<std::string> geneIds,
                               std::vector<std::string> sampleIds, std::vector<double> values,
                               ExpressionTable& table, std::string& refusal) {
  // finishMatrixTable adds to counters and appends to vectors, so it relies on starting from a
  // fresh table.
  table = ExpressionTable();
  if (!checkMatrixNames(name, geneIds, sampleIds, refusal)) return false;
  const std::size_t genes = geneIds.size(), samples = sampleIds.size();
  // Three genes by two samples need exactly 6 values.
  if (values.size() != genes * samples) {
    refusal = name + ": " + std::to_string(values.size()) + " values for " + std::to_string(genes) + " genes by " +
              std::to_string(samples) + " samples";
    return false;
  }
  // The values must be in place before finishMatrixTable, which reads them through table.value.
  table.values.assign(values.data(), values.size());
  return finishMatrixTable(name, std::move(geneIds), std::move(sampleIds), table, refusal);
}

bool expressionTableOverMatrix(const std::string& name, std::vector<std::string> geneIds,
                               std::vector<std::string> sampleIds, const CallerMatrixView& matrix,
                               ExpressionTable& table, std::string& refusal) {
  table = ExpressionTable();
  if (!checkMatrixNames(name, geneIds, sampleIds, refusal)) return false;
  // A null data pointer is refused even when the counts agree.
  if (matrix.genes != geneIds.size() || matrix.samples != sampleIds.size() || matrix.data == nullptr) {
    refusal = name + ": a matrix of " + std::to_string(matrix.genes) + " rows by " + std::to_string(matrix.samples) +
              " columns for " + std::to_string(geneIds.size()) + " gene identifiers and " +
              std::to_string(sampleIds.size()) + " sample names";
    return false;
  }
  // No values are copied here: the table takes the view, so the caller's matrix must stay readable
  // for as long as the table's values are read.
  table.callerMatrix = matrix;
  return finishMatrixTable(name, std::move(geneIds), std::move(sampleIds), table, refusal);
}

bool sampleSheetFromColumns(const std::string& name, std::vector<std::string> columns,
                            std::vector<std::vector<std::string>> rows, SampleSheet& sheet,
                            std::string& refusal) {
  sheet = SampleSheet();
  std::set<std::string> names;
  for (std::size_t c = 0; c < columns.size(); ++c) {
    if (columns[c].empty()) {
      refusal = name + ": column " + std::to_string(c + 1) + " has no name";
      return false;
    }
    if (!names.insert(columns[c]).second) {
      refusal = name + ": column " + shownValue(columns[c]) + " is named twice";
      return false;
    }
  }
  if (columns.empty() || rows.empty()) {
    refusal = name + ": the sample table needs a column and a row per sample";
    return false;
  }
  for (std::size_t r = 0; r < rows.size(); ++r) {
    if (rows[r].size() != columns.size()) {
      refusal = rowOf(name, r) + std::to_string(rows[r].size()) + " cells where the table has " +
                std::to_string(columns.size());
      return false;
    }
    sheet.rowLines.push_back(static_cast<std::int64_t>(r + 2));
  }
  sheet.fileName = name;
  sheet.format = "table";
  sheet.inMemory = true;
  // Moved only after the checks, which still needed the column count and the row lengths.
  sheet.columns = std::move(columns);
  sheet.rows = std::move(rows);
  return true;
}

// Appends to `sets` without clearing it, so several collections can be gathered by repeated calls.
// Names are compared within one call only, and a refusal leaves the sets appended before it in
// place.
bool addGeneSetCollection(const std::string& source,
                          const std::vector<std::pair<std::string, std::vector<std::string>>>& collection,
                          std::vector<GeneSetEntry>& sets, std::string& refusal) {
  if (collection.empty()) {
    refusal = source + ": the collection holds no gene set";
    return false;
  }
  std::unordered_map<std::string, std::int64_t> lineOfName;
  for (std::size_t i = 0; i < collection.size(); ++i) {
    const auto& [setName, members] = collection[i];
    // A collection has no header, so a set's line is simply its position from 1.
    const std::int64_t line = static_cast<std::int64_t>(i + 1);
    if (setName.empty()) {
      refusal = source + ": set " + std::to_string(line) + " has no name";
      return false;
    }
    // emplace keeps the earlier entry when the name exists, so for the names A, B, A the third is
    // refused as "first as set 1".
    auto [it, added] = lineOfName.emplace(setName, line);
    if (!added) {
      refusal = source + ": the set name " + shownValue(setName) + " is used again (first as set " +
                std::to_string(it->second) + "); names within a collection must differ";
      return false;
    }
    GeneSetEntry set;
    set.name = setName;
    set.source = source;
    set.line = line;
    std::unordered_set<std::string> seen;
    // Empty and repeated members are dropped without a refusal, keeping first-seen order: x, "",
    // y, x becomes x, y. The listing's members_in_file then shows 2, and a set left with no
    // members is still added.
    for (const std::string& m : members)
      if (!m.empty() && seen.insert(m).second) set.members.push_back(m);
    sets.push_back(std::move(set));
  }
  return true;
}
