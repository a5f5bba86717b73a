// Benjamini-Hochberg q-values against R, the escaping of names, numbers as
// the tables write them and the order of tied sets.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "study/results/bh_qvalues.h"
#include "study/report/report_study.h"
#include "study/report/report_tables.h"
#include "study/results/set_order.h"
#include "study/results/number_text.h"
#include "study/report/svg_plots.h"
#include "study/report/text_escaping.h"
#include "test_support.h"

namespace {

// tests/fixtures/bh_qvalues.txt: made by tools/make_bh_fixture.R with
// p.adjust(method = "BH"); p-values with ties, zeros and ones, shuffled.
TEST(BhQValues, EqualRsPAdjustOnTiesZerosAndOnes) {
  std::istringstream in(readWholeFile(testDataPath("fixtures/bh_qvalues.txt")));
  std::vector<double> p, want;
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream fields(line);
    double pv = 0, qv = 0;
    ASSERT_TRUE(fields >> pv >> qv) << line;
    p.push_back(pv);
    want.push_back(qv);
  }
  ASSERT_GT(p.size(), 100u);
  std::vector<double> q(p.size());
  computeBhQValues(p.data(), p.size(), q.data());
  for (std::size_t i = 0; i < p.size(); ++i) {
    const double tolerance = 1e-12 * std::fabs(want[i]);
    EXPECT_NEAR(q[i], want[i], tolerance) << "p = " << p[i];
  }
  // In place gives the same.
  computeBhQValues(p.data(), p.size(), p.data());
  EXPECT_EQ(p, q);
}

TEST(BhQValues, SmallCasesByHand) {
  struct Case {
    std::vector<double> p, q;
  } cases[] = {
      {{}, {}},
      {{0.3}, {0.3}},
      {{0.01, 0.02, 1.0}, {0.03, 0.03, 1.0}},
      {{1, 1, 1}, {1, 1, 1}},
      {{0.04, 0.01, 0.04, 0.04}, {0.04, 0.04, 0.04, 0.04}},
      {{0.0, 0.5}, {0.0, 0.5}},
  };
  for (const Case& c : cases) {
    std::vector<double> q(c.p.size());
    computeBhQValues(c.p.data(), c.p.size(), q.data());
    for (std::size_t i = 0; i < q.size(); ++i) EXPECT_DOUBLE_EQ(q[i], c.q[i]);
  }
}

TEST(TextEscaping, HtmlAndTsv) {
  EXPECT_EQ(htmlEscaped("IL6<b>&\"x\"'"), "IL6&lt;b&gt;&amp;&quot;x&quot;&#39;");
  EXPECT_EQ(htmlEscaped("plain-ID_1.2"), "plain-ID_1.2");
  EXPECT_EQ(tsvField("a\tb\r\nc"), "a b  c");
  EXPECT_EQ(tsvField("no change"), "no change");
}

// A set p-value of 0 never shows as 0 on the page.
TEST(PageNumbers, ProbabilitiesAsShown) {
  struct Case {
    double p;
    const char* set;
    const char* gene;
  } cases[] = {
      {0.0, "0", "0"},               {1e-5, "1e-5", "1e-5"},     {0.00012, "1.2e-4", "1.2e-4"},
      {2.346e-7, "2.35e-7", "2.35e-7"}, {0.0199, "0.0199", "0.0199"}, {1.0, "1", "1"},
      {0.001, "0.001", "0.001"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(pageProbabilityText(c.p), c.set) << c.p;
    EXPECT_EQ(geneProbabilityText(c.p), c.gene) << c.p;
  }
}

// The TSVs' p and q: six significant digits, never a small p turned into 0.
TEST(TableNumbers, SixSignificantDigitsScientificBelow1e4) {
  const std::pair<double, const char*> cases[] = {
      {0.00048200000000000006, "0.000482"}, {0.44358523817844875, "0.443585"}, {5e-05, "5e-05"},
      {1.6646612e-16, "1.66466e-16"},       {0.0001, "0.0001"},                {0.0, "0"},
      {1.0, "1"},                           {std::nan(""), "NA"},              {-3.2913208, "-3.29132"},
  };
  for (const auto& [value, text] : cases) EXPECT_EQ(readableNumberText(value), text) << value;
}

// An exact tail beyond a double (0 or subnormal) is written as its bound and
// enters BH as it; a random-set p of 0 is a count and stays 0.
TEST(TableNumbers, ExactTailsBeyondADoubleAreABound) {
  const struct {
    double p;
    bool exactTail;
    const char* text;
    double forQ;
  } cases[] = {
      {6.98e-314, true, "<1e-307", 1e-307}, {0.0, true, "<1e-307", 1e-307},  {1e-300, true, "1e-300", 1e-300},
      {2.5e-308, true, "<1e-307", 1e-307},  {0.0, false, "0", 0.0},          {0.25, true, "0.25", 0.25},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(setPValueText(c.p, c.exactTail), c.text) << c.p;
    EXPECT_EQ(pForQValues(c.p, c.exactTail), c.forQ) << c.p;
  }
}

// Sets tied at a p-value (0 most often) follow the larger statistic of the
// same kind, then the engine's row.
TEST(SetOrder, TiesGoToTheLargerStatistic) {
  struct Row {
    double pLS, statLS, pKS, statKS;
  } rows[] = {{0, 5.6, 0, 0.75}, {0, 6.9, 5e-5, 0.89}, {1e-5, 7.5, 0, 0.99}, {0, 6.9, 0.2, 0.1}, {0.3, 1.0, 0, 0.75}};
  std::vector<double> pLS, statLS, pKS, statKS;
  for (const Row& r : rows) {
    pLS.push_back(r.pLS);
    statLS.push_back(r.statLS);
    pKS.push_back(r.pKS);
    statKS.push_back(r.statKS);
  }
  std::vector<std::size_t> order;
  rankSetKeys({pLS.data(), nullptr, statLS.data(), pLS.size()}, order);
  EXPECT_EQ(order, (std::vector<std::size_t>{1, 3, 0, 2, 4}));
  rankSetKeys({pKS.data(), nullptr, statKS.data(), pKS.size()}, order);
  EXPECT_EQ(order, (std::vector<std::size_t>{2, 0, 4, 1, 3}));
}

}  // namespace
