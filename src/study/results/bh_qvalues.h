// Benjamini-Hochberg adjusted p-values (q-values).
#pragma once

#include <cstddef>

// q[i] = min over the p-values at least as large as p[i] of n * p(j) / rank(j),
// capped at 1; ranks count from the smallest p. Computed in the same order
// of operations as R's p.adjust(method = "BH"), so the results agree to the
// last bits. p and q may be the same array.
void computeBhQValues(const double* p, std::size_t n, double* q);
