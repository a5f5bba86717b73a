/*
 * Sorts a set's members by p-value and scans them for the largest gap between their empirical
 * distribution and the uniform one; findKsPoint needs the order that orderMembersByPValue
 * produces.
 */
#include "study/results/leading_genes.h"

#include <algorithm>

void orderMembersByPValue(const double* pValue, const int* members, int m,
                          std::vector<int>& ordered) {
  ordered.assign(members, members + (m > 0 ? m : 0));
  std::sort(ordered.begin(), ordered.end(), [pValue](int x, int y) {
    const double px = pValue[x - 1], py = pValue[y - 1];
    return px < py || (px == py && x < y);
  });
}

KsPoint findKsPoint(const double* pValue, const int* ordered, int m) {
  KsPoint point;
  for (int j = 1; j <= m; ++j) {
    const double p = pValue[ordered[j - 1] - 1];
    const double d = static_cast<double>(j) / m - p;
    // The strict comparison keeps the first of equal gaps, and a set without a positive gap keeps
    // count 0.
    if (d > point.deviation) {
      point.deviation = d;
      point.count = j;
      point.pValue = p;
    }
  }
  return point;
}
