// The Cox model per gene against R's coxph(ties = "efron"), from
// tests/fixtures/cox_tests.txt made by tools/make_golden.R.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "genetests/gene_tests.h"
#include "genetests/survival_model.h"
#include "test_support.h"

namespace {

struct CoxStudy {
  std::vector<double> times;
  std::vector<int> sizes;
  int singleClassEvent = 0;
};

void runCox(const CoxStudy& s, const std::vector<std::vector<double>>& genes, std::vector<double>& z,
            std::vector<double>& p) {
  std::vector<double> matrix;
  for (const auto& g : genes) matrix.insert(matrix.end(), g.begin(), g.end());
  GeneTestInput in;
  in.classSizes = s.sizes.data();
  in.ngroup = static_cast<int>(s.sizes.size());
  in.nspot = static_cast<int>(genes.size());
  in.arrayCount = static_cast<int>(s.times.size());
  in.logRatios = matrix.data();
  in.survivalTimes = s.times.data();
  in.survivalAnalysis = 1;
  in.singleClassEvent = s.singleClassEvent;
  std::vector<int> labels(s.times.size(), 1);
  in.classLabels = labels.data();
  z.assign(genes.size(), -1);
  p.assign(genes.size(), -1);
  testGenes(in, z.data(), p.data(), 3);
}

// A fixture: the study's times and status, one gene per line with R's z and
// p, or none where coxph did not converge.
struct CoxFixture {
  CoxStudy study;
  std::vector<std::vector<double>> genes;
  std::vector<bool> fitted;
  std::vector<double> z, p;
  std::vector<double> information;  // at coxph's maximum, where the fixture gives it
};

CoxFixture readCoxFixture(const std::string& name) {
  std::ifstream in(testDataPath("fixtures/" + name));
  std::string line, word;
  CoxFixture f;
  while (std::getline(in, line)) {
    std::istringstream s(line);
    if (line.rfind("times", 0) == 0) {
      s >> word;
      double t;
      while (s >> t) f.study.times.push_back(t);
    } else if (line.rfind("status", 0) == 0) {
      s >> word;
      int st, censored = 0, events = 0;
      while (s >> st) (st ? events : censored)++;
      f.study.sizes = {censored, events};
    } else {
      std::vector<double> x;
      while (s >> word && word != "|") x.push_back(std::stod(word));
      f.genes.push_back(x);
      s >> word;
      f.fitted.push_back(word != "nofit");
      f.z.push_back(f.fitted.back() ? std::stod(word) : 0.0);
      double p = 1.0, information = 0.0;
      if (f.fitted.back()) s >> p >> information;
      f.p.push_back(p);
      f.information.push_back(information);
    }
  }
  return f;
}

// z uses the information before the last Newton step; the step that passed
// the convergence test moves it by far less than 1e-6.
void expectCoxph(const CoxFixture& f, const std::vector<double>& z, const std::vector<double>& p,
                 const std::string& what) {
  for (std::size_t g = 0; g < f.genes.size(); ++g) {
    if (!f.fitted[g]) {
      EXPECT_EQ(p[g], 1.0) << what << " gene " << g + 1;
      continue;
    }
    EXPECT_NEAR(z[g], f.z[g], 1e-6 * std::fabs(f.z[g])) << what << " gene " << g + 1;
    EXPECT_NEAR(p[g], f.p[g], 1e-6 * f.p[g]) << what << " gene " << g + 1;
  }
}

std::vector<std::vector<double>> shifted(std::vector<std::vector<double>> genes, double shift) {
  for (auto& g : genes)
    for (double& v : g)
      if (v > -1e6) v += shift;
  return genes;
}

TEST(CoxModel, AgreesWithCoxph) {
  const CoxFixture f = readCoxFixture("cox_tests.txt");
  std::vector<double> z, p;
  runCox(f.study, f.genes, z, p);
  expectCoxph(f, z, p, "cox_tests");
}

// The partial likelihood does not change when a gene is shifted, so neither
// may z and p: uncentred, +3 turned a z of 5.8 into p = 1 and -5 moved it.
TEST(CoxModel, ShiftedGenesGiveTheSameFit) {
  const CoxFixture f = readCoxFixture("cox_tests.txt");
  std::vector<double> z0, p0;
  runCox(f.study, f.genes, z0, p0);
  for (double shift : {-5.0, -2.0, 0.0, 2.0, 3.0, 5.0, 100.0}) {
    SCOPED_TRACE("shift " + std::to_string(shift));
    std::vector<double> z, p;
    runCox(f.study, shifted(f.genes, shift), z, p);
    for (std::size_t g = 0; g < f.genes.size(); ++g) {
      EXPECT_NEAR(z[g], z0[g], 1e-9 * std::fabs(z0[g])) << "gene " << g + 1;
      EXPECT_NEAR(p[g], p0[g], 1e-9 * p0[g]) << "gene " << g + 1;
    }
    expectCoxph(f, z, p, "shifted");
  }
}

// Log2 intensities between 4 and 14 with a small spread, as real studies
// give them: every gene is fitted and agrees with coxph.
TEST(CoxModel, LogIntensityGenesAgreeWithCoxph) {
  const CoxFixture f = readCoxFixture("cox_log2.txt");
  ASSERT_EQ(f.genes.size(), 60u);
  std::vector<double> z, p;
  runCox(f.study, f.genes, z, p);
  int strongAtOne = 0;
  double worst = 0;
  for (std::size_t g = 0; g < f.genes.size(); ++g) {
    ASSERT_TRUE(f.fitted[g]);
    if (f.p[g] < 0.5 && p[g] == 1.0) ++strongAtOne;
    // The stop rule |U| sqrt(I) <= 0.001 does not scale with the covariate:
    // it leaves beta up to 0.001 / I^1.5 from the maximum, so z up to
    // 0.001 / I, which for a spread of 0.05 (I near 0.06) is far more than
    // coxph's own stop leaves.
    EXPECT_NEAR(z[g], f.z[g], 1e-3 / f.information[g] + 1e-6 * std::fabs(f.z[g])) << "gene " << g + 1;
    worst = std::max(worst, std::fabs(z[g] - f.z[g]));
  }
  EXPECT_EQ(strongAtOne, 0);
  RecordProperty("worst_z_difference", std::to_string(worst));
}

TEST(CoxModel, EdgeCases) {
  const double M = -9999999;
  // Three censored arrays, four events, two of them tied at time 5.
  CoxStudy s{{4, 5, 9, 2, 5, 5, 8}, {3, 4}};
  const std::vector<std::vector<double>> genes = {
      {0, 0, 0, 0, 0, 0, 0},           // all zero: I = 0 at the first step
      {1, 2, 3, M, M, M, 0.5},         // one present event value
      {1, 2, 3, M, M, 0.2, 0.5},       // two present event values: fitted
      {0.3, -1, 2, 1.5, 0.2, -0.7, 1}, // ties with different covariates
      {0.3, -1, 2, 1.5, -0.7, 0.2, 1}, // the same with the tied events swapped
      {0, 0, 0, 100, 1, 1, 1},         // earlier events, larger values, one far out: beta X > 30
  };
  std::vector<double> z, p;
  runCox(s, genes, z, p);
  EXPECT_EQ(z[0], 0);
  EXPECT_EQ(p[0], 1);
  EXPECT_EQ(p[1], 1);
  EXPECT_LT(p[2], 1);
  EXPECT_NE(z[3], 0);
  EXPECT_NEAR(z[3], z[4], 1e-13 * std::fabs(z[3]));  // the same up to summation order
  EXPECT_EQ(p[5], 1);

  CoxStudy censoredOnly{{1, 2, 3}, {3}, 0};
  runCox(censoredOnly, {{1, 2, 3}}, z, p);
  EXPECT_EQ(p[0], 1);
  CoxStudy undefined{{1, 2, 3}, {3}, 2};
  runCox(undefined, {{1, 2, 3}}, z, p);
  EXPECT_EQ(p[0], 1);
  CoxStudy allEvents{{1, 2, 3, 4}, {4}, 1};
  runCox(allEvents, {{0.1, 0.5, 0.2, 0.9}}, z, p);
  EXPECT_LT(p[0], 1);
}

TEST(CoxModel, TiedEventTimes) {
  const double T[] = {1, 2, 2, 2, 3, 4, 4, 4};
  const int D[] = {1, 1, 1, 0, 1, 1, 1, 1};
  double R[8];
  ASSERT_EQ(findTiedEventTimes(T, D, 8, R), 2);
  EXPECT_EQ(R[0], 2);
  EXPECT_EQ(R[1], 4);
  // Efron: each tie set takes the mean of its events.
  double S0[] = {1, 2, 4, 8, 16, 32, 64, 128}, S1[8], S2[8];
  for (int i = 0; i < 8; ++i) S1[i] = S2[i] = S0[i];
  averageTiedEvents(S0, S1, S2, T, D, 8, R, 2);
  EXPECT_EQ(S0[1], 3);
  EXPECT_EQ(S0[2], 3);
  EXPECT_EQ(S0[3], 8);  // the censored array is not in the tie set
  EXPECT_EQ(S0[5], 224.0 / 3);
}

}  // namespace
