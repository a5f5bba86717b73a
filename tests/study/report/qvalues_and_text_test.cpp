// Benjamini-Hochberg q-values against R, the escaping of names, numbers as
// the tables and the page write them (against the C library's printf), the
// gene table on any number of threads and the order of tied sets.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <limits>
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

std::string joined(std::string first, const std::string& second) {
  first += second;
  return first;
}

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

// The report's own formatting writes what printf writes, digit for digit:
// halfway cases of the decimal text, exact binary ties, the ends of the
// double range, signed zeros, NaN and the infinities.
TEST(PrintfDigits, EveryPrecisionTheReportUsesAsPrintfWritesIt) {
  const double inf = std::numeric_limits<double>::infinity(), nan = std::numeric_limits<double>::quiet_NaN();
  const double values[] = {0.0,     -0.0,    0.05,     0.15,   0.25,      -0.35,       2.5,       0.125,
                           1e-4,    9.9995e-5, 0.0001, 123456.5, 9.9999999995, 1.0000000005e10, 4.9e-324,
                           2.2250738585072014e-308, 1.7976931348623157e308, -3.2913208, 1e21, 1e22,
                           0.44358523817844875, 6.98e-314, inf, -inf, nan, -nan};
  const struct {
    void (*append)(std::string&, double, int);
    const char* format;
    int precision;
  } forms[] = {{appendFixedDigits, "%.*f", 1},         {appendFixedDigits, "%.*f", 3},
               {appendFixedDigits, "%.*f", 8},         {appendSignificantDigits, "%.*g", 3},
               {appendSignificantDigits, "%.*g", 6},   {appendSignificantDigits, "%.*g", 10},
               {appendScientificDigits, "%.*e", 2},    {appendFixedDigits, "%.*f", 0}};
  for (const auto& form : forms)
    for (const double v : values) {
      char want[512];
      std::snprintf(want, sizeof want, form.format, form.precision, v);
      std::string got = "x";  // appended to, never replaced
      form.append(got, v, form.precision);
      EXPECT_EQ(got, joined("x", want)) << form.format << " " << form.precision << " of " << v;
    }
}

// A coordinate: one decimal, ".0" and the sign of a zero left out.
TEST(PageNumbers, CoordinatesAsDrawn) {
  const std::pair<double, const char*> cases[] = {{0.0, "0"},   {-0.04, "0"},  {-0.05, "-0.1"}, {2.0, "2"},
                                                  {12.96, "13"}, {0.25, "0.2"}, {-7.5, "-7.5"},  {480, "480"}};
  for (const auto& [value, text] : cases) {
    EXPECT_EQ(svgNumber(value), text) << value;
    std::string appended = "M";
    appendSvgNumber(appended, value);
    EXPECT_EQ(appended, joined("M", text)) << value;
  }
}

// genes.tsv made in blocks of rows on several threads is the text of one:
// rows on both sides of each block's end, a gene without a p-value, a left-out
// gene without a number and a name with a tab.
TEST(GeneTable, SameTextOnAnyNumberOfThreads) {
  GeneTable genes;
  const std::size_t G = 2600;
  genes.meanNames = {"mean_a", "mean_b"};
  genes.means.assign(2, {});
  for (std::size_t g = 0; g < G; ++g) {
    genes.number.push_back(g + 1 == G ? 0 : static_cast<int>(g + 1));
    genes.identifier.push_back(g == 1500 ? "ID\t1501" : joined("G", std::to_string(g + 1)));
    const double t = std::sin(static_cast<double>(g)) * 4;
    genes.statistic.push_back(t);
    genes.p.push_back(g == 700 ? std::nan("") : std::exp(-t * t));
    genes.q.push_back(std::min(1.0, 2 * std::exp(-t * t)));
    genes.means[0].push_back(t / 3);
    genes.means[1].push_back(g == 9 ? std::nan("") : 1.0 / 3 + static_cast<double>(g));
    genes.filtered.push_back(g + 1 == G ? "low counts" : "");
  }
  const std::string one = geneTableText(genes, 1);
  for (const int threads : {2, 3, 8}) EXPECT_EQ(geneTableText(genes, threads), one) << threads << " threads";
  const std::vector<std::string> lines = splitLines(one);
  ASSERT_EQ(lines.size(), G + 1);
  EXPECT_EQ(lines[0], "number\tidentifier\tstatistic\tp\tq\tmean_a\tmean_b\tfiltered");
  for (const std::size_t g : {std::size_t{1022}, std::size_t{1023}, std::size_t{1024}, std::size_t{2047}, std::size_t{2048}})
    EXPECT_EQ(lines[g + 1].substr(0, lines[g + 1].find('\t', lines[g + 1].find('\t') + 1)),
              joined(std::to_string(g + 1), joined("\tG", std::to_string(g + 1))));
  EXPECT_EQ(lines[701].substr(0, 18), "701\tG701\tNA\tNA\tNA\t");
  EXPECT_EQ(lines[1501].substr(0, 13), "1501\tID 1501\t");
  EXPECT_EQ(lines[10].substr(lines[10].size() - 4), "\tNA\t");
  EXPECT_EQ(lines[G].substr(0, 6), "\tG2600");
  EXPECT_EQ(lines[G].substr(lines[G].size() - 11), "\tlow counts");
}

// results.tsv made in blocks of rows on several threads is the text of one,
// for each kind of study's columns.
TEST(SetTable, SameTextOnAnyNumberOfThreads) {
  const struct {
    bool hasSign, hasClasses, hasRandomSets;
    const char* meanDifferenceName;
    std::size_t columns;
  } kinds[] = {{true, false, false, "mean_difference_a_minus_b", 23}, {false, true, false, "", 23},
               {true, false, true, "", 26}};
  for (const auto& kind : kinds) {
    SetTable sets;
    sets.hasSign = kind.hasSign;
    sets.hasClasses = kind.hasClasses;
    sets.hasRandomSets = kind.hasRandomSets;
    sets.meanDifferenceName = kind.meanDifferenceName;
    const std::size_t N = 150;
    for (std::size_t r = 0; r < N; ++r) {
      const double x = std::cos(static_cast<double>(r)), p = std::exp(-static_cast<double>(r) / 7);
      for (std::vector<int>* column : {&sets.rank, &sets.number, &sets.size, &sets.leadingCount, &sets.up, &sets.down})
        column->push_back(static_cast<int>(r + 1));
      sets.name.push_back(joined("SET", std::to_string(r + 1)));
      sets.source.push_back(r == 70 ? "a\tb" : "file.gmt");
      sets.description.push_back("");
      for (std::vector<double>* column : {&sets.statLS, &sets.statKS, &sets.meanStatistic, &sets.meanDifference,
                                          &sets.classSpread})
        column->push_back(x);
      for (std::vector<double>* column : {&sets.pLS, &sets.qLS, &sets.pKS, &sets.qKS, &sets.pLSExact, &sets.pKSExact,
                                          &sets.pLSRandomSets, &sets.qLSRandomSets, &sets.pKSRandomSets,
                                          &sets.qKSRandomSets})
        column->push_back(r == 140 ? 0.0 : p);
      sets.direction.push_back(x > 0 ? "up" : "down");
      sets.leadingGenes.push_back({"G1", joined("G", std::to_string(r))});
      sets.leadingUp.push_back({"G1"});
      sets.leadingDown.push_back({});
    }
    const std::string one = resultsTableText(sets, 1);
    for (const int threads : {2, 5}) EXPECT_EQ(resultsTableText(sets, threads), one) << threads << " threads";
    const std::vector<std::string> lines = splitLines(one);
    ASSERT_EQ(lines.size(), N + 1);
    for (const std::string& line : lines)
      EXPECT_EQ(static_cast<std::size_t>(std::count(line.begin(), line.end(), '\t')) + 1, kind.columns) << line;
    EXPECT_EQ(lines[71].substr(0, 19), "71\t71\tSET71\ta b\t\t71");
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
