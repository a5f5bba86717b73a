// Critical-value tables of the approximate mode: null samples at the
// smallest and largest set size and the ladder sizes between them, then
// every size in use filled by linear interpolation over size.
#pragma once

#include <array>
#include <vector>

#include "core/study_records.h"
#include "genesets/gene_set_progress.h"
#include "genesets/gene_set_statistics.h"
#include "genesets/null_sampler.h"
#include "numeric/random_stream.h"

constexpr int kTableWidth = kLargestSetSize;

struct CalibrationTables {
  std::array<double, kLevelCount> levels{};
  // Entry (r, s) at (s - 1) * kLevelCount + (r - 1): level index fastest.
  std::vector<double> lsCritical = std::vector<double>(kLevelCount * kTableWidth, 0.0);
  std::vector<double> ksCritical = std::vector<double>(kLevelCount * kTableWidth, 0.0);
  std::vector<int> sizeInUse = std::vector<int>(kTableWidth, -1);
};

// The calibration sizes: lo, the ladder sizes strictly between, hi; (m, m)
// when a single size occurs. Sets of size 0 are not sampled and not counted.
std::vector<int> chooseCalibrationSizes(int N, int maxSetSize, const int* setSizes);

// The 46 p-value levels, ascending, last 1.0.
void fillLevels(double* levels);

// Draws from `stream` for the calibration sizes in ascending order.
void calibrateNullTables(const NullSampleRequest& request, int N, int maxSetSize,
                         const int* setSizes, RandomStream& stream, CalibrationTables& tables,
                         const GeneSetProgress& progress,
                         const GeneSetSamplingOptions& options = {});
