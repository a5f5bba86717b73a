#include "study/results/bh_qvalues.h"

#include <algorithm>
#include <numeric>
#include <vector>

void computeBhQValues(const double* p, std::size_t n, double* q) {
  if (n == 0) return;
  std::vector<std::size_t> order(n);
  std::iota(order.begin(), order.end(), std::size_t{0});
  // Largest first; the order among equal values does not change the result,
  // stable only so that it is the same on every run.
  std::stable_sort(order.begin(), order.end(),
                   [p](std::size_t x, std::size_t y) { return p[x] > p[y]; });
  std::vector<double> adjusted(n);
  const double count = static_cast<double>(n);
  double running = 0.0;
  for (std::size_t k = 0; k < n; ++k) {
    const double rank = static_cast<double>(n - k);
    const double value = count / rank * p[order[k]];
    running = k == 0 ? value : std::min(running, value);
    adjusted[order[k]] = std::min(1.0, running);
  }
  std::copy(adjusted.begin(), adjusted.end(), q);
}
