/*
 * Builds tables of critical values by set size and p-value level. calibrateNullTables fills the
 * levels, has chooseCalibrationSizes pick a few sizes, samples the null at those and copies each
 * result into the column of its size. It then interpolates across the sampled sizes for every size
 * in use, writing into the same tables it reads from, so the order of that last pass affects the
 * numbers.
 */
#include "genesets/calibration.h"

#include <algorithm>

namespace {
// Must stay ascending: the chosen sizes keep this order, which is both the order of drawing and
// the order of the interpolation points.
constexpr int kLadder[] = {5,   8,   11,  14,  17,   20,   25,   30,   40,   55,   70,   85,
                           100, 130, 160, 190, 220,  270,  320,  370,  420,  500,  600,  700,
                           800, 900, 1000, 1300, 1600, 2000, 2500, 3000, 3500, 4200, 5000};
}

std::vector<int> chooseCalibrationSizes(int N, int maxSetSize, const int* setSizes) {
  int lo = maxSetSize, hi = 0;
  bool any = false;
  for (int i = 0; i < N; ++i) {
    if (setSizes[i] <= 0) continue;
    any = true;
    lo = std::min(lo, setSizes[i]);
    hi = std::max(hi, setSizes[i]);
  }
  if (!any) return {};
  std::vector<int> sizes{lo};
  // Strict on both sides, so neither end is repeated: set sizes 10, 0 and 33 give 10, 11, 14, 17,
  // 20, 25, 30, 33.
  for (int T : kLadder)
    if (lo < T && T < hi) sizes.push_back(T);
  sizes.push_back(hi);
  return sizes;
}

// Nine levels per decade, x running fastest: index 20 is 18 + 3 - 1, the level 0.003.
void fillLevels(double* levels) {
  for (int x = 1; x <= 9; ++x) {
    levels[x - 1] = x / 100000.0;
    levels[9 + x - 1] = x / 10000.0;
    levels[18 + x - 1] = x / 1000.0;
    levels[27 + x - 1] = x / 100.0;
    levels[36 + x - 1] = x / 10.0;
  }
  levels[45] = 1.0;
}

void calibrateNullTables(const NullSampleRequest& request, int N, int maxSetSize,
                         const int* setSizes, RandomStream& stream, CalibrationTables& tables,
                         const GeneSetProgress& progress, const GeneSetSamplingOptions& options) {
  fillLevels(tables.levels.data());
  const std::vector<int> L = chooseCalibrationSizes(N, maxSetSize, setSizes);
  std::fill(tables.lsCritical.begin(), tables.lsCritical.end(), 0.0);
  std::fill(tables.ksCritical.begin(), tables.ksCritical.end(), 0.0);
  if (progress.calibrationStarted) progress.calibrationStarted();
  const int n = static_cast<int>(L.size());
  std::vector<double> lsValues(static_cast<std::size_t>(n) * kLevelCount);
  std::vector<double> ksValues(lsValues.size());
  if (n > 0 && request.nspot > 0) {
    sampleCriticalValues(
        request, L, tables.levels.data(), stream, lsValues.data(), ksValues.data(),
        [&](int i) {
          // Results arrive in rows by position i, but the tables are addressed by size: size 5
          // starts at 4 * kLevelCount. When a single size is listed twice, both rows go to one
          // column and the later write stays.
          const std::size_t column = static_cast<std::size_t>(L[static_cast<std::size_t>(i)] - 1) * kLevelCount;
          for (int r = 0; r < kLevelCount; ++r) {
            const std::size_t at = static_cast<std::size_t>(i) * kLevelCount + static_cast<std::size_t>(r);
            tables.lsCritical[column + static_cast<std::size_t>(r)] = lsValues[at];
            tables.ksCritical[column + static_cast<std::size_t>(r)] = ksValues[at];
          }
          if (progress.sizeCalibrated) progress.sizeCalibrated(i + 1, n);
        },
        options);
  }

  // Sizes outside 1..kTableWidth have no slot and are passed over.
  std::fill(tables.sizeInUse.begin(), tables.sizeInUse.end(), -1);
  for (int i = 0; i < N; ++i)
    if (setSizes[i] >= 1 && setSizes[i] <= kTableWidth) tables.sizeInUse[static_cast<std::size_t>(setSizes[i] - 1)] = setSizes[i];
  // A single size keeps its calibrated values: there is nothing to interpolate.
  if (n == 0 || L.front() == L.back()) return;
  std::vector<double> X(static_cast<std::size_t>(n)), Y(static_cast<std::size_t>(n));
  for (int j = 0; j < n; ++j) X[static_cast<std::size_t>(j)] = L[static_cast<std::size_t>(j)];
  const int last = L[static_cast<std::size_t>(n - 1)];
  for (int r = 0; r < kLevelCount; ++r) {
    for (int s = 1; s <= last; ++s) {
      // Ladder sizes that no set has are skipped here and keep their sampled values.
      if (tables.sizeInUse[static_cast<std::size_t>(s - 1)] <= 0) continue;
      for (std::vector<double>* table : {&tables.lsCritical, &tables.ksCritical}) {
        // Y is read now: entries rewritten for smaller sizes are what later sizes see.
        for (int j = 0; j < n; ++j)
          Y[static_cast<std::size_t>(j)] =
              (*table)[static_cast<std::size_t>(L[static_cast<std::size_t>(j)] - 1) * kLevelCount + static_cast<std::size_t>(r)];
        double& entry = (*table)[static_cast<std::size_t>(s - 1) * kLevelCount + static_cast<std::size_t>(r)];
        interpolateLinear(static_cast<double>(s), n, X.data(), Y.data(), entry);
      }
    }
  }
}
