// Direct mode's null draws without sorting. Direct mode needs of a random
// set only whether its LS and KS reach the observed ones. For a set of size
// m with observed KS D > 0, "some j has fl(j/m - p(j)) >= D" (the sampler's
// own expression, p(j) the j-th smallest drawn p-value) holds exactly when
// some j has at least j drawn genes of rank below R(j), R(j) being how many
// of the sorted p-values p give fl(j/m - p) >= D (a prefix, since the
// expression falls as p grows). So each gene gets a level, the smallest j
// with R(j) above its rank; a draw counts its genes per level, and the
// running count reaching j decides KS. The LS sum is added in each draw's
// own order, as before.
//
// Several draws run side by side, one generator chain each (lanes), so the
// serial multiply-and-fold of one chain no longer sets the pace. The kernel
// is built for the portable instruction set and, where the processor has
// them, for AVX2 (in its intrinsics) and AVX-512, picked when the program
// runs; every build gives the same numbers.
#pragma once

#include <cstdint>
#include <vector>

// What every draw needs of the p-values: LS scores, and each gene's place
// among the p-values sorted ascending (ties in gene order; a p-value that is
// not a number last, where it never raises KS).
struct GeneOrder {
  int nspot = 0;
  std::vector<double> scores;
  std::vector<double> sortedP;
  std::vector<std::uint32_t> rankOf;
};

void orderGenes(int nspot, const double* pValue, GeneOrder& order);

// A set's table, built once and read by all its blocks of draws: a level
// per gene beside the LS scores of the GeneOrder it was built from (shared by
// all sets, so that order must outlive the table).
struct DecisionTable {
  int m = 0;
  double lsObserved = 0.0;
  bool ksAlways = false;  // observed KS <= 0: every draw reaches it
  bool ksNever = false;   // no gene has a level: no draw reaches it
  int lowestLevel = 1, highestLevel = 1;
  const double* scores = nullptr;     // nspot LS scores
  std::vector<std::uint16_t> levels;  // per gene 1..m, or m + 1 when it never counts
};

// For sets of m = 1..32767 genes (the engine's hold at most 5000): the
// per-level counts of a draw are 16-bit.
void buildDecisionTable(const GeneOrder& order, int m, double lsObserved, double ksObserved,
                        DecisionTable& table);

// The builds of the kernel. The one used unless a caller names another is
// the fastest this processor runs, or the one the environment variable
// GSENGINE_KERNEL names (portable, avx2 or avx512: for benchmarks and
// tests) when the processor runs it.
enum class DrawKernel { portable, avx2, avx512 };
bool drawKernelAvailable(DrawKernel kernel);
DrawKernel fastestDrawKernel();
DrawKernel chosenDrawKernel();

struct DrawDecisions {
  std::int64_t lsReached = 0;
  std::int64_t ksReached = 0;
};

// `count` draws of table.m indices each; draw 0 starts after stream state
// `state`, every draw right after the one before. Adds to `decisions`; when
// lsValues / ksReached are given, also writes each draw's LS value and
// whether its KS reached the observed one (1 or 0).
void decideDraws(const DecisionTable& table, std::int64_t state, int count, DrawDecisions& decisions,
                 double* lsValues = nullptr, unsigned char* ksReached = nullptr,
                 DrawKernel kernel = chosenDrawKernel());
