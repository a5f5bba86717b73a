// Benjamini-Hochberg q-values against R, and the escaping of names.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "app/report/bh_qvalues.h"
#include "app/report/svg_plots.h"
#include "app/report/text_escaping.h"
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
  // Guards against a fixture that is empty or cut short, which the loop below would pass without
  // comparing much.
  ASSERT_GT(p.size(), 100u);
  std::vector<double> q(p.size());
  computeBhQValues(p.data(), p.size(), q.data());
  for (std::size_t i = 0; i < p.size(); ++i) {
    // The tolerance is relative, so small q-values are held as tightly as large ones and a q of 0
    // must match exactly.
    const double tolerance = 1e-12 * std::fabs(want[i]);
    EXPECT_NEAR(q[i], want[i], tolerance) << "p = " << p[i];
  }
  // In place gives the same.
  computeBhQValues(p.data(), p.size(), p.data());
  // Exact equality holds only if no p-value is overwritten before its last use.
  EXPECT_EQ(p, q);
}

// Each p is multiplied by the count over its rank, then lowered to the smallest such value at or
// above its rank. For 0.01, 0.02 and 1.0 this gives 0.03, 0.03 and 1. Results keep the order of
// the input, as the unsorted case shows.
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
  // Tab, carriage return and newline each become one space, so \r\n leaves two.
  EXPECT_EQ(tsvField("a\tb\r\nc"), "a b  c");
  EXPECT_EQ(tsvField("no change"), "no change");
}

// A set p-value of 0 never shows as 0 on the page.
TEST(PageNumbers, ProbabilitiesAsShown) {
  // The two texts differ only for exactly 0; a tiny nonzero value such as 2.346e-7 is still
  // written out, rounded to three digits.
  struct Case {
    double p;
    const char* set;
    const char* gene;
  } cases[] = {
      {0.0, "< 1e-5", "0"},          {1e-5, "1e-5", "1e-5"},     {0.00012, "1.2e-4", "1.2e-4"},
      {2.346e-7, "2.35e-7", "2.35e-7"}, {0.0199, "0.0199", "0.0199"}, {1.0, "1", "1"},
      {0.001, "0.001", "0.001"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(pageProbabilityText(c.p), c.set) << c.p;
    EXPECT_EQ(geneProbabilityText(c.p), c.gene) << c.p;
  }
}

}  // namespace
