// Tail probabilities of the LS and KS statistics under their null without
// random draws: a random set is m gene indices drawn independently and
// uniformly, with replacement, from the analysed genes, so both tails are
// functions of the genes' p-values, m and the observed statistic alone.
//
// KS is computed exactly (to rounding): see exactKsTail. LS is bracketed by
// two lattice computations and estimated between them: see exactLsTail.
#pragma once

#include <cstddef>
#include <vector>

#include "genesets/decided_draws.h"

// P(null KS >= ksObserved) for sets of m genes, with the comparison the
// sampler makes (fl(j/m - p(j)) >= D for some j). `droppedMass`, when given,
// receives the probability mass left out by truncation: the true value lies
// in [result, result + droppedMass], and droppedMass <= 1e-12 * result.
double exactKsTail(const GeneOrder& order, int m, double ksObserved, double* droppedMass = nullptr);

// The LS tail: `low` <= P(null LS >= observed) <= `high` (up to rounding of
// the transforms, about 1e-12 relative), and `p` the estimate between them.
struct LsTail {
  double p = 1.0, low = 1.0, high = 1.0;
};

// Per-gene scores, sorted, shared by all sets of a study.
struct LsScoreTable {
  int nspot = 0;                 // all genes, those without a score included
  std::vector<double> sorted;    // finite scores ascending
  double top = 0.0;              // the largest score a gene can have
  double base = 0.0;             // the lattices' origin: 0, or the lowest score when below
  // runningSum[i]: the sum of sorted[g] - base over g < i, in extended
  // precision, so that a run's sum is a difference of two.
  std::vector<long double> runningSum;
  // The scores in 1024 equal bins from the lowest to top: count and mean of
  // each, for the saddlepoint of every set.
  std::vector<double> coarseCount, coarseMean;
};

void buildLsScoreTable(const GeneOrder& order, LsScoreTable& table);

// Null draws whose mean lies within 1e-12 (relative) of lsObserved count as
// reaching it, as ties do in the sampler.
LsTail exactLsTail(const LsScoreTable& table, int m, double lsObserved);

// Every set's exact tails. Set i has setSizes[i] members (1-based gene
// positions) from members + setOffsets[i]; a set without members gets 1.
struct ExactNullInput {
  int nspot = 0;
  const double* pValue = nullptr;
  int setCount = 0;
  const int* setSizes = nullptr;
  const std::size_t* setOffsets = nullptr;
  const int* members = nullptr;
};

struct ExactNullResults {
  std::vector<double> pLS, pLSLow, pLSHigh, pKS;
};

// The same numbers for every thread count.
void computeExactNull(const ExactNullInput& input, int threadCount, ExactNullResults& results);
