// Null distributions of the LS and KS statistics from random gene sets drawn
// with replacement. The order of the random stream is fixed: samples in the
// order given, draws t = 1..nullDrawCount, within a draw the m indices. The
// fast path starts every block of draws at its own offset in that one stream
// (jump-ahead), so its numbers are the same for every thread count.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

#include "genesets/gene_set_statistics.h"
#include "numeric/random_stream.h"

// The p-values random sets are drawn from.
struct NullSampleRequest {
  int nspot = 0;
  const double* pValue = nullptr;
  int nullDrawCount = kNullDrawCount;
};

struct GeneSetSamplingOptions {
  int threadCount = 1;
  bool reference = false;  // the straightforward sequential sampler (tests, benchmarks)
  // Direct mode: the sets whose per-gene decision tables are alive at once
  // (while the next such window is built) take at most this many bytes.
  std::size_t decisionTableBytes = std::size_t{32} << 20;
  // When it turns true the fast samplers stop at their next window of sets
  // (or calibration size); what they filled is then not to be used.
  const std::atomic<bool>* cancel = nullptr;
};

// How many stream numbers the samples of these sizes take (empty sets none).
std::uint64_t streamNumbersFor(const int* sizes, std::size_t count, int nullDrawCount);

// The literal sampler: raw form (the null values in drawing order) unless
// linearApproximation = 1 (the 46 critical values).
void sampleNullStatisticsReference(const NullSampleRequest& request, const double* levels, int m,
                                   RandomStream& stream, double* lsOut, double* ksOut,
                                   int linearApproximation);

// The same outputs and the same use of the stream, fast and parallel.
void sampleNullStatistics(const NullSampleRequest& request, const double* levels, int m,
                          RandomStream& stream, double* lsOut, double* ksOut,
                          int linearApproximation, int threadCount = 1);

// Rank of each level: nullDrawCount - trunc(level * nullDrawCount), at least 1.
void criticalRanks(const double* levels, int nullDrawCount, int* ranks);

// Direct mode: for each set i (in order) of sizes[i] > 0 genes, how many null
// LS and KS values reach the observed ones. progress(i) is called for every
// set in ascending order once the set is done.
void countNullExceedances(const NullSampleRequest& request, const std::vector<int>& sizes,
                          const std::vector<double>& lsObserved,
                          const std::vector<double>& ksObserved, RandomStream& stream,
                          std::vector<std::int64_t>& lsCount, std::vector<std::int64_t>& ksCount,
                          const std::function<void(int)>& progress,
                          const GeneSetSamplingOptions& options);

// Calibration: the 46 critical values of each size in order, into
// lsOut/ksOut at i * kLevelCount; progress(i) after size i in order.
void sampleCriticalValues(const NullSampleRequest& request, const std::vector<int>& sizes,
                          const double* levels, RandomStream& stream, double* lsOut, double* ksOut,
                          const std::function<void(int)>& progress,
                          const GeneSetSamplingOptions& options);
