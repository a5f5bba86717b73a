#include "app/report/set_direction.h"

#include <cmath>
#include <limits>

#include "app/report/report_study.h"
#include "app/report/report_tables.h"

bool statisticHasSign(const std::string& design) {
  return design == "two-class" || design == "paired" || design == "survival";
}

int differenceColumn(const ReportStudy& study) {
  if (study.design != "two-class" && study.design != "paired") return -1;
  return study.meanColumnNames.empty() ? -1 : static_cast<int>(study.meanColumnNames.size()) - 1;
}

void computeSetDirections(const ReportStudy& study, std::vector<SetDirection>& perRow) {
  const bool hasSign = statisticHasSign(study.design);
  const int column = differenceColumn(study);
  const std::size_t columns = study.meanColumnNames.size();
  perRow.assign(study.table.size(), SetDirection{});
  std::vector<int> members, leading;
  for (std::size_t r = 0; r < study.table.size(); ++r) {
    SetDirection& d = perRow[r];
    distinctMembers(study, r, members);
    double sum = 0.0, differenceSum = 0.0;
    int differenceCount = 0;
    for (const int position : members) {
      const double t = study.statistic[static_cast<std::size_t>(position - 1)];
      sum += t;
      d.up += t > 0 ? 1 : 0;
      d.down += t < 0 ? 1 : 0;
      if (column < 0) continue;
      const std::size_t gene = static_cast<std::size_t>(study.geneOfPosition[static_cast<std::size_t>(position - 1)] - 1);
      const double difference = study.means[gene * columns + static_cast<std::size_t>(column)];
      if (std::isnan(difference)) continue;
      differenceSum += difference;
      ++differenceCount;
    }
    d.meanStatistic = members.empty() ? 0.0 : sum / static_cast<double>(members.size());
    d.meanDifference = differenceCount > 0 ? differenceSum / differenceCount
                                           : std::numeric_limits<double>::quiet_NaN();
    if (hasSign && d.meanStatistic != 0.0) d.direction = d.meanStatistic > 0 ? "up" : "down";
    leadingMembers(study, r, leading);
    for (const int position : leading) {
      const double t = study.statistic[static_cast<std::size_t>(position - 1)];
      (t < 0 ? d.leadingDown : d.leadingUp).push_back(position);
    }
  }
}
