// The LS and KS statistics of a gene set and the interpolation that turns a
// statistic into a p-value from a column of critical values. Plain kernels:
// they draw nothing and know nothing of the sampling around them.
#pragma once

constexpr int kLevelCount = 46;
constexpr int kNullDrawCount = 100000;
// p-values below this score as this in LS.
constexpr double kLsFloor = 1e-8;

// -ln(max(p, 1e-8)) for every gene.
void computeLsScores(const double* pValue, int nspot, double* scores);
// Mean of the scores of members (1-based gene positions), summed in list order.
double lsStatistic(const double* scores, const int* members, int m);
// One-sided KS distance of the members' raw p-values above the uniform;
// `work` holds m doubles.
double ksStatistic(const double* pValue, const int* members, int m, double* work);

// Bounds of ksStatistic without sorting the members: low is the statistic
// at the last member of each of m equal bins of p (the largest d of its
// bin), and the statistic lies in [low, low + kKsBoundMargin]. `maxima`
// holds m doubles, `counts` m ints.
constexpr double kKsBoundMargin = 1e-12;
double ksStatisticLowerBound(const double* pValue, const int* members, int m, double* maxima, int* counts);

// Linear interpolation of (X, Y) at x, X non-decreasing; result keeps its
// value when x is not a number.
void interpolateLinear(double x, int n, const double* X, const double* Y, double& result);
// p-value of statistic v from a non-increasing column of 46 critical values.
double lookupPValue(double v, const double* column, const double* levels);
