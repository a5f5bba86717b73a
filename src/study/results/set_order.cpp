#include "study/results/set_order.h"

#include <algorithm>
#include <numeric>


void rankSetKeys(const SetRankKeys& keys, std::vector<std::size_t>& order) {
  order.resize(keys.rows);
  std::iota(order.begin(), order.end(), std::size_t{0});
  std::sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
    if (keys.p[a] != keys.p[b]) return keys.p[a] < keys.p[b];
    // Ties in the mode's p-value (0 for every set no random set reached) go by the exact tail.
    if (keys.exact != nullptr && keys.exact[a] != keys.exact[b]) return keys.exact[a] < keys.exact[b];
    if (keys.statistic[a] != keys.statistic[b]) return keys.statistic[a] > keys.statistic[b];
    return a < b;
  });
}
