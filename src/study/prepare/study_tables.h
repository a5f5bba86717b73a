// A study as plain tables in memory, before any of prepare's rules apply:
// the expression table, the sample table and the gene sets. prepare fills
// them from the user's files (readStudyFiles); the R and Python bindings
// fill them from their own data with the builders below, without a file.
// prepareStudyRecords (prepare_records.h) then turns them into the
// engine's records.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "study/prepare/expression_table.h"
#include "study/prepare/gene_set_file.h"
#include "study/prepare/sample_sheet.h"

struct PrepareOptions;

struct StudyTables {
  // How messages name the table and the sample table: the paths as typed,
  // or a name the caller chooses ("expression", "samples").
  std::string expressionName;
  ExpressionTable expression;
  std::string samplesName;
  SampleSheet samples;
  // The sets of every collection, collection by collection; each set's
  // `source` names its collection (a GMT file's path as typed).
  std::vector<GeneSetEntry> geneSets;
  // The expression file's size as its reader took it, to tell a file that
  // changed before its checksum was taken.
  std::uint64_t expressionBytes = 0;
  // After a failed read: the system failed (a permission, a read error of
  // the operating system), not the file's content.
  bool readFailedBySystem = false;
};

// Reads the three kinds of files `options` names (the expression table,
// the sample sheet or CLS file, every GMT file) on options.threads threads.
// False with `refusal` naming the file, line and value.
bool readStudyFiles(const PrepareOptions& options, StudyTables& tables, std::string& refusal);

// The builders for callers that hold the data in memory. Messages name a
// gene's row as a line of a table whose header is line 1 (gene g, 0-based,
// is line g + 2), as if the table were written out with a header row.

// A table of `geneIds.size()` genes by `sampleIds.size()` samples; `values`
// gene by gene (values[g * samples + j]; an R matrix of genes by samples
// is its transpose in memory), NaN for a missing value. Refused: sizes
// that do not agree, no gene or no sample, an empty identifier, a sample
// named twice, an infinite value, a value below -999 (the engine's missing
// range), a table without a present value.
bool expressionTableFromMatrix(const std::string& name, std::vector<std::string> geneIds,
                               std::vector<std::string> sampleIds, std::vector<double> values,
                               ExpressionTable& table, std::string& refusal);

// As expressionTableFromMatrix, but the table reads `matrix` where it lies
// instead of holding a copy, so that the engine's matrix is the one copy
// made of it: `matrix` must outlive the table and what is prepared from it.
// Also refused: a matrix whose shape differs from the names'.
bool expressionTableOverMatrix(const std::string& name, std::vector<std::string> geneIds,
                               std::vector<std::string> sampleIds, const CallerMatrixView& matrix,
                               ExpressionTable& table, std::string& refusal);

// A sample table with a header (`columns`, distinct and named) and one row
// of string cells per sample, each row as wide as the header (empty cells
// for missing ones).
bool sampleSheetFromColumns(const std::string& name, std::vector<std::string> columns,
                            std::vector<std::vector<std::string>> rows, SampleSheet& sheet,
                            std::string& refusal);

// Appends one collection of gene sets (name, member identifiers) to
// `sets`, as a GMT file of that name would give them: members distinct and
// in order, empty members dropped, a name used twice within the
// collection refused.
bool addGeneSetCollection(const std::string& source,
                          const std::vector<std::pair<std::string, std::vector<std::string>>>& collection,
                          std::vector<GeneSetEntry>& sets, std::string& refusal);
