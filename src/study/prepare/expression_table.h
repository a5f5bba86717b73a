// The gene-by-sample table users bring: TSV or CSV (told apart by the
// header's content), or GCT 1.2; plain or gzip-compressed. The first column
// names the genes, the header row the samples; text columns right after the
// first (a description, a symbol) are told from sample columns by their
// content and one of them may be chosen as the identifier.
#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "study/prepare/text_lines.h"
#include "core/missing_values.h"
#include "core/value_storage.h"

struct ExpressionTableOptions {
  // The identifier column: a header name or a 1-based column number; empty
  // for the first column.
  std::string idColumn;
  // Threads that parse rows; the table is the same for every count.
  int threads = 1;
};

// A missing value in `values`.
constexpr double kMissingValue = std::numeric_limits<double>::quiet_NaN();
// The lowest value taken as present: the engine reads lower ones as missing.
constexpr double kLowestPresentValue = kPairMemberMissingBelow;
// The largest value the engine takes.
constexpr double kLargestValue = kLargestReadValue;

// The caller's matrix of genes by samples, read in place: gene g, sample
// j at data[g * geneStride + j * sampleStride] (strides in values; an R
// matrix has geneStride 1 and sampleStride genes), NaN for a missing value.
struct CallerMatrixView {
  const double* data = nullptr;
  std::size_t genes = 0, samples = 0;
  std::ptrdiff_t geneStride = 0, sampleStride = 0;
};

struct ExpressionTable {
  std::string format;  // "TSV", "CSV" or "GCT"
  std::vector<std::string> columnNames;  // every header cell
  int idColumn = 0;                      // 0-based
  std::vector<int> textColumns;          // 0-based: the identifier and the other text columns
  std::vector<std::string> sampleIds;
  std::vector<int> sampleColumns;  // 0-based column of each sample
  std::vector<std::string> geneIds;
  std::vector<std::int64_t> geneLines;  // the file line of each gene
  bool inMemory = false;                // a caller's matrix: its places are rows, not lines
  ValueStorage values;                  // gene by gene: values[g * samples + j]
  // Instead of `values`, a matrix the caller holds, read in place (the R and
  // Python packages hand over theirs without a copy). It must outlive the table.
  CallerMatrixView callerMatrix;
  std::int64_t numericCells = 0;
  std::int64_t missingCells = 0;
  double minimum = 0.0;
  double maximum = 0.0;
  std::vector<std::string> notes;     // what was read as what, for the user
  std::vector<std::string> warnings;  // what was read oddly and what was done about it

  std::size_t geneCount() const { return geneIds.size(); }
  std::size_t sampleCount() const { return sampleIds.size(); }
  double value(std::size_t gene, std::size_t sample) const {
    if (callerMatrix.data != nullptr)
      return callerMatrix.data[static_cast<std::ptrdiff_t>(gene) * callerMatrix.geneStride +
                               static_cast<std::ptrdiff_t>(sample) * callerMatrix.sampleStride];
    return values[gene * sampleIds.size() + sample];
  }
};

// Where gene `gene` is, for a message: "line 12" of a file, "row 11" of a
// matrix in memory.
std::string genePlace(const ExpressionTable& table, std::size_t gene);

// Reads the whole table; false with `refusal` naming the file, line and value.
bool readExpressionTable(TextLines& lines, const ExpressionTableOptions& options,
                         ExpressionTable& table, std::string& refusal);
