// The records of a study that the run driver owns and the statistics read.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <vector>

#include "core/missing_values.h"

struct RunSettings {
  double alpha = 0.0;
  int randomizedVarianceModel = 0;
  int survivalAnalysis = 0;
  int internalRandomSeed = 0;
  int linearApproximation = 0;
};

// Storage that grows with realloc (which moves large arrays by remapping
// their pages, without copying) is released with free.
struct FreeStorage {
  void operator()(void* p) const { std::free(p); }
};

struct ExpressionData {
  int ngroup = 0;
  int nspot = 0;  // genes as read (G0); later the number analysed
  int paired = 0;
  int singleClassEvent = 0;
  std::vector<int> classSizes;
  int arrayCount = 0;  // A
  std::vector<int> classLabels;
  std::vector<double> survivalTimes;
  // A x nspot doubles, one column of A values per gene. Grown as the rows
  // are read, so memory follows the rows the file holds, not a declared count.
  std::unique_ptr<double[], FreeStorage> logRatios;
  std::vector<int> keptGenes;  // 1-based gene numbers whose use flag is 1
  // Covariates beside the class, when the study has them: covariateCount
  // terms of arrayCount values, term after term (a number, or one level's
  // indicator of a factor); for pairs, each pair's within-pair difference.
  int covariateCount = 0;
  std::vector<double> covariates;
};

// Largest gene set size the engine takes (and its calibration tables hold).
constexpr int kLargestSetSize = 5000;

// Gene sets held as one list of members with an offset per set: the same
// content as a set x position matrix, without N x M storage.
struct GeneSetList {
  int setCount = 0;    // N
  int maxSetSize = 0;  // M, as declared, at most kLargestSetSize
  std::vector<std::size_t> setOffsets;  // N + 1 entries into setMembers
  std::vector<int> setMembers;          // 1-based gene numbers, set by set
};

struct GeneTestResults {
  std::vector<double> statistic;
  std::vector<double> pValue;
};

// Per gene set, in the sets' input order.
struct GeneSetResults {
  std::vector<double> statLS, pLS, statKS, pKS;
};

// A study in memory: the records its three files give (or prepare made).
struct StudyRecords {
  RunSettings settings;
  ExpressionData data;
  GeneSetList sets;
};
