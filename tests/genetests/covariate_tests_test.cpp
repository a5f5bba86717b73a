// The gene tests with covariates against R (lm and limma's ordinary t,
// anova of nested models, lm with pairs as a blocking factor, coxph), from
// tests/fixtures/covariate_tests.txt made by tools/make_covariate_golden.R.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "genetests/gene_tests.h"
#include "test_support.h"

namespace {

// One design of the fixture with its R results. A "design" line creates it and the lines after it
// fill it. genes and expected grow in step, so expected[g] always belongs to genes[g]. times and
// terms stay empty for a design without such lines.
struct Block {
  std::string design;
  std::vector<int> sizes;
  std::vector<double> times;
  std::vector<std::vector<double>> terms, genes;
  std::vector<std::vector<double>> expected;  // statistic, p, then with the variance model
};

// Consumes the closing "|" as well, so a second call on the same stream goes on behind it: "1 2 |
// 3 4" gives {1, 2} and then {3, 4}. A token that isn't a number makes std::stod throw.
std::vector<double> numbersOf(std::istringstream& s) {
  std::vector<double> v;
  std::string tok;
  while (s >> tok && tok != "|") v.push_back(std::stod(tok));
  return v;
}

std::vector<Block> readBlocks() {
  std::ifstream in(testDataPath("fixtures/covariate_tests.txt"));
  std::vector<Block> blocks;
  std::string line, word;
  while (std::getline(in, line)) {
    std::istringstream s(line);
    s >> word;
    if (word == "design") {
      Block b;
      s >> b.design;
      int v;
      while (s >> v) b.sizes.push_back(v);
      // Lines after this one go to blocks.back(), so a "design" line has to come before any other
      // in the fixture.
      blocks.push_back(b);
    } else if (word == "times") {
      blocks.back().times = numbersOf(s);
    } else if (word == "term") {
      blocks.back().terms.push_back(numbersOf(s));
    } else {
      // Gene lines are those starting with any other word. That word is already consumed, so a
      // gene line needs a label in front or its first value is lost.
      blocks.back().genes.push_back(numbersOf(s));
      blocks.back().expected.push_back(numbersOf(s));
    }
  }
  return blocks;
}

struct GeneRun {
  std::vector<double> statistic, p;
};

// The input struct holds bare pointers into b and into the local vectors, so these have to live
// until testGenes returns. a and b are set for both values of KScond and have to match the ones
// behind the fixture's variance model columns.
GeneRun run(const Block& b, int threads, int KScond = 0) {
  const int A = static_cast<int>(b.genes[0].size());
  std::vector<double> matrix, covariates;
  for (const auto& g : b.genes) matrix.insert(matrix.end(), g.begin(), g.end());
  for (const auto& t : b.terms) covariates.insert(covariates.end(), t.begin(), t.end());
  std::vector<int> labels;
  for (std::size_t c = 0; c < b.sizes.size(); ++c)
    labels.insert(labels.end(), static_cast<std::size_t>(b.sizes[c]), static_cast<int>(c + 1));
  // Gives each array a label even where the sizes don't add up to A: missing ones become 0 and
  // surplus ones are cut off.
  labels.resize(static_cast<std::size_t>(A));
  GeneTestInput in;
  in.classSizes = b.sizes.data();
  in.paired = b.design == "paired" ? 1 : 0;
  in.ngroup = in.paired == 1 ? 1 : static_cast<int>(b.sizes.size());
  in.classLabels = labels.data();
  in.nspot = static_cast<int>(b.genes.size());
  in.arrayCount = A;
  in.logRatios = matrix.data();
  in.survivalAnalysis = b.design == "survival" ? 1 : 0;
  in.survivalTimes = b.times.data();
  in.covariates = covariates.data();
  in.covariateCount = static_cast<int>(b.terms.size());
  in.KScond = KScond;
  in.a = 2.5;
  in.b = 0.8;
  GeneRun r;
  // No p-value is -1, so a gene that was never written fails the comparison with R.
  r.statistic.assign(b.genes.size(), -1);
  r.p.assign(b.genes.size(), -1);
  // The return value counts genes without a finite result, which are given (0, 1); none may occur
  // here.
  EXPECT_EQ(testGenes(in, r.statistic.data(), r.p.data(), threads), 0);
  return r;
}

// The floor keeps an expected 0 from dividing by zero: an exact 0 then gives 0, while any other
// ordinary value gives a huge error and fails.
double relative(double got, double want) { return std::fabs(got - want) / std::max(std::fabs(want), 1e-300); }

TEST(CovariateTests, AgreeWithR) {
  const std::vector<Block> blocks = readBlocks();
  ASSERT_EQ(blocks.size(), 4u);
  for (const Block& b : blocks) {
    SCOPED_TRACE(b.design);
    const bool survival = b.design == "survival";
    for (int KScond : {0, 1}) {
      if (survival && KScond == 1) continue;
      const GeneRun r = run(b, 3, KScond);
      for (std::size_t g = 0; g < b.genes.size(); ++g) {
        SCOPED_TRACE("gene " + std::to_string(g + 1) + " KScond " + std::to_string(KScond));
        // The columns are pairs of statistic and p: KScond 0 reads columns 0 and 1, KScond 1 reads
        // columns 2 and 3.
        const double wantStatistic = b.expected[g][2 * static_cast<std::size_t>(KScond)];
        const double wantP = b.expected[g][2 * static_cast<std::size_t>(KScond) + 1];
        // R agrees to 1e-9 on the linear models and to 4e-8 on the Cox
        // model, whose fits stop on their own rules.
        const double tolerance = survival ? 1e-6 : 1e-8;
        EXPECT_LT(relative(r.statistic[g], wantStatistic), tolerance) << r.statistic[g] << " vs " << wantStatistic;
        EXPECT_LT(relative(r.p[g], wantP), tolerance) << r.p[g] << " vs " << wantP;
      }
    }
  }
}

TEST(CovariateTests, SameForEveryThreadCount) {
  for (const Block& b : readBlocks()) {
    const GeneRun one = run(b, 1), many = run(b, 7);
    // Compared without tolerance: splitting the genes over threads may not change even the last
    // bit.
    EXPECT_EQ(one.statistic, many.statistic) << b.design;
    EXPECT_EQ(one.p, many.p) << b.design;
  }
}

}  // namespace

namespace {

// Values far from zero (log intensities of 1e6 and more) leave the linear
// model's statistics as they are: the fit must not lose them to rounding.
TEST(CovariateTests, ValuesFarFromZeroGiveTheSameStatistics) {
  // A copy of each block, because its genes are shifted in place after the first run.
  for (Block b : readBlocks()) {
    if (b.design == "paired" || b.design == "survival") continue;
    const GeneRun near = run(b, 2);
    // Values of -1e6 or less mark missing data and stay as they are.
    for (auto& gene : b.genes)
      for (double& v : gene)
        if (v > -1e6) v += 3e6;
    const GeneRun far = run(b, 2);
    for (std::size_t g = 0; g < b.genes.size(); ++g) {
      // Near 3e6 doubles lie about 4.7e-10 apart, so the shift itself rounds each value slightly;
      // the tolerance has to leave room for that.
      EXPECT_NEAR(far.statistic[g], near.statistic[g], 1e-6 * std::fabs(near.statistic[g])) << b.design << " gene " << g + 1;
      EXPECT_NEAR(far.p[g], near.p[g], 1e-6 * near.p[g]) << b.design << " gene " << g + 1;
    }
  }
}

}  // namespace
