// LS and KS statistics of gene sets and their p-values against random gene
// sets of the same size: drawn directly, or read from calibrated tables.
#pragma once

#include <array>
#include <cstddef>
#include <ostream>
#include <vector>

constexpr int kLevelCount = 46;
constexpr int kTableWidth = 5000;
constexpr int kNullDrawCount = 100000;
// p-values below this score as this in LS.
constexpr double kLsFloor = 1e-8;

struct CalibrationTables {
  std::array<double, kLevelCount> levels{};
  // Entry (r, s) at (s - 1) * kLevelCount + (r - 1): level index fastest.
  std::vector<double> lsCritical = std::vector<double>(kLevelCount * kTableWidth, 0.0);
  std::vector<double> ksCritical = std::vector<double>(kLevelCount * kTableWidth, 0.0);
  std::vector<int> sizeInUse = std::vector<int>(kTableWidth, -1);
};

// -ln(max(p, 1e-8)) for every gene.
void computeLsScores(const double* pValue, int nspot, double* scores);
// Mean of the scores of members (1-based gene positions), summed in list order.
double lsStatistic(const double* scores, const int* members, int m);
// One-sided KS distance of the members' raw p-values above the uniform;
// `work` holds m doubles.
double ksStatistic(const double* pValue, const int* members, int m, double* work);

// Linear interpolation of (X, Y) at x, X non-decreasing; result keeps its
// value when x is not a number.
void interpolateLinear(double x, int n, const double* X, const double* Y, double& result);
// p-value of statistic v from a non-increasing column of 46 critical values.
double lookupPValue(double v, const double* column, const double* levels);

struct GeneSetSamplingOptions {
  int threadCount = 1;
  bool reference = false;  // the straightforward sequential sampler (tests, benchmarks)
};

// Scores sets i = 1..N; sizes[i] members start at members + offsets[i].
// Direct mode draws from the global random stream in set order.
void scoreGeneSets(int N, const int* setSizes, const std::size_t* setOffsets, const int* members,
                   int nspot, const double* pValue, int* Index, int nullDrawCount, int lsSwitch,
                   const double* lsCritical, double* pLS, double* statLS, int ksSwitch,
                   const double* ksCritical, double* pKS, double* statKS, const double* levels,
                   int linearApproximation, std::ostream& console,
                   const GeneSetSamplingOptions& options = {});
