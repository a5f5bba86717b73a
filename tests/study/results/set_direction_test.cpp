// A set's direction from its members' statistics: up or down only where
// the mean statistic, the majority and the mean difference agree; the
// survival words; the highest class of several.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "study/results/set_direction.h"

namespace {

struct DirectionCase {
  const char* what;
  std::vector<double> statistic, difference;  // per member; no difference: empty
  bool survival;
  const char* direction;
};

std::vector<double> repeated(std::size_t n, double v) { return std::vector<double>(n, v); }

std::vector<double> joined(std::vector<double> a, const std::vector<double>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

TEST(SetDirection, UpOrDownOnlyWhereStatisticMajorityAndDifferenceAgree) {
  const std::vector<DirectionCase> cases = {
      {"all up", {2.0, 3.1, 1.4, 2.2}, {0.9, 1.3, 0.6, 1.0}, false, "up"},
      {"all down", {-2.0, -3.1, -1.4}, {-0.9, -1.3, -0.6}, false, "down"},
      // The mean statistic says down, the majority and the mean difference up.
      {"5 weak up against 4 strong down", joined(repeated(5, 0.5), repeated(4, -4.0)),
       joined(repeated(5, 0.12), repeated(4, -0.05)), false, "mixed"},
      // Near zero: the majority and the mean statistic up, the difference down.
      {"31/29 near zero", joined(repeated(31, 0.01), repeated(29, -0.01)),
       joined(repeated(31, 0.001), repeated(29, -0.002)), false, "mixed"},
      {"31/29 near zero, all three up", joined(repeated(31, 0.01), repeated(29, -0.01)),
       joined(repeated(31, 0.002), repeated(29, -0.001)), false, "up"},
      {"even split", {1.0, -1.0}, {0.5, -0.4}, false, "mixed"},
      {"one member", {-2.5}, {-0.7}, false, "down"},
      {"survival, all higher hazard", {2.1, 3.0, 0.4}, {}, true, "higher risk"},
      {"survival, 5 weak against 4 strong", joined(repeated(5, -0.5), repeated(4, 4.0)), {}, true, "mixed"},
      {"survival, one member", {-3.2}, {}, true, "lower risk"},
  };
  for (const DirectionCase& c : cases) {
    std::vector<int> members;
    for (std::size_t k = 0; k < c.statistic.size(); ++k) members.push_back(static_cast<int>(k + 1));
    SetDirectionGenes genes;
    genes.statistic = c.statistic.data();
    genes.difference = c.difference.empty() ? nullptr : c.difference.data();
    genes.hasSign = true;
    genes.survival = c.survival;
    SetDirection d;
    describeSetDirection(genes, members, {1}, d);
    EXPECT_EQ(d.direction, c.direction) << c.what;
    EXPECT_EQ(d.up + d.down, static_cast<int>(c.statistic.size())) << c.what;
    EXPECT_EQ(d.leadingUp.size() + d.leadingDown.size(), 1u) << c.what;
  }
}

TEST(SetDirection, SeveralClassesNameTheHighestAndTheSpread) {
  const std::vector<std::string> names = {"low", "mid", "high"};
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // Class means per member: two members high in "high", one a little in
  // "low", one member without a value in "mid" (left out).
  const std::vector<double> means = {1.0, 2.0, 6.0,  //
                                     0.0, 1.0, 5.0,  //
                                     3.0, 2.0, 2.5,  //
                                     9.0, nan, 0.0};
  const std::vector<double> f = {30.0, 25.0, 1.0, 8.0};
  SetDirectionGenes genes;
  genes.statistic = f.data();
  genes.classMeans = means.data();
  genes.classCount = 3;
  genes.classNames = names.data();
  SetDirection d;
  describeSetDirection(genes, {1, 2, 3, 4}, {}, d);
  EXPECT_EQ(d.direction, "highest in high");
  EXPECT_EQ(d.highestClass, 2);
  // Centred means: (-2, -1, 3), (-2, -1, 3), (0.5, -0.5, 0); averaged
  // (-7/6, -5/6, 2): spread 2 + 7/6.
  EXPECT_NEAR(d.classSpread, 2.0 + 7.0 / 6.0, 1e-12);
  EXPECT_NEAR(d.meanStatistic, 16.0, 1e-12);
  describeSetDirection(genes, {3}, {}, d);
  EXPECT_EQ(d.direction, "highest in low");
  EXPECT_NEAR(d.classSpread, 1.0, 1e-12);
}

}  // namespace
