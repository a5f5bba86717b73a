// A gene table made by another tool: one row per gene with a p-value and,
// usually, a signed statistic (DESeq2's results, limma's topTable, edgeR's
// topTags, or any table whose columns are named). CSV or TSV, plain or
// gzip. The genes with a p-value are the study: their p-values take the
// place of the gene tests.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "study/prepare/text_lines.h"

struct RankedTableOptions {
  // The columns by header name; empty: recognised from the header.
  std::string pColumn;
  std::string statisticColumn;
  // The identifier column: a header name or a 1-based number; empty: the
  // row names (a header cell missing or empty above them) or the first column.
  std::string idColumn;
};

struct RankedTable {
  std::string format;  // "CSV" or "TSV"; "data frame" for a package's table
  // Whose header it looks like: "DESeq2 results", "limma topTable",
  // "edgeR topTags", or "named columns".
  std::string tool;
  std::string idColumnName;         // "" for row names
  std::string pColumnName;
  std::string statisticColumnName;  // "" when the table has none: sets then have no direction
  // The genes with a p-value, in table order.
  std::vector<std::string> geneIds;
  std::vector<std::int64_t> geneLines;  // the line (or row + 1 under a header) of each
  std::vector<double> pValue;
  std::vector<double> statistic;  // 0 for every gene without a statistic column
  std::int64_t rowsRead = 0;
  std::int64_t withoutP = 0;  // rows whose p-value is missing: left out
  std::int64_t zeroP = 0;     // p-values of 0, given `zeroPTakenAs`
  std::int64_t firstZeroPLine = 0;
  double zeroPTakenAs = 0.0;
  std::vector<std::string> notes;
};

// The p-value a 0 becomes: the smallest the LS statistic tells apart
// (its floor), or the table's smallest positive p-value when that is below.
double smallestTakenPValue(const std::vector<double>& pValues);

// Reads the whole table; false with `refusal` naming the file, line and
// value: no p-value column, a p-value outside [0, 1] or not a number, a
// statistic that is not a number where the p-value is present, an
// identifier given twice (with its lines), no gene with a p-value.
bool readRankedTable(TextLines& lines, const RankedTableOptions& options, RankedTable& table,
                     std::string& refusal);

// The same table from a package's columns: a p-value (NaN missing) and a
// statistic (empty when there is none) per identifier; `pName` and
// `statisticName` are the columns they came from, for the messages.
bool rankedTableFromColumns(const std::string& name, std::vector<std::string> ids, const std::vector<double>& p,
                            const std::vector<double>& statistic, const std::string& pName,
                            const std::string& statisticName, RankedTable& table, std::string& refusal);

// The column names recognised in a header, by whose tool they are: the
// p-value column and the statistic column ("" for none), as
// readRankedTable picks them when no option names them.
struct RankedColumns {
  std::string tool, pColumn, statisticColumn;
};
RankedColumns recogniseRankedColumns(const std::vector<std::string>& header);
