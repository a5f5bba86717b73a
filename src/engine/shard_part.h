// The part file a shard writes (`gsengine FOLDER --sets FROM:TO`): the rows
// of its gene sets with full precision (hexadecimal floating point, so the
// merge renders exactly the numbers one run would), and a header with what
// the merge must check: the inputs' checksums, the settings, the range, the
// variance model as used and a checksum of the per-gene p-values. The part
// that starts at set 1 also carries the per-gene results themselves (the
// p-values, the statistics and the analysed genes' numbers), for
// Pvalues.txt and GeneResults.txt.
// A part of the permutation null also carries the null's record (B, the
// design's relabellings, the range of relabelled studies it ran) and per set
// the counts of relabelled studies at or above the observed statistics, so
// parts cut by sets or by relabellings join into one run's p-values.
// Its last line is a checksum of all lines before it, so a torn or edited
// part is recognised.
#pragma once

#include <string>
#include <vector>

#include "core/study_records.h"
#include "engine/exact_tails_file.h"
#include "engine/folder_contract.h"
#include "engine/null_mode.h"
#include "engine/permutation_null.h"
#include "variance/variance_model_fit.h"

// What a part of the permutation null ran: B, the relabelled studies
// firstRelabelling..lastRelabelling of 1..B (those past the design's own
// count are none), and the null's outcome, varianceModelUsed counting the
// part's own studies. The part whose range starts at 1 carries the
// random-set p-values of its sets.
struct PermutationPart {
  int permutations = 0;
  int firstRelabelling = 0, lastRelabelling = 0;
  PermutationNullOutcome outcome;
  std::string randomSetNull = "none";  // direct, approximate or none
  std::vector<long long> lsCount, ksCount;
  std::vector<double> randomSetPLS, randomSetPKS;
};

struct ShardPart {
  std::string engineVersion;
  int firstSet = 0, lastSet = 0;  // 1-based, inclusive
  int setCount = 0;               // N of the study
  std::string inputChecksums[kInputFileCount];
  std::string covariateChecksum;  // Covariates.txt's, empty when the folder held none
  RunSettings settings;  // as read from class_perm_params.txt, seed as used
  int nullDrawCount = 0;
  // direct, approximate, exact or permutation
  std::string nullMode = "direct";
  PermutationPart permutation;  // with the permutation null only
  std::string design;  // designName (engine/run_record_file.h)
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
// "DEGs.part-relabellings-FROM-TO.txt": a part of every set, run on the
// relabelled studies FROM..TO of the permutation null.
std::string relabellingPartName(int firstRelabelling, int lastRelabelling);
bool rangeOfRelabellingPartName(const std::string& name, int& firstRelabelling, int& lastRelabelling);

// Checksum of a list of p-values (of their exact values, in order).
std::string pValueChecksumOf(const double* pValue, int geneCount);

std::string shardPartText(const ShardPart& part);
// Reads a part's text. On failure returns false and says what is wrong (the
// line and what was expected); a part cut short or changed after it was
// written fails on its last line.
bool parseShardPart(const std::string& text, ShardPart& part, std::string& problem);
