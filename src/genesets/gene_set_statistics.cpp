#include "genesets/gene_set_statistics.h"

#include <cmath>
#include <vector>

#include "engine/output_format.h"
#include "genesets/null_sampler.h"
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
    const double d = static_cast<double>(j) / m - work[j - 1];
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
    if (X[i - 1] < x && x <= X[i]) {
      result = (x - X[i - 1]) * (Y[i] - Y[i - 1]) / (X[i] - X[i - 1]) + Y[i - 1];
      return;
    }
  }
  if (x > X[n - 1]) result = Y[n - 1];
}

double lookupPValue(double v, const double* column, const double* levels) {
  double X[kLevelCount];
  for (int r = 0; r < kLevelCount; ++r) X[r] = -column[r];
  double p = 1.0;
  interpolateLinear(-v, kLevelCount, X, levels, p);
  return p;
}

void scoreGeneSets(int N, const int* setSizes, const std::size_t* setOffsets, const int* members,
                   int nspot, const double* pValue, int* Index, int nullDrawCount, int lsSwitch,
                   const double* lsCritical, double* pLS, double* statLS, int ksSwitch,
                   const double* ksCritical, double* pKS, double* statKS, const double* levels,
                   int linearApproximation, std::ostream& console,
                   const GeneSetSamplingOptions& options) {
  std::vector<double> scores(static_cast<std::size_t>(nspot > 0 ? nspot : 0));
  if (lsSwitch == 1) computeLsScores(pValue, nspot, scores.data());
  int largest = 0;
  for (int i = 0; i < N; ++i) largest = setSizes[i] > largest ? setSizes[i] : largest;
  std::vector<double> work(static_cast<std::size_t>(largest));
  for (int i = 0; i < N; ++i) {
    Index[i] = i + 1;
    statLS[i] = 0.0;
    pLS[i] = 1.0;
    statKS[i] = 0.0;
    pKS[i] = 1.0;
  }
  for (int i = 0; i < N; ++i) {
    const int m = setSizes[i];
    if (m <= 0) continue;  // a set without members keeps (0, 1)
    const int* set = members + setOffsets[i];
    const std::size_t column = static_cast<std::size_t>(m - 1) * kLevelCount;
    if (lsSwitch == 1) {
      statLS[i] = lsStatistic(scores.data(), set, m);
      if (linearApproximation == 1) pLS[i] = lookupPValue(statLS[i], lsCritical + column, levels);
    }
    if (ksSwitch == 1) {
      statKS[i] = ksStatistic(pValue, set, m, work.data());
      if (linearApproximation == 1) pKS[i] = lookupPValue(statKS[i], ksCritical + column, levels);
    }
  }
  if (linearApproximation != 0) return;

  // Direct mode: a null sample per set, drawn in set order from the stream.
  NullSampleRequest request;
  request.nspot = nspot;
  request.pValue = pValue;
  request.nullDrawCount = nullDrawCount;
  request.lsSwitch = lsSwitch;
  request.ksSwitch = ksSwitch;
  std::vector<int> sizes(setSizes, setSizes + N);
  std::vector<double> lsObserved(statLS, statLS + N), ksObserved(statKS, statKS + N);
  std::vector<std::int64_t> lsCount(static_cast<std::size_t>(N)), ksCount(static_cast<std::size_t>(N));
  auto progress = [&](int i) {
    console << FreeFormLine()
                   .text("computation for list")
                   .integer(i + 1)
                   .text("\tout of")
                   .integer(N)
                   .text("\tcompleted")
                   .str()
            << '\n';
  };
  countNullExceedances(request, sizes, lsObserved, ksObserved, lsCount, ksCount, progress, options);
  for (int i = 0; i < N; ++i) {
    if (setSizes[i] <= 0) continue;
    if (lsSwitch == 1) pLS[i] = static_cast<double>(lsCount[static_cast<std::size_t>(i)]) / nullDrawCount;
    if (ksSwitch == 1) pKS[i] = static_cast<double>(ksCount[static_cast<std::size_t>(i)]) / nullDrawCount;
  }
}
