/*
 * Sorts row indices and leaves the table itself in place. The closing comparison by row number
 * keeps distinct rows from tying, so the unstable std::sort has no equal rows to shuffle.
 */
#include "app/report/set_order.h"

#include <algorithm>
#include <numeric>

#include "app/report/report_study.h"

bool setRowRanksBefore(const ReportStudy& study, SetRanking ranking, std::size_t a, std::size_t b) {
  const GeneSetTableRow& x = study.table[a];
  const GeneSetTableRow& y = study.table[b];
  const bool ls = ranking == SetRanking::byLS;
  const double px = ls ? x.pLS : x.pKS, py = ls ? y.pLS : y.pKS;
  if (px != py) return px < py;
  // Ties in the mode's p-value (0 for every set no random set reached) go by the exact tail.
  if (!study.pLSExact.empty()) {
    // Only pLSExact is tested for being empty, so pKSExact must be filled along with it.
    const double ex = ls ? study.pLSExact[a] : study.pKSExact[a], ey = ls ? study.pLSExact[b] : study.pKSExact[b];
    if (ex != ey) return ex < ey;
  }
  const double sx = ls ? x.statLS : x.statKS, sy = ls ? y.statLS : y.statKS;
  // Reversed against the p-values: statistic 3.5 goes before 2.1.
  if (sx != sy) return sx > sy;
  return a < b;
}

void rankSetRows(const ReportStudy& study, SetRanking ranking, std::vector<std::size_t>& order) {
  order.resize(study.table.size());
  std::iota(order.begin(), order.end(), std::size_t{0});
  std::sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
    return setRowRanksBefore(study, ranking, a, b);
  });
}
