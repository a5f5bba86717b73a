// The genes that drive a set's KS statistic: its members up to the point
// where their p-values' empirical distribution lies furthest above the
// uniform one.
#pragma once

#include <vector>

struct KsPoint {
  int count = 0;          // j: members up to the point (0 when no member lies above)
  double deviation = 0.0; // j/m - p(j), the KS statistic
  double pValue = 0.0;    // p(j)
};

// Fills `ordered` with the members (1-based positions into pValue, as many
// times as the set lists them) from the smallest p-value up; equal p-values
// keep the smaller position first.
void orderMembersByPValue(const double* pValue, const int* members, int m,
                          std::vector<int>& ordered);

// The first j with the largest j/m - p(j) over the ordered members, computed
// as the engine computes the KS statistic, so `deviation` equals it exactly.
// The members with p at or below p(j) are exactly the first j.
KsPoint findKsPoint(const double* pValue, const int* ordered, int m);
