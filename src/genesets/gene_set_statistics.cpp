#include "genesets/gene_set_statistics.h"

#include <cmath>

#include "numeric/numerical_library.h"

void computeLsScores(const double* pValue, int nspot, double* scores) {
  for (int g = 0; g < nspot; ++g) {
    const double p = pValue[g] < kLsFloor ? kLsFloor : pValue[g];
    scores[g] = -std::log(p);
  }
}

double lsStatistic(const double* scores, const int* members, int m) {
  double sum = 0.0;
  for (int k = 0; k < m; ++k) sum += scores[members[k] - 1];
  return sum / m;
}

double ksStatistic(const double* pValue, const int* members, int m, double* work) {
  for (int k = 0; k < m; ++k) work[k] = pValue[members[k] - 1];
  DSVRGN(m, work, work);
  double D = 0.0;
  for (int j = 1; j <= m; ++j) {
    // Sorted p-values 0.1 and 0.7 give 0.5 - 0.1 = 0.4 and 1 - 0.7 = 0.3, so D is 0.4.
    const double d = static_cast<double>(j) / m - work[j - 1];
    if (d > D) D = d;
  }
  return D;
}

// Within a bin of width 1/m the sorted p-values are less than 1/m apart,
// so j/m - p(j) does not fall from one member to the next (up to a few
// roundings): the bin's largest is at its last member, where j counts the
// members of this and the lower bins and p(j) is the bin's largest p-value.
// These are the very terms the sorted loop computes there.
double ksStatisticLowerBound(const double* pValue, const int* members, int m, double* maxima, int* counts) {
  for (int b = 0; b < m; ++b) {
    counts[b] = 0;
    maxima[b] = 0.0;
  }
  for (int k = 0; k < m; ++k) {
    const double p = pValue[members[k] - 1];
    const double scaled = p * m;
    const int b = scaled >= 0.0 ? (scaled < m - 1 ? static_cast<int>(scaled) : m - 1) : 0;
    if (counts[b]++ == 0 || p > maxima[b]) maxima[b] = p;
  }
  double D = 0.0;
  int below = 0;
  for (int b = 0; b < m; ++b) {
    if (counts[b] == 0) continue;
    below += counts[b];
    const double d = static_cast<double>(below) / m - maxima[b];
    if (d > D) D = d;
  }
  return D;
}

void interpolateLinear(double x, int n, const double* X, const double* Y, double& result) {
  if (X[0] == X[n - 1]) {
    result = 1.0;
    return;
  }
  if (x <= X[0]) {
    result = Y[0];
    return;
  }
  for (int i = 1; i < n; ++i) {
    // The strict left bound skips tied X values, so the divisor is never zero.
    if (X[i - 1] < x && x <= X[i]) {
      result = (x - X[i - 1]) * (Y[i] - Y[i - 1]) / (X[i] - X[i - 1]) + Y[i - 1];
      return;
    }
  }
  if (x > X[n - 1]) result = Y[n - 1];
}

double lookupPValue(double v, const double* column, const double* levels) {
  double X[kLevelCount];
  // Negating both the column and v gives interpolateLinear the ascending X it needs.
  for (int r = 0; r < kLevelCount; ++r) X[r] = -column[r];
  double p = 1.0;
  interpolateLinear(-v, kLevelCount, X, levels, p);
  return p;
}
