// The KS point and the leading genes of a set.
#include <gtest/gtest.h>

#include <vector>

#include "study/results/leading_genes.h"
#include "genesets/gene_set_statistics.h"

namespace {

TEST(LeadingGenes, KsPointOfTheTextbookSet) {
  // p-values 0.001, 0.2, 0.5, 0.9: KS 0.3, reached at j = 2 (0.5 - 0.2).
  const std::vector<double> p = {0.5, 0.9, 0.001, 0.2};
  // Gene numbers count from 1, so gene 3 has p[2] = 0.001 and must come first in the order.
  const std::vector<int> members = {1, 2, 3, 4};
  std::vector<int> ordered;
  orderMembersByPValue(p.data(), members.data(), 4, ordered);
  EXPECT_EQ(ordered, (std::vector<int>{3, 4, 1, 2}));
  // Over the ordered members j/4 - p is 0.249, 0.3, 0.25 and 0.1, so the largest stands at the
  // second.
  const KsPoint point = findKsPoint(p.data(), ordered.data(), 4);
  EXPECT_EQ(point.count, 2);
  EXPECT_DOUBLE_EQ(point.deviation, 0.3);
  EXPECT_EQ(point.pValue, 0.2);
}

TEST(LeadingGenes, DeviationIsTheEnginesKsStatistic) {
  struct Case {
    std::vector<double> p;
    std::vector<int> members;
    int count;
  } cases[] = {
      {{1.0, 1.0, 1.0}, {1, 2, 3}, 0},                     // nothing above the diagonal
      {{0.1, 0.1, 0.1, 0.9}, {4, 1, 2, 3}, 3},             // ties end together
      {{0.0, 0.3, 0.6}, {1, 1, 2, 3}, 2},                  // a gene listed twice counts twice
      {{0.05, 0.6, 0.7, 0.8, 0.95}, {5, 4, 3, 2, 1}, 1},
  };
  // In the tied case 3/4 - 0.1 = 0.65 is the peak, in the last 1/5 - 0.05 = 0.15.
  for (const Case& c : cases) {
    std::vector<int> ordered;
    const int m = static_cast<int>(c.members.size());
    orderMembersByPValue(c.p.data(), c.members.data(), m, ordered);
    const KsPoint point = findKsPoint(c.p.data(), ordered.data(), m);
    std::vector<double> work(c.members.size());
    // Compared without tolerance: both routes must give the same double, though ksStatistic gets
    // the members unordered.
    EXPECT_EQ(point.deviation, ksStatistic(c.p.data(), c.members.data(), m, work.data()));
    EXPECT_EQ(point.count, c.count);
    for (int j = 0; j < m; ++j) {
      const double pj = c.p[static_cast<std::size_t>(ordered[static_cast<std::size_t>(j)] - 1)];
      // The leading members are exactly those with p up to the point's, so a tie is never split;
      // with count 0 no member may lead, whatever pValue holds.
      EXPECT_EQ(j < point.count, point.count > 0 && pj <= point.pValue) << "member " << j;
    }
  }
}

}  // namespace
