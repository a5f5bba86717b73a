/*
 * Pins, character by character, the fixed-width text of the result files. The first tests cover
 * single numbers and free-form lines, and the last covers the p-value list, the variance model
 * line and the gene set table built in the same layout.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "engine/output_format.h"
#include "engine/result_writers.h"

namespace {

struct FixedCase {
  double value;
  int width, decimals;
  const char* expected;
};

TEST(FixedLayout, FixedFieldsRoundPadAndOverflow) {
  // A value is right-aligned in its width, and one that cannot fit becomes a row of asterisks.
  // With 8 decimals, -0.5 needs 11 characters; at width 10 the zero before the point is dropped to
  // make it fit, and at width 9 nothing fits.
  const FixedCase cases[] = {
      {1.0, 20, 10, "        1.0000000000"},
      {0.0, 20, 10, "        0.0000000000"},
      {4e-11, 20, 10, "        0.0000000000"},
      {6e-11, 20, 10, "        0.0000000001"},
      {0.123456789012, 20, 10, "        0.1234567890"},
      {1000.0, 15, 6, "    1000.000000"},
      {0.5, 10, 8, "0.50000000"},
      {-0.5, 10, 8, "-.50000000"},
      {-0.5, 9, 8, "*********"},
      {12345.0, 6, 2, "******"},
      {-2.25, 8, 3, "  -2.250"},
      {std::nan(""), 15, 8, "            NaN"},
      // printf's rounding of exact binary ties (to even), a signed zero, a
      // number too wide and an infinity.
      {0.125, 10, 2, "      0.12"},
      {0.375, 6, 2, "  0.38"},
      {2.5, 5, 0, "    2"},
      {-0.0, 6, 1, "  -0.0"},
      {1e300, 20, 2, "********************"},
      {HUGE_VAL, 6, 1, "******"},
  };
  for (const FixedCase& c : cases) {
    std::string line;
    appendFixed(line, c.value, c.width, c.decimals);
    EXPECT_EQ(line, c.expected) << c.value;
  }
}

TEST(FixedLayout, IntegersAndFreeFormLines) {
  // One string takes all three calls, which shows that each call appends. 100000 has six digits
  // for a field of five, so it turns into asterisks.
  std::string line;
  appendInteger(line, 1, 10);
  appendInteger(line, -42, 5);
  appendInteger(line, 100000, 5);
  EXPECT_EQ(line, "         1  -42*****");
  // A free-form line starts with one blank, and texts that follow each other get none between
  // them.
  EXPECT_EQ(FreeFormLine().text("exists").integer(0).str(), " exists           0");
  EXPECT_EQ(FreeFormLine().text("a").text("b").str(), " ab");
  EXPECT_EQ(FreeFormLine().text("alpha = ").real(0.05).text("     nDeg=").integer(25).str(),
            " alpha =                    0.05      nDeg=          25");
  EXPECT_EQ(runStatusText(1), "           1\n");
}

TEST(FixedLayout, ResultFileLines) {
  const double p[] = {1.0, 0.0};
  EXPECT_EQ(pvaluesText(p, 2),
            " index  p\n          1        1.0000000000\n          2        0.0000000000\n");
  EXPECT_EQ(pvaluesText(p, 0), " index  p\n");
  VarianceModelFit fit;
  fit.a = 1500;
  fit.b = 600;
  fit.KSstat = 0.0123;
  fit.KScond = 1;
  // The line shows 1000 for both a and b although the fit holds 1500 and 600; the NaN case below
  // prints the same.
  const std::string substituted = regparText(fit);
  EXPECT_EQ(substituted, " a,  b,  KSstat,  KScond\n"
                         "     1000.000000 ,     1000.000000 ,        0.012300 ,      1\n");
  fit.a = fit.b = 1000;
  EXPECT_NE(regparText(fit).find("1000.000000 ,     1000.000000"), std::string::npos);
  fit.a = std::nan("");
  EXPECT_NE(regparText(fit).find("     1000.000000 ,     1000.000000"), std::string::npos);
  // With KScond at 0 no values are written, and the header stands alone.
  fit.KScond = 0;
  EXPECT_EQ(regparText(fit), " a,  b,  KSstat,  KScond\n");
  EXPECT_EQ(geneSetTableTitle(100000), " Max Number of significant GeneSet categories: *****");

  GeneSetResults r;
  r.statLS = {4.0, 0.5};
  r.pLS = {0.001, 0.25};
  r.statKS = {0.3, 0.1};
  r.pKS = {0.01, 0.5};
  // Splits the table at its newlines. The set numbers 0 and 1 passed in are zero-based and appear
  // as 1 and 2 in the rows, next to their gene counts 4 and 7.
  const std::vector<std::string> lines = [&] {
    std::vector<std::string> out;
    std::string t = geneSetTableText(r, {0, 1}, {4, 7}, 2);
    std::size_t start = 0, nl;
    while ((nl = t.find('\n', start)) != std::string::npos) {
      out.push_back(t.substr(start, nl - start));
      start = nl + 1;
    }
    return out;
  }();
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_EQ(lines[1], " Index    nGenesInGeneSet    statLS           pLS              statKS           pKS");
  EXPECT_EQ(lines[2].size(), 91u);
  EXPECT_EQ(lines[2], "          1          4        4.00000000       0.00100000       0.30000000       0.01000000");
  EXPECT_EQ(lines[3].substr(0, 22), "          2          7");
}

}  // namespace
