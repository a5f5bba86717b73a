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

TEST(CoxModel, AgreesWithCoxph) {
  std::ifstream in(testDataPath("fixtures/cox_tests.txt"));
  std::string line, word;
  CoxStudy study;
  std::vector<std::vector<double>> genes;
  std::vector<std::string> expected;
  while (std::getline(in, line)) {
    std::istringstream s(line);
    if (line.rfind("times", 0) == 0) {
      s >> word;
      double t;
      while (s >> t) study.times.push_back(t);
    } else if (line.rfind("status", 0) == 0) {
      s >> word;
      int st, censored = 0, events = 0;
      while (s >> st) (st ? events : censored)++;
      study.sizes = {censored, events};
    } else {
      std::vector<double> x;
      while (s >> word && word != "|") x.push_back(std::stod(word));
      genes.push_back(x);
      std::string rest;
      std::getline(s, rest);
      expected.push_back(rest);
    }
  }
  std::vector<double> z, p;
  runCox(study, genes, z, p);
  double worst = 0;
  for (std::size_t g = 0; g < genes.size(); ++g) {
    std::istringstream e(expected[g]);
    std::string first;
    e >> first;
    if (first == "nofit") {
      EXPECT_EQ(p[g], 1.0) << "gene " << g + 1;
      continue;
    }
    const double zr = std::stod(first);
    double pr;
    e >> pr;
    // z uses the information before the last Newton step; the step that
    // passed the convergence test moves it by far less than 1e-6.
    worst = std::max(worst, std::fabs(z[g] - zr) / std::fabs(zr));
    EXPECT_NEAR(z[g], zr, 1e-6 * std::fabs(zr)) << "gene " << g + 1;
    EXPECT_NEAR(p[g], pr, 1e-6 * pr) << "gene " << g + 1;
  }
  RecordProperty("worst_relative_z", std::to_string(worst));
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
      {-1, -2, -3, 40, 30, 30, 10},    // earlier events, larger values: diverges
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
