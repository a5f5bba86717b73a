// The LS and KS statistics of every gene set and their p-values against
// random gene sets of the same size: drawn directly, or read from the
// calibrated tables.
#pragma once

#include <cstddef>

#include "core/study_records.h"
#include "genesets/calibration.h"
#include "genesets/gene_set_progress.h"
#include "genesets/null_sampler.h"
#include "numeric/random_stream.h"

struct GeneSetScoringInput {
  int setCount = 0;
  // Set i has setSizes[i] members (1-based gene positions) from members + setOffsets[i].
  const int* setSizes = nullptr;
  const std::size_t* setOffsets = nullptr;
  const int* members = nullptr;
  NullSampleRequest genes;  // the p-values of the analysed genes
  int linearApproximation = 0;
  const CalibrationTables* tables = nullptr;  // approximate mode only
  // Exact mode: pLS and pKS from the exact null tails (exact_null.h), no
  // random draws, whatever linearApproximation says.
  bool exactNull = false;
  // The statistics alone, p-values left at 1 (a shard of the permutation
  // null's relabellings that leaves the random-set p-values to another).
  bool statisticsOnly = false;
};

// Fills results (setCount entries each, created by the caller); a set
// without members keeps (0, 1). Direct mode draws from `stream` in set order;
// exact mode leaves it as it is and reports no progress per set.
void scoreGeneSets(const GeneSetScoringInput& input, RandomStream& stream, GeneSetResults& results,
                   const GeneSetProgress& progress, const GeneSetSamplingOptions& options = {});
