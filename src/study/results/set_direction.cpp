/*
 * Works out one set's direction from its distinct members. One pass collects the mean statistic,
 * the counts up and down and the mean difference; a signed statistic then gets its word from their
 * agreement, and several classes get theirs from centred class means. The leading members are
 * split by sign in either case.
 */
#include "study/results/set_direction.h"

#include <cmath>
#include <limits>

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

int signOf(double v) { return v > 0 ? 1 : v < 0 ? -1 : 0; }

// +1 or -1 where the mean statistic, the majority and the mean difference
// (when there is one) all point the same way; 0 otherwise.
int agreedSign(const SetDirection& d, bool hasDifference) {
  const int statistic = signOf(d.meanStatistic), majority = signOf(d.up - d.down);
  // A mean of 0 or a tie between up and down gives 0, which the caller words as "mixed".
  if (statistic == 0 || statistic != majority) return 0;
  // A NaN difference has sign 0 and so agrees with neither side: 6 up, 3 down and a mean statistic
  // of 0.4 still give 0.
  if (hasDifference && signOf(d.meanDifference) != statistic) return 0;
  return statistic;
}

// The members' centred class means, averaged class by class; a member
// without a value in every class is left out.
void describeClasses(const SetDirectionGenes& genes, const std::vector<int>& members, SetDirection& d) {
  const std::size_t C = genes.classCount;
  std::vector<double> sum(C, 0.0);
  int counted = 0;
  for (const int position : members) {
    const double* m = genes.classMeans + static_cast<std::size_t>(position - 1) * C;
    double centre = 0.0;
    bool complete = true;
    for (std::size_t c = 0; c < C; ++c) {
      complete = complete && !std::isnan(m[c]);
      centre += m[c];
    }
    if (!complete) continue;
    centre /= static_cast<double>(C);
    // Centring removes the gene's overall level: means 5, 7, 9 add -2, 0, 2, just as 105, 107, 109
    // would.
    for (std::size_t c = 0; c < C; ++c) sum[c] += m[c] - centre;
    ++counted;
  }
  if (counted == 0 || C == 0) return;
  std::size_t highest = 0, lowest = 0;
  for (std::size_t c = 1; c < C; ++c) {
    // The strict comparison keeps the earlier class on a tie.
    if (sum[c] > sum[highest]) highest = c;
    if (sum[c] < sum[lowest]) lowest = c;
  }
  d.highestClass = static_cast<int>(highest);
  // Divided by the members counted, not by all: sums of 6 and -4 over 5 complete members give a
  // spread of 2.
  d.classSpread = (sum[highest] - sum[lowest]) / counted;
  d.direction = "highest in " + genes.classNames[highest];
}

}  // namespace

void describeSetDirection(const SetDirectionGenes& genes, const std::vector<int>& members,
                          const std::vector<int>& leading, SetDirection& d) {
  d = SetDirection{};
  double sum = 0.0, differenceSum = 0.0;
  int differenceCount = 0;
  for (const int position : members) {
    const std::size_t k = static_cast<std::size_t>(position - 1);
    const double t = genes.statistic[k];
    sum += t;
    d.up += t > 0 ? 1 : 0;
    d.down += t < 0 ? 1 : 0;
    // Skips only the difference; the gene's statistic has already been counted above.
    if (genes.difference == nullptr || std::isnan(genes.difference[k])) continue;
    differenceSum += genes.difference[k];
    ++differenceCount;
  }
  d.meanStatistic = members.empty() ? 0.0 : sum / static_cast<double>(members.size());
  d.meanDifference = differenceCount > 0 ? differenceSum / differenceCount : kNaN;
  d.classSpread = kNaN;
  if (!members.empty() && genes.hasSign) {
    const int sign = agreedSign(d, genes.difference != nullptr);
    if (genes.survival) d.direction = sign > 0 ? "higher risk" : sign < 0 ? "lower risk" : "mixed";
    else d.direction = sign > 0 ? "up" : sign < 0 ? "down" : "mixed";
  } else if (!members.empty() && genes.classMeans != nullptr) {
    describeClasses(genes, members, d);
  }
  // Both lists keep the order of `leading`, smallest p first. A statistic of 0 goes to
  // `leadingUp`.
  for (const int position : leading) {
    const double t = genes.statistic[static_cast<std::size_t>(position - 1)];
    (t < 0 ? d.leadingDown : d.leadingUp).push_back(position);
  }
}
