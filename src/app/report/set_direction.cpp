/*
 * Summarises, for each table row, how its genes' statistics and differences lean.
 * computeSetDirections lays the differences out once by analysed position, then passes each row's
 * members and leading members to describeSetDirection, which keeps no state between calls. Both
 * lists must be free of repeats, or a gene listed twice would weigh twice in the means and counts.
 */
#include "app/report/set_direction.h"

#include <cmath>
#include <limits>

#include "app/report/report_study.h"
#include "app/report/set_members.h"

bool statisticHasSign(const std::string& design) {
  return design == "two-class" || design == "paired" || design == "survival";
}

int differenceColumn(const ReportStudy& study) {
  // For these designs the last mean column holds the difference, so three columns give index 2.
  if (study.design != "two-class" && study.design != "paired") return -1;
  return study.meanColumnNames.empty() ? -1 : static_cast<int>(study.meanColumnNames.size()) - 1;
}

void describeSetDirection(const SetDirectionGenes& genes, const std::vector<int>& members,
                          const std::vector<int>& leading, SetDirection& d) {
  // Clears what an earlier call left, since the leading lists below are appended to.
  d = SetDirection{};
  double sum = 0.0, differenceSum = 0.0;
  int differenceCount = 0;
  for (const int position : members) {
    const std::size_t k = static_cast<std::size_t>(position - 1);
    const double t = genes.statistic[k];
    sum += t;
    d.up += t > 0 ? 1 : 0;
    d.down += t < 0 ? 1 : 0;
    // The statistic is already counted here; only the difference is skipped. Differences 1, NaN
    // and 3 average to 2 over two genes.
    if (genes.difference == nullptr || std::isnan(genes.difference[k])) continue;
    differenceSum += genes.difference[k];
    ++differenceCount;
  }
  d.meanStatistic = members.empty() ? 0.0 : sum / static_cast<double>(members.size());
  d.meanDifference = differenceCount > 0 ? differenceSum / differenceCount
                                         : std::numeric_limits<double>::quiet_NaN();
  if (genes.hasSign && d.meanStatistic != 0.0) d.direction = d.meanStatistic > 0 ? "up" : "down";
  for (const int position : leading) {
    // A statistic of exactly 0 lands in leadingUp, although d.up does not count it. The split
    // keeps the incoming order within each list.
    const double t = genes.statistic[static_cast<std::size_t>(position - 1)];
    (t < 0 ? d.leadingDown : d.leadingUp).push_back(position);
  }
}

void computeSetDirections(const ReportStudy& study, std::vector<SetDirection>& perRow) {
  const int column = differenceColumn(study);
  const std::size_t columns = study.meanColumnNames.size();
  std::vector<double> difference;
  if (column >= 0) {
    difference.resize(study.geneOfPosition.size());
    for (std::size_t k = 0; k < difference.size(); ++k) {
      // Means are stored by file gene, row after row: with three columns, gene 5 and column 2 read
      // means[4 * 3 + 2].
      const std::size_t gene = static_cast<std::size_t>(study.geneOfPosition[k] - 1);
      difference[k] = study.means[gene * columns + static_cast<std::size_t>(column)];
    }
  }
  // Holds bare pointers into the study and into difference, so neither may be resized while the
  // loop runs.
  const SetDirectionGenes genes{study.statistic.data(), column >= 0 ? difference.data() : nullptr,
                                statisticHasSign(study.design)};
  perRow.assign(study.table.size(), SetDirection{});
  std::vector<int> members, leading;
  for (std::size_t r = 0; r < study.table.size(); ++r) {
    distinctMembers(study, r, members);
    leadingMembers(study, r, leading);
    describeSetDirection(genes, members, leading, perRow[r]);
  }
}
