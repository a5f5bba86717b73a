// Per-gene tests against R (t.test var.equal, anova of lm, paired t.test),
// from tests/fixtures/class_tests.txt made by tools/make_golden.R.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "genetests/gene_tests.h"
#include "numeric/beta_gamma_functions.h"
#include "test_support.h"

namespace {

// Genes whose test gave no finite number in the last run().
int notFinite = 0;

struct Block {
  std::string design;
  std::vector<int> sizes;
  std::vector<std::vector<double>> genes;
  std::vector<double> statistic, p;
};

std::vector<Block> readBlocks() {
  std::ifstream in(testDataPath("fixtures/class_tests.txt"));
  std::vector<Block> blocks;
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream s(line);
    if (line.rfind("design", 0) == 0) {
      Block b;
      std::string word;
      s >> word >> b.design;
      int v;
      while (s >> v) b.sizes.push_back(v);
      blocks.push_back(b);
      continue;
    }
    std::vector<double> values;
    std::string tok;
    while (s >> tok && tok != "|") values.push_back(std::stod(tok));
    double t, p;
    s >> t >> p;
    blocks.back().genes.push_back(values);
    blocks.back().statistic.push_back(t);
    blocks.back().p.push_back(p);
  }
  return blocks;
}

void run(const Block& b, const std::vector<std::vector<double>>& genes, std::vector<double>& stat,
         std::vector<double>& p, int KScond = 0, double a = 1, double bb = 1) {
  const int A = static_cast<int>(genes[0].size());
  std::vector<double> matrix;
  for (const auto& g : genes) matrix.insert(matrix.end(), g.begin(), g.end());
  std::vector<int> labels;
  for (std::size_t c = 0; c < b.sizes.size(); ++c) labels.insert(labels.end(), static_cast<std::size_t>(b.sizes[c]), static_cast<int>(c + 1));
  GeneTestInput in;
  in.classSizes = b.sizes.data();
  in.ngroup = b.design == "paired" ? 1 : static_cast<int>(b.sizes.size());
  in.paired = b.design == "paired" ? 1 : 0;
  in.classLabels = labels.data();
  in.nspot = static_cast<int>(genes.size());
  in.arrayCount = A;
  in.logRatios = matrix.data();
  in.KScond = KScond;
  in.a = a;
  in.b = bb;
  stat.assign(genes.size(), -1);
  p.assign(genes.size(), -1);
  notFinite = testGenes(in, stat.data(), p.data(), 2);
}

TEST(ClassTests, AgreeWithR) {
  const std::vector<Block> blocks = readBlocks();
  ASSERT_EQ(blocks.size(), 3u);
  for (const Block& b : blocks) {
    std::vector<double> stat, p;
    run(b, b.genes, stat, p);
    double worst = 0;
    std::size_t worstRow = 0;
    for (std::size_t g = 0; g < b.genes.size(); ++g) {
      EXPECT_NEAR(stat[g], b.statistic[g], 1e-9 * std::fabs(b.statistic[g])) << b.design << " gene " << g + 1;
      if (b.p[g] < 1e-12) {
        EXPECT_LT(p[g], 1e-11);
        continue;
      }
      const double rel = std::fabs(p[g] - b.p[g]) / b.p[g];
      if (rel > worst) {
        worst = rel;
        worstRow = g;
      }
    }
    EXPECT_LT(worst, 1e-9) << b.design << ": worst gene " << worstRow + 1 << " p " << p[worstRow]
                           << " vs R " << b.p[worstRow];
  }
}

// Adds `by` to every present value; `back` then subtracts it again, which
// is exact, so the two differ by the shift alone and not by the rounding of
// the shifted values.
std::vector<std::vector<double>> offset(std::vector<std::vector<double>> genes, double by,
                                        bool paired, bool back) {
  for (auto& g : genes)
    for (double& v : g)
      if (paired ? std::fabs(v) < 1e7 : v > -1e6) {
        v += by;
        if (back) v -= by;
      }
  return genes;
}

// Values far from zero keep their variances: the class tests do not move
// when every value is shifted, and the paired test keeps its standard
// error (mean / t) when every difference is. With the sum of squares less
// the squared sum over m, 1e5 turned a t of -2.9 into -1e7 with p = 0.
TEST(ClassTests, OffsetsLeaveTheVariancesAlone) {
  const std::vector<Block> blocks = readBlocks();
  for (const Block& b : blocks) {
    const bool paired = b.design == "paired";
    for (double by : {0.0, 1e3, 1e5}) {
      SCOPED_TRACE(b.design + " offset " + std::to_string(by));
      const auto near = offset(b.genes, by, paired, true);
      std::vector<double> stat0, p0, stat, p;
      run(b, near, stat0, p0);
      run(b, offset(b.genes, by, paired, false), stat, p);
      for (std::size_t g = 0; g < b.genes.size(); ++g) {
        if (paired) {
          double sum = 0;
          int n = 0;
          for (double v : near[g])
            if (std::fabs(v) < 1e7) {
              sum += v;
              ++n;
            }
          const double mean = sum / n;
          const double se0 = mean / stat0[g], se = (mean + by) / stat[g];
          EXPECT_NEAR(se, se0, 1e-9 * std::fabs(se0)) << "gene " << g + 1;
          continue;
        }
        EXPECT_NEAR(stat[g], stat0[g], 1e-9 * std::fabs(stat0[g])) << "gene " << g + 1;
        EXPECT_NEAR(p[g], p0[g], 1e-9 * p0[g]) << "gene " << g + 1;
      }
    }
  }
}

// The fixed results of degenerate genes, and df + 2a with the variance model.
TEST(ClassTests, DegenerateGenesAndTheVarianceModel) {
  Block two{"twoclass", {2, 3}, {}, {}, {}};
  const double M = -9999999;
  const std::vector<std::vector<double>> genes = {
      {M, M, 1, 2, 3},           // class 1 all missing
      {1, M, 2, M, M},           // one value each
      {4, 4, 4, 4, 4},           // constant
      {5, 5, 1, 1, 1},           // constant classes, class 1 larger
      {1, 1, 5, 5, 5},           // constant classes, class 2 larger
      {1, M, 2, 3, 2.5},         // one value in class 1: df = 2
  };
  std::vector<double> stat, p;
  run(two, genes, stat, p);
  EXPECT_EQ(stat[0], 0);
  EXPECT_EQ(p[0], 1);
  EXPECT_EQ(p[1], 1);
  EXPECT_EQ(stat[2], 0);
  EXPECT_EQ(p[2], 1);
  EXPECT_EQ(stat[3], 1e7);
  EXPECT_EQ(p[3], 0);
  EXPECT_EQ(stat[4], -1e7);
  EXPECT_EQ(p[4], 0);
  EXPECT_GT(p[5], 0);
  EXPECT_LT(p[5], 1);

  // Constant gene with the model on: t = 0, p = 1 through the normal path.
  run(two, genes, stat, p, 1, 3.0, 0.5);
  EXPECT_EQ(stat[2], 0);
  EXPECT_EQ(p[2], 1);
  // df + 2a: gene 6 has df = 2; with a = 3 the p-value is that of 8 df.
  const double s2 = 0.25;  // pooled: class 2 values 2, 3, 2.5
  const double V = (s2 + 2.0 / (2 * 0.5)) * (1.0 + 1.0 / 3) / (1 + 2 * 3.0 / 2);
  const double t = (1 - 2.5) / std::sqrt(V);
  EXPECT_NEAR(stat[5], t, 1e-12);
  EXPECT_NEAR(p[5], studentTwoSidedP(t, 8.0), 1e-14);
  EXPECT_GT(std::fabs(p[5] - studentTwoSidedP(t, 2.0)), 1e-3);

  Block three{"multiclass", {1, 1, 2}, {}, {}, {}};
  run(three, {{1, 2, 3, 5}, {1, M, M, 2}, {1, 2, M, 4}}, stat, p);
  EXPECT_GT(stat[0], 0);  // counts 1, 1, 2: df1 = 2, df2 = 1
  EXPECT_EQ(p[1], 1);     // two classes without data
  EXPECT_EQ(p[2], 1);     // one value per class

  Block paired{"paired", {3, 3}, {}, {}, {}};
  run(paired, {{1, -1e8, -1e8}, {0.5, 0.5, 0.5}, {1, 2, 4}}, stat, p);
  EXPECT_EQ(p[0], 1);
  EXPECT_EQ(stat[1], 1e7);
  EXPECT_LT(p[2], 1);
}

// Values far beyond any the reader takes overflow the sums; such a gene is
// given (0, 1) and counted, and its neighbours keep their results.
TEST(ClassTests, NotFiniteResultsBecomeZeroAndOne) {
  std::vector<double> stat, p;
  Block two{"twoclass", {2, 3}, {}, {}, {}};
  run(two, {{1, 2, 3, 4, 5}, {1e308, 1e308, 1, 2, 3}, {1e200, 1e200, 1e200, 1e200, 3e200}}, stat, p);
  EXPECT_EQ(notFinite, 2);
  EXPECT_LT(p[0], 1);
  for (int g : {1, 2}) {
    EXPECT_EQ(stat[g], 0) << g;
    EXPECT_EQ(p[g], 1) << g;
  }
  Block three{"multiclass", {2, 2, 2}, {}, {}, {}};
  run(three, {{1e308, 1e308, 1, 2, 3, 4}}, stat, p);
  EXPECT_EQ(notFinite, 1);
  EXPECT_EQ(stat[0], 0);
  EXPECT_EQ(p[0], 1);
}

TEST(SpecialFunctions, KnownValues) {
  EXPECT_EQ(betaii(2.5, 0.5, 0.0), 0.0);
  EXPECT_EQ(betaii(2.5, 0.5, 1.0), 1.0);
  EXPECT_NEAR(studentTwoSidedP(1.0, 1.0), 0.5, 1e-12);  // ln Gamma is good to about 1e-13
  EXPECT_EQ(studentTwoSidedP(0.0, 7.0), 1.0);
  EXPECT_NEAR(logGamma(1.0), 0.0, 1e-15);
  EXPECT_NEAR(logGamma(2.0), 0.0, 1e-15);
  EXPECT_NEAR(logGamma(0.5), std::log(std::sqrt(M_PI)), 1e-13);
  EXPECT_NEAR(logGamma(10.0), std::log(362880.0), 1e-12);
  // The symmetry branch: I_x(a, b) = 1 - I_{1-x}(b, a).
  EXPECT_NEAR(betaii(3.0, 2.0, 0.9), 1.0 - betaii(2.0, 3.0, 0.1), 1e-15);
  EXPECT_NEAR(betaii(3.0, 2.0, 0.9), 0.9477, 1e-12);  // 4x^3 - 3x^4 at 0.9
}

// The incomplete beta function's two rare conditions come back to the
// caller, which reports them; nothing is printed and nothing waits.
TEST(SpecialFunctions, RareConditionsAreReturned) {
  const struct {
    double a, b, x;
    unsigned conditions;
  } cases[] = {
      {2.5, 0.5, 0.3, 0u},
      {3.0, 2.0, 0.9, 0u},
      {2.0, 3.0, 1.5, kBetaArgumentOutside},
      {2.0, 3.0, -0.5, kBetaArgumentOutside},
      {1e9, 1e9, 0.5, kBetaFractionUnconverged},
  };
  for (const auto& c : cases) {
    unsigned conditions = 0;
    betaii(c.a, c.b, c.x, &conditions);
    EXPECT_EQ(c.conditions == 0 ? conditions : conditions & c.conditions, c.conditions)
        << c.a << " " << c.b << " " << c.x;
  }
}

}  // namespace
