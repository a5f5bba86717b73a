// The part file a shard writes (`gsengine FOLDER --sets FROM:TO`): the rows
// of its gene sets with full precision (hexadecimal floating point, so the
// merge renders exactly the numbers one run would), and a header with what
// the merge must check: the inputs' checksums, the settings, the range, the
// variance model as used and a checksum of the per-gene p-values. The part
// that starts at set 1 also carries the per-gene results themselves (the
// p-values, the statistics and the analysed genes' numbers), for
// Pvalues.txt and GeneResults.txt.
// Its last line is a checksum of all lines before it, so a torn or edited
// part is recognised.
#pragma once

#include <string>
#include <vector>

#include "core/study_records.h"
#include "engine/exact_tails_file.h"
#include "engine/folder_contract.h"
#include "engine/null_mode.h"
#include "variance/variance_model_fit.h"

struct ShardPart {
  std::string engineVersion;
  int firstSet = 0, lastSet = 0;  // 1-based, inclusive
  int setCount = 0;               // N of the study
  std::string inputChecksums[kInputFileCount];
  RunSettings settings;  // as read from class_perm_params.txt, seed as used
  int nullDrawCount = 0;
  GeneSetNullMode nullMode = GeneSetNullMode::direct;  // as the shard used it
  std::string design;                                   // designName (engine/run_record_file.h)
  VarianceModelFit fit;  // KScond, a, b, KSstat as the run used them
  int geneCount = 0;     // G, the analysed genes
  std::string pValueChecksum;
  std::vector<double> pValues;  // G values in the part that starts at set 1, else empty
  // Likewise: G statistics and the 1-based numbers of the analysed genes,
  // among the genesRead genes of the study.
  int genesRead = 0;
  std::vector<double> statistics;
  std::vector<int> analysedGenes;
  // lastSet - firstSet + 1 rows: the set size as scored and its results.
  std::vector<int> setSizes;
  GeneSetResults results;
  ExactTails exact;  // the same rows' exact null tails
};

// "DEGs.part-FROM-TO.txt"
std::string shardPartName(int firstSet, int lastSet);
// FROM and TO of a file name of that form; false for any other name.
bool rangeOfShardPartName(const std::string& name, int& firstSet, int& lastSet);

// Checksum of a list of p-values (of their exact values, in order).
std::string pValueChecksumOf(const double* pValue, int geneCount);

std::string shardPartText(const ShardPart& part);
// Reads a part's text. On failure returns false and says what is wrong (the
// line and what was expected); a part cut short or changed after it was
// written fails on its last line.
bool parseShardPart(const std::string& text, ShardPart& part, std::string& problem);
