// The three files the engine reads, written from the prepared study:
// class_perm_params.txt, LR_data.txt (each gene's identifier after its
// values and a "#", where the engine discards the rest of the line) and
// GeneSet_data.txt.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "study/prepare/covariate_columns.h"
#include "study/prepare/design_mapping.h"
#include "study/prepare/expression_table.h"
#include "study/prepare/file_digest.h"
#include "core/missing_values.h"
#include "core/study_records.h"
#include "engine/folder_contract.h"

struct EngineSettings {
  double alpha = 0.05;
  int varianceModel = 0;
  int survival = 0;
  std::int64_t seed = kFixedSeed;  // 0: the engine seeds from the clock
  int approximate = 0;
};

// The engine's missing value code: at or below -1000000 unpaired, below
// -999 for a member of a pair.
inline constexpr const char* kEngineMissingCode = "-100000000";
// A within-pair difference this large or larger is missing to the engine.
constexpr double kLargestPairDifference = kPairedPresentBelow;

// The settings as the engine reads them back from their file.
RunSettings runSettingsOf(const EngineSettings& settings);
std::string settingsFileText(const EngineSettings& settings);

// The head of LR_data.txt: the design counts, the class sizes, the times.
void appendExpressionHead(std::string& out, const DesignMapping& design, std::size_t genes);
// One gene's line: its values in read order, its use flag when `flag` is 0
// or 1, then a tab, "# " and its identifier.
void appendGeneLine(std::string& out, const ExpressionTable& table, std::size_t gene,
                    const DesignMapping& design, int flag);

// Refuses a paired study whose within-pair differences reach the engine's
// missing range, naming the first such gene and pair on any thread count.
bool checkPairDifferences(const ExpressionTable& table, const DesignMapping& design,
                          const std::string& tableName, int threads, std::string& refusal);

// Gene lines are formatted on `threads` threads, a block of genes each, and
// written in gene order. The file's digest, taken of the text as it is
// written, goes to `digest` when given (its checksum left empty when
// SHA-256 was not to be had).
bool writeExpressionFile(const std::string& folder, const ExpressionTable& table,
                         const DesignMapping& design, const std::vector<char>& useFlags, int threads,
                         std::string& error, FileDigest* digest = nullptr);

// Covariates.txt: the number of terms, then a line per term of its values
// in a gene's read order, a tab, "# " and the term's name.
std::string covariateFileText(const CovariateDesign& covariates);

// `sets` holds the 1-based gene numbers of each set.
std::string geneSetFileText(const std::vector<const std::vector<int>*>& sets);

// A double in the shortest text that reads back as the same double.
void appendNumber(std::string& out, double value);
