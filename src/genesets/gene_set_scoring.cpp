/*
 * Each set's two statistics are computed first, in one pass that also seeds the p-values with 1
 * and, in approximate mode, replaces them from the calibration tables. The other modes then treat
 * all sets together, by exact tails or by counting null draws. The counting compares draws with
 * the statistics stored in results, so that pass has to finish first.
 */
#include "genesets/gene_set_scoring.h"

#include <cstdint>
#include <vector>

#include "genesets/exact_null.h"

void scoreGeneSets(const GeneSetScoringInput& input, RandomStream& stream, GeneSetResults& results,
                   const GeneSetProgress& progress, const GeneSetSamplingOptions& options) {
  const int N = input.setCount;
  const int nspot = input.genes.nspot;
  const double* pValue = input.genes.pValue;
  // Exact and statistics-only requests take precedence over the table lookup, so tables is not
  // read for them.
  const bool approximate = input.linearApproximation == 1 && !input.exactNull && !input.statisticsOnly;
  std::vector<double> scores(static_cast<std::size_t>(nspot > 0 ? nspot : 0));
  computeLsScores(pValue, nspot, scores.data());
  int largest = 0;
  for (int i = 0; i < N; ++i) largest = input.setSizes[i] > largest ? input.setSizes[i] : largest;
  // One sort buffer, sized for the largest set, serves all sets; ksStatistic overwrites its first
  // m entries.
  std::vector<double> work(static_cast<std::size_t>(largest));
  for (int i = 0; i < N; ++i) {
    const std::size_t at = static_cast<std::size_t>(i);
    results.statLS[at] = 0.0;
    results.pLS[at] = 1.0;
    results.statKS[at] = 0.0;
    results.pKS[at] = 1.0;
    const int m = input.setSizes[i];
    if (m <= 0) continue;  // a set without members keeps (0, 1)
    const int* set = input.members + input.setOffsets[i];
    results.statLS[at] = lsStatistic(scores.data(), set, m);
    results.statKS[at] = ksStatistic(pValue, set, m, work.data());
    if (approximate) {
      // Critical values lie in runs of kLevelCount per set size, from size 1 up: m = 3 starts at 2
      // * 46 = 92. The tables must reach the largest set size.
      const std::size_t column = static_cast<std::size_t>(m - 1) * kLevelCount;
      const double* levels = input.tables->levels.data();
      results.pLS[at] = lookupPValue(results.statLS[at], input.tables->lsCritical.data() + column, levels);
      results.pKS[at] = lookupPValue(results.statKS[at], input.tables->ksCritical.data() + column, levels);
    }
  }
  if (input.statisticsOnly) return;
  if (input.exactNull) {
    ExactNullInput in{nspot, pValue, N, input.setSizes, input.setOffsets, input.members};
    ExactNullResults exact;
    computeExactNull(in, options.threadCount, exact);
    for (int i = 0; i < N; ++i) {
      if (input.setSizes[i] <= 0) continue;
      results.pLS[static_cast<std::size_t>(i)] = exact.pLS[static_cast<std::size_t>(i)];
      results.pKS[static_cast<std::size_t>(i)] = exact.pKS[static_cast<std::size_t>(i)];
    }
    return;
  }
  if (input.linearApproximation != 0) return;

  // Direct mode: a null sample per set, drawn in set order from the stream.
  const std::vector<int> sizes(input.setSizes, input.setSizes + N);
  std::vector<std::int64_t> lsCount(static_cast<std::size_t>(N)), ksCount(static_cast<std::size_t>(N));
  // The sampler passes 0-based set indices, the callback takes 1-based ones.
  auto scored = [&](int i) {
    if (progress.setScored) progress.setScored(i + 1, N);
  };
  countNullExceedances(input.genes, sizes, results.statLS, results.statKS, stream, lsCount, ksCount,
                       scored, options);
  // A double keeps the divisions below fractional: 250 hits in 100000 draws give 0.0025, and no
  // hits give 0.
  const double draws = input.genes.nullDrawCount;
  for (int i = 0; i < N; ++i) {
    if (input.setSizes[i] <= 0) continue;
    const std::size_t at = static_cast<std::size_t>(i);
    results.pLS[at] = static_cast<double>(lsCount[at]) / draws;
    results.pKS[at] = static_cast<double>(ksCount[at]) / draws;
  }
}
