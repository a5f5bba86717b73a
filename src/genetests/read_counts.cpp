/*
 * Turns a matrix of read counts into log2 counts per million in stages that pass their results on
 * only through the caller's arrays. Column sums serve as library sizes; the filter and the
 * normalisation both divide by them, so they must be above 0. The normalisation picks one library
 * as reference, compares each library with it gene by gene and yields factors, which the last
 * stage multiplies into the library sizes before it overwrites the counts. Parallel loops split
 * the samples or the genes so that each output element is written by one chunk.
 */
#include "genetests/read_counts.h"

#include <algorithm>
#include <cmath>
#include <numeric>
#include <vector>

#include "core/parallel_loops.h"

namespace {

// The middle of the values, the mean of the two middle ones for an even count.
double medianOf(std::vector<double> values) {
  // The vector was taken by value, so sorting leaves the caller's order alone.
  std::sort(values.begin(), values.end());
  const std::size_t n = values.size();
  if (n == 0) return 0.0;
  // For 1, 3, 8, 10 the middle pair is at indices 1 and 2, giving (3 + 8) / 2 = 5.5.
  return n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2.0;
}

// The 0.75 quantile by linear interpolation between order statistics (R's
// default quantile type).
double upperQuartileOf(std::vector<double> values) {
  // Needs at least one value, since size() - 1 would wrap on an empty vector. For 1, 2, 3, 4 the
  // index is 2.25, so the result is 0.75 * 3 + 0.25 * 4 = 3.25.
  const double index = static_cast<double>(values.size() - 1) * 0.75;
  const std::size_t lo = static_cast<std::size_t>(std::floor(index));
  const double h = index - static_cast<double>(lo);
  // A partial sort is enough: everything after position lo is at least values[lo], so the smallest
  // of that tail is the next order statistic.
  std::nth_element(values.begin(), values.begin() + static_cast<std::ptrdiff_t>(lo), values.end());
  const double low = values[lo];
  // This also covers a single value, which has no tail to search.
  if (h <= 0.0) return low;
  const double high = *std::min_element(values.begin() + static_cast<std::ptrdiff_t>(lo) + 1, values.end());
  if (high == low) return low;
  return (1.0 - h) * low + h * high;
}

// Ranks from 1, tied values sharing the mean of their ranks.
std::vector<double> averageRanks(const std::vector<double>& values) {
  const std::size_t n = values.size();
  std::vector<std::size_t> order(n);
  std::iota(order.begin(), order.end(), std::size_t{0});
  std::sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return values[a] < values[b]; });
  std::vector<double> ranks(n);
  // Each pass handles one run of equal values, at sorted positions i to j. The values 5, 7, 7, 9
  // get ranks 1, 2.5, 2.5, 4: the run at positions 1 and 2 gives 1.5 + 1.
  for (std::size_t i = 0; i < n;) {
    std::size_t j = i;
    while (j + 1 < n && values[order[j + 1]] == values[order[i]]) ++j;
    const double rank = (static_cast<double>(i) + static_cast<double>(j)) / 2.0 + 1.0;
    for (std::size_t k = i; k <= j; ++k) ranks[order[k]] = rank;
    i = j + 1;
  }
  return ranks;
}

// Genes with a count in at least one sample: those the normalisation uses.
std::vector<std::size_t> countedGenes(const double* counts, std::size_t genes, std::size_t samples) {
  // The result holds row numbers of the full matrix, ascending.
  std::vector<std::size_t> counted;
  for (std::size_t g = 0; g < genes; ++g) {
    const double* row = counts + g * samples;
    if (std::any_of(row, row + samples, [](double c) { return c > 0.0; })) counted.push_back(g);
  }
  return counted;
}

// Entry i belongs to gene rows[i], so columns taken with the same rows line up gene by gene, as
// tmmFactor requires.
std::vector<double> columnOf(const double* counts, const std::vector<std::size_t>& rows, std::size_t samples,
                             std::size_t j) {
  std::vector<double> column(rows.size());
  for (std::size_t i = 0; i < rows.size(); ++i) column[i] = counts[rows[i] * samples + j];
  return column;
}

// The reference library: the upper quartile (over its size) nearest the
// mean of all; when most libraries have an upper quartile of 0, the one of
// largest sum of square-root counts.
std::size_t referenceLibrary(const double* counts, const std::vector<std::size_t>& rows, std::size_t samples,
                             const double* libSizes, int threads) {
  std::vector<double> quartile(samples);
  parallelFor(static_cast<std::int64_t>(samples), threads, [&](std::int64_t begin, std::int64_t end, int) {
    for (std::size_t j = static_cast<std::size_t>(begin); j < static_cast<std::size_t>(end); ++j)
      quartile[j] = upperQuartileOf(columnOf(counts, rows, samples, j)) / libSizes[j];
  });
  std::size_t best = 0;
  // The quartiles are fractions of a library, hence a threshold this small to stand for 0.
  if (medianOf(quartile) < 1e-20) {
    std::vector<double> rootSums(samples, 0.0);
    for (const std::size_t g : rows)
      for (std::size_t j = 0; j < samples; ++j) rootSums[j] += std::sqrt(counts[g * samples + j]);
    for (std::size_t j = 1; j < samples; ++j)
      if (rootSums[j] > rootSums[best]) best = j;
    return best;
  }
  const double mean = std::accumulate(quartile.begin(), quartile.end(), 0.0) / static_cast<double>(samples);
  // The strict comparison keeps the earliest sample on a tie, which makes the choice repeatable.
  for (std::size_t j = 1; j < samples; ++j)
    if (std::fabs(quartile[j] - mean) < std::fabs(quartile[best] - mean)) best = j;
  return best;
}

// One library's factor against the reference: the precision-weighted mean
// of the log ratios left after trimming 30% of them at each end by ratio
// and 5% by mean abundance.
double tmmFactor(const std::vector<double>& obs, const std::vector<double>& ref, double libObs, double libRef) {
  // The three vectors grow together: one index means the same gene in each of them.
  std::vector<double> logRatio, abundance, variance;
  for (std::size_t i = 0; i < obs.size(); ++i) {
    const double r = std::log2((obs[i] / libObs) / (ref[i] / libRef));
    const double e = (std::log2(obs[i] / libObs) + std::log2(ref[i] / libRef)) / 2.0;
    // A zero count in either library makes the ratio infinite or NaN. Dropping such genes here
    // also keeps the variance below from dividing by a zero count.
    if (!std::isfinite(r) || !std::isfinite(e) || !(e > -1e10)) continue;
    logRatio.push_back(r);
    abundance.push_back(e);
    // Approximate variance of the log ratio, 1/count - 1/library for each side. Large counts give
    // a small variance and so a large weight in the mean.
    variance.push_back((libObs - obs[i]) / libObs / obs[i] + (libRef - ref[i]) / libRef / ref[i]);
  }
  double largest = -HUGE_VAL;
  for (const double r : logRatio) largest = std::max(largest, std::fabs(r));
  // With no gene left, largest is still minus infinity and the factor is 1. The reference compared
  // with itself also ends here, as its ratios are all 0.
  if (largest < 1e-6) return 1.0;
  const double n = static_cast<double>(logRatio.size());
  // Ranks lo to hi inclusive are kept. With n = 20, ratio ranks 7 to 14 and abundance ranks 2 to
  // 19 stay.
  const double loL = std::floor(n * 0.3) + 1.0, hiL = n + 1.0 - loL;
  const double loS = std::floor(n * 0.05) + 1.0, hiS = n + 1.0 - loS;
  const std::vector<double> ratioRank = averageRanks(logRatio), abundanceRank = averageRanks(abundance);
  double weighted = 0.0, weights = 0.0;
  for (std::size_t i = 0; i < logRatio.size(); ++i) {
    // Both rankings were made over all the usable genes, so one trim does not shift the other.
    // Tied genes share a rank and are kept or dropped together by each trim.
    if (ratioRank[i] < loL || ratioRank[i] > hiL || abundanceRank[i] < loS || abundanceRank[i] > hiS) continue;
    // Each sum leaves out its own undefined terms, as a sum without them would.
    if (const double w = logRatio[i] / variance[i]; !std::isnan(w)) weighted += w;
    if (const double w = 1.0 / variance[i]; !std::isnan(w)) weights += w;
  }
  double f = weighted / weights;
  // If trimming left nothing, 0 / 0 is NaN; a log factor of 0 becomes a factor of 1.
  if (std::isnan(f)) f = 0.0;
  return std::exp2(f);
}

}  // namespace

// Splitting by sample rather than by gene lets one worker add a whole column in gene order, so
// rounding does not depend on the thread count.
void columnSums(const double* counts, std::size_t genes, std::size_t samples, double* sums, int threads) {
  parallelFor(static_cast<std::int64_t>(samples), threads, [&](std::int64_t begin, std::int64_t end, int) {
    for (std::size_t j = static_cast<std::size_t>(begin); j < static_cast<std::size_t>(end); ++j) {
      double sum = 0.0;
      for (std::size_t g = 0; g < genes; ++g) sum += counts[g * samples + j];
      sums[j] = sum;
    }
  });
}

std::int64_t filterCountedGenes(const double* counts, std::size_t genes, std::size_t samples, const int* groups,
                                const double* libSizes, const CountFilterRule& rule, CountFilterReason* reasons,
                                CountFilterThresholds& thresholds, int threads) {
  double needed = static_cast<double>(samples);
  if (groups != nullptr) {
    std::vector<int> sizes;
    for (std::size_t j = 0; j < samples; ++j) {
      // Labels below 1 are counted as group 1.
      const std::size_t label = static_cast<std::size_t>(std::max(groups[j], 1));
      if (sizes.size() < label) sizes.resize(label, 0);
      ++sizes[label - 1];
    }
    int smallest = static_cast<int>(samples);
    // A label that no sample carries leaves a size of 0 and must not count as the smallest group:
    // labels 1, 1, 3 give sizes 2, 0, 1 and a smallest of 1.
    for (const int n : sizes)
      if (n > 0) smallest = std::min(smallest, n);
    needed = static_cast<double>(smallest);
  }
  // Beyond largeN only a share of the extra samples is asked for: with the defaults, a smallest
  // group of 20 needs 10 + 10 * 0.7 = 17.
  if (needed > rule.largeN) needed = rule.largeN + (needed - rule.largeN) * rule.minProp;
  // The minimum count is turned into CPM at the median library: 10 counts in 20 million reads give
  // a cutoff of 0.5.
  const double cutoff = rule.minCount / medianOf(std::vector<double>(libSizes, libSizes + samples)) * 1e6;
  thresholds.samplesNeeded = needed;
  thresholds.cpmCutoff = cutoff;
  // The tolerance keeps a fractional bound from failing on rounding.
  const double tolerance = 1e-14;
  // CPM as a count times its library's scale: edgeR's own rounding, which
  // decides a count that lies at the cutoff.
  std::vector<double> scale(samples);
  for (std::size_t j = 0; j < samples; ++j) scale[j] = 1e6 / libSizes[j];
  // One counter per worker avoids locking; the worker index must stay below max(threads, 1).
  std::vector<std::int64_t> keptPerChunk(static_cast<std::size_t>(std::max(threads, 1)), 0);
  parallelFor(static_cast<std::int64_t>(genes), threads, [&](std::int64_t begin, std::int64_t end, int worker) {
    for (std::size_t g = static_cast<std::size_t>(begin); g < static_cast<std::size_t>(end); ++g) {
      const double* row = counts + g * samples;
      double total = 0.0;
      int expressed = 0;
      for (std::size_t j = 0; j < samples; ++j) {
        total += row[j];
        if (row[j] * scale[j] >= cutoff) ++expressed;
      }
      const bool enoughSamples = static_cast<double>(expressed) >= needed - tolerance;
      const bool enoughTotal = total >= rule.minTotalCount - tolerance;
      reasons[g] = enoughSamples && enoughTotal ? CountFilterReason::kept
                   : enoughSamples              ? CountFilterReason::lowTotalCount
                   : enoughTotal                ? CountFilterReason::fewSamplesExpressed
                                                : CountFilterReason::both;
      if (reasons[g] == CountFilterReason::kept) ++keptPerChunk[static_cast<std::size_t>(worker)];
    }
  });
  return std::accumulate(keptPerChunk.begin(), keptPerChunk.end(), std::int64_t{0});
}

void tmmNormFactors(const double* counts, std::size_t genes, std::size_t samples, const double* libSizes,
                    double* factors, int threads) {
  // Set before the early return, so that one sample or an all-zero matrix gets neutral factors.
  std::fill(factors, factors + samples, 1.0);
  const std::vector<std::size_t> rows = countedGenes(counts, genes, samples);
  // An empty row list must not reach upperQuartileOf.
  if (rows.empty() || samples < 2) return;
  const std::size_t reference = referenceLibrary(counts, rows, samples, libSizes, threads);
  const std::vector<double> ref = columnOf(counts, rows, samples, reference);
  parallelFor(static_cast<std::int64_t>(samples), threads, [&](std::int64_t begin, std::int64_t end, int) {
    for (std::size_t j = static_cast<std::size_t>(begin); j < static_cast<std::size_t>(end); ++j)
      factors[j] = tmmFactor(columnOf(counts, rows, samples, j), ref, libSizes[j], libSizes[reference]);
  });
  // Dividing by the geometric mean makes the factors multiply to 1: 1 and 4 become 0.5 and 2. The
  // sum runs serially, in sample order.
  double logSum = 0.0;
  for (std::size_t j = 0; j < samples; ++j) logSum += std::log(factors[j]);
  const double geometricMean = std::exp(logSum / static_cast<double>(samples));
  for (std::size_t j = 0; j < samples; ++j) factors[j] /= geometricMean;
}

void logCountsPerMillion(double* values, std::size_t genes, std::size_t samples, const double* libSizes,
                         const double* factors, int threads) {
  std::vector<double> effective(samples), prior(samples), logLibrary(samples);
  for (std::size_t j = 0; j < samples; ++j) effective[j] = libSizes[j] * factors[j];
  const double mean = std::accumulate(effective.begin(), effective.end(), 0.0) / static_cast<double>(samples);
  // The prior count grows with the library, so that it shifts every
  // library's values alike; the library grows by two priors.
  const double priorCount = 2.0;
  for (std::size_t j = 0; j < samples; ++j) {
    // Effective sizes of 1 and 3 million have a mean of 2 million and get priors 1 and 3. The
    // prior is thus the same fraction of every library, and a zero count comes out alike in all of
    // them.
    prior[j] = priorCount * effective[j] / mean;
    logLibrary[j] = std::log(effective[j] + 2.0 * prior[j]);
  }
  const double logMillion = std::log(1e6), logTwo = std::log(2.0);
  parallelFor(static_cast<std::int64_t>(genes), threads, [&](std::int64_t begin, std::int64_t end, int) {
    for (std::size_t g = static_cast<std::size_t>(begin); g < static_cast<std::size_t>(end); ++g) {
      double* row = values + g * samples;
      // The prior is above 0, so a zero count still has a finite logarithm. The division by logTwo
      // turns natural logarithms into log2.
      for (std::size_t j = 0; j < samples; ++j) row[j] = (std::log(row[j] + prior[j]) - logLibrary[j] + logMillion) / logTwo;
    }
  });
}
