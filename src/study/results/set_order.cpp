#include "study/results/set_order.h"

#include <algorithm>
#include <numeric>

#include "study/report/report_study.h"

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

void rankSetRows(const ReportStudy& study, SetRanking ranking, std::vector<std::size_t>& order) {
  const bool ls = ranking == SetRanking::byLS;
  const std::size_t N = study.table.size();
  std::vector<double> p(N), statistic(N);
  for (std::size_t r = 0; r < N; ++r) {
    p[r] = ls ? study.table[r].pLS : study.table[r].pKS;
    statistic[r] = ls ? study.table[r].statLS : study.table[r].statKS;
  }
  const std::vector<double>& exact = ls ? study.pLSExact : study.pKSExact;
  rankSetKeys({p.data(), exact.empty() ? nullptr : exact.data(), statistic.data(), N}, order);
}
