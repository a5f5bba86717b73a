// The variance model fit.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <random>
#include <sstream>
#include <vector>

#include "genesets/null_sampler.h"
#include "test_support.h"
#include "numeric/minimiser.h"
#include "numeric/numerical_library.h"
#include "variance/variance_model_fit.h"

namespace {

void fixtureCases(std::vector<std::vector<double>>& rows) {
  std::ifstream in(testDataPath("fixtures/rvm_fit.txt"));
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream s(line);
    std::vector<double> v;
    std::string tok;
    while (s >> tok) v.push_back(tok == "case" ? 0 : std::stod(tok));
    rows.push_back(v);
  }
}

// a and b against nlm on the same likelihood, and recovered from data drawn
// from the model. The fit sees the variances as a two-class design would
// give them, so the per-gene variances are fed through a one-gene-per-column
// matrix whose pooled variance is the fixture's s2.
TEST(VarianceModelFit, AgreesWithAnIndependentMaximisation) {
  std::vector<std::vector<double>> rows;
  fixtureCases(rows);
  ASSERT_EQ(rows.size(), 9u);
  for (std::size_t c = 0; c < rows.size(); c += 3) {
    const double trueA = rows[c][2], trueB = rows[c][3];
    const double Ra = rows[c][4], Rb = rows[c][5], Rks = rows[c][6];
    const std::vector<double>& s2 = rows[c + 1];
    const std::vector<double>& d = rows[c + 2];
    VarianceSample sample{s2.data(), d.data(), static_cast<std::int64_t>(s2.size()), 4};
    const double start[2] = {1, 1}, scale[2] = {1, 1};
    int iparam[4] = {0};
    double rparam[6];
    double X[2], F;
    const MinimiserStop stop = DUMINF([&](int, const double* x, double& f) { f = varianceModelObjective(sample, x); },
                                      2, start, scale, 1.0, iparam, rparam, X, F);
    EXPECT_NE(stop, MinimiserStop::limitReached);
    EXPECT_NEAR(X[0], Ra, 1e-4 * Ra);
    EXPECT_NEAR(X[1], Rb, 1e-4 * Rb);
    // Within sampling error of the truth (3000 genes).
    EXPECT_NEAR(X[0], trueA, 0.25 * trueA);
    EXPECT_NEAR(X[1], trueB, 0.25 * trueB);
    (void)Rks;
  }
}

// The whole fit on a paired matrix: per-gene variances with their rules,
// start values, minimisation and KSstat, against the same likelihood
// maximised by nlm on variances computed by R's var().
TEST(VarianceModelFit, PairedStudyFitAndKsStatistic) {
  std::vector<std::vector<double>> rows;
  fixtureCases(rows);
  const std::vector<double>& s2 = rows[1];
  const double Ra = rows[0][4], Rb = rows[0][5], Rks = rows[0][6];
  // Nine differences per gene with sample variance exactly s2: mean zero,
  // values +-c on 8 pairs and 0 on one gives var = 8c^2 / 8 = c^2.
  const int pairs = 9;
  std::vector<double> matrix;
  for (double v : s2) {
    const double c = std::sqrt(v);
    for (int j = 0; j < 8; ++j) matrix.push_back(j % 2 ? c : -c);
    matrix.push_back(0.0);
  }
  int sizes[2] = {pairs, pairs};
  std::vector<int> labels(pairs, 1);
  VarianceModelFit fit;
  fitVarianceModel(sizes, 1, labels.data(), pairs, static_cast<int>(s2.size()), matrix.data(), fit, 3);
  ASSERT_EQ(fit.fitFailed, 0);
  EXPECT_NEAR(fit.a, Ra, 1e-4 * Ra);
  EXPECT_NEAR(fit.b, Rb, 1e-4 * Rb);
  EXPECT_NEAR(fit.KSstat, Rks, 1e-6);
  VarianceModelFit again;
  fitVarianceModel(sizes, 1, labels.data(), pairs, static_cast<int>(s2.size()), matrix.data(), again, 1);
  EXPECT_EQ(again.a, fit.a);  // the same for every thread count
  EXPECT_EQ(again.KSstat, fit.KSstat);
}

// The per-gene variances of values far from zero are those of the same
// values near zero, for the two-class and the paired rules alike. Each
// column is shifted and shifted back (exact) for the reference, so only the
// shift separates the two.
TEST(VarianceModelFit, GeneVariancesDoNotMoveWithAnOffset) {
  std::mt19937_64 random(7);
  std::normal_distribution<double> spread(0.0, 1e-3);
  const int genes = 50, A = 10;
  std::vector<double> near(static_cast<std::size_t>(genes * A)), far(near.size());
  int twoSizes[2] = {4, 6}, pairSizes[2] = {A, A};
  std::vector<int> labels = {1, 1, 1, 1, 2, 2, 2, 2, 2, 2};
  for (double by : {0.0, 1e3, 1e5}) {
    SCOPED_TRACE("offset " + std::to_string(by));
    for (std::size_t i = 0; i < near.size(); ++i) {
      far[i] = spread(random) + by;
      near[i] = far[i] - by;
    }
    for (int ngroup : {2, 1}) {
      int* sizes = ngroup == 2 ? twoSizes : pairSizes;
      std::vector<double> s2Near(genes), dNear(genes), s2Far(genes), dFar(genes);
      computeGeneVariances(sizes, ngroup, labels.data(), A, genes, near.data(), s2Near.data(),
                           dNear.data());
      computeGeneVariances(sizes, ngroup, labels.data(), A, genes, far.data(), s2Far.data(),
                           dFar.data());
      for (int g = 0; g < genes; ++g) {
        ASSERT_GT(dNear[g], 0) << "gene " << g + 1;
        EXPECT_EQ(dFar[g], dNear[g]);
        EXPECT_NEAR(s2Far[g], s2Near[g], 1e-9 * s2Near[g]) << "ngroup " << ngroup << " gene " << g + 1;
      }
    }
  }
}

TEST(VarianceModelFit, EdgeCases) {
  // No usable gene: a = b = 1, KSstat 0, success.
  int sizes[2] = {1, 3};
  std::vector<int> labels = {1, 2, 2, 2};
  std::vector<double> matrix = {1, 2, 3, 4, 5, 6, 7, 8};
  VarianceModelFit fit;
  fitVarianceModel(sizes, 2, labels.data(), 4, 2, matrix.data(), fit);
  EXPECT_EQ(fit.fitFailed, 0);
  EXPECT_EQ(fit.a, 1.0);
  EXPECT_EQ(fit.b, 1.0);
  EXPECT_EQ(fit.KSstat, 0.0);

  // Variances by design: the exact comparisons and missing-value rules.
  double s2[3], d[3];
  int three[3] = {2, 2, 2};
  std::vector<int> lab3 = {1, 1, 2, 2, 3, 3};
  std::vector<double> m3 = {1, 2, 3, 5, 0, 1,  1, -1e6, 3, 5, 0, 1,  1, 1, 2, 2, 3, 3};
  computeGeneVariances(three, 3, lab3.data(), 6, 3, m3.data(), s2, d);
  EXPECT_DOUBLE_EQ(s2[0], (0.5 + 2 + 0.5) / 3);
  EXPECT_EQ(d[0], 3);
  EXPECT_EQ(d[1], 0);  // -1e6 is missing: class 1 has one value
  EXPECT_EQ(d[2], 0);  // zero within-class variance
  int pairs[1] = {3};
  std::vector<double> mp = {1e7, 2, 4,  -1e6, 2, 4};
  computeGeneVariances(pairs, 1, lab3.data(), 3, 2, mp.data(), s2, d);
  EXPECT_EQ(d[0], 1);  // 1e7 is missing in the paired design
  EXPECT_EQ(d[1], 2);  // -1e6 is present there

  // A density that underflows to exactly 0 costs 52 ln 2.
  const double huge[1] = {1e300}, ten[1] = {10};
  VarianceSample sample{huge, ten, 1, 1};
  const double X[2] = {2, 2};
  EXPECT_NEAR(varianceModelObjective(sample, X), 36.04365338911715 - std::log(4.0), 1e-12);
  EXPECT_NEAR(fDensity(1.0, 2, 2), 0.25, 1e-12);
}

}  // namespace
