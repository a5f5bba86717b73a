// The one builder of the result tables on a small run: the sets' order
// (ties in the mode's p broken by the exact tail), which p-values the
// columns hold in each null mode and the q-values of those, the leading
// genes by name, a gene listed twice, a gene the use filter left out and
// one the count filter left out.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "study/results/bh_qvalues.h"
#include "study/results/result_tables.h"

namespace {

// Genes 1..5, gene 3 not analysed; three sets: {gene 1, gene 5 twice},
// {gene 2, gene 5}, {genes 1, 2, 4, 5}.
StudyResults smallRun(GeneSetNullMode mode) {
  StudyResults run;
  run.nullMode = mode;
  run.genesRead = 5;
  run.analysedGenes = {1, 2, 4, 5};
  run.genes.statistic = {2.0, -1.5, 0.5, 3.0};
  run.genes.pValue = {0.01, 0.04, 0.5, 0.001};
  run.setCount = 3;
  run.setSizes = {3, 2, 4};
  run.sets.statLS = {4.2, 1.1, 3.3};
  run.sets.pLS = {0.0, 0.2, 0.0};
  run.sets.statKS = {0.9, 0.4, 0.7};
  run.sets.pKS = {0.001, 0.3, 0.002};
  run.exact.pLS = {1e-4, 0.21, 0.0};  // the third beyond a double
  run.exact.pKS = {2e-3, 0.31, 3e-3};
  if (mode == GeneSetNullMode::permutation) {
    run.permutation.randomSetNull = "direct";
    run.permutation.randomSetPLS = {0.0, 0.25, 1e-12};
    run.permutation.randomSetPKS = {0.5, 0.125, 0.75};
  }
  return run;
}

ResultSources smallSources(const StudyResults& run) {
  ResultSources sources;
  sources.results = &run;
  sources.design = ResultDesign::twoClass;
  sources.classNames = {"a", "b"};
  sources.geneIdentifiers = {"G1", "G2", "G3", "G4", "G5"};
  sources.sets = {{"S1", "x.gmt", ""}, {"S2", "x.gmt", ""}, {"S3", "y.gmt", "three"}};
  sources.memberOffsets = {0, 3, 5, 9};
  sources.members = {1, 4, 4, 2, 4, 1, 2, 3, 4};
  sources.means.names = {"mean_a", "mean_b", "difference_a_minus_b"};
  sources.means.columns = {{1, 2, 3, 4, 5}, {0.5, 2.5, 3, 4, 2}, {0.5, -0.5, 0, 0, 3}};
  return sources;
}

std::vector<double> bh(std::vector<double> p) {
  computeBhQValues(p.data(), p.size(), p.data());
  return p;
}

TEST(ResultTables, ColumnsOfEachNullMode) {
  const struct {
    GeneSetNullMode mode;
    std::vector<int> numbers;  // the sets from the first listed down
    std::vector<double> pLS, qLS;
    bool exactTails, randomSets;
  } cases[] = {
      // Tied at 0 in the mode's p: the smaller exact tail first.
      {GeneSetNullMode::direct, {3, 1, 2}, {0.0, 0.0, 0.2}, bh({0.0, 0.0, 0.2}), false, false},
      // The exact tails in full, the one beyond a double entering BH as its bound.
      {GeneSetNullMode::exact, {3, 1, 2}, {0.0, 1e-4, 0.21}, bh({1e-307, 1e-4, 0.21}), true, false},
      {GeneSetNullMode::permutation, {3, 1, 2}, {0.0, 0.0, 0.2}, bh({0.0, 0.0, 0.2}), false, true},
  };
  for (const auto& c : cases) {
    const StudyResults run = smallRun(c.mode);
    ResultTables tables;
    buildResultTables(smallSources(run), 2, tables);
    const SetTable& sets = tables.sets;
    EXPECT_EQ(sets.number, c.numbers);
    EXPECT_EQ(sets.rank, (std::vector<int>{1, 2, 3}));
    EXPECT_EQ(sets.pLS, c.pLS);
    EXPECT_EQ(sets.qLS, c.qLS);
    EXPECT_EQ(sets.pAreExactTails, c.exactTails);
    EXPECT_EQ(sets.pLSExact, (std::vector<double>{0.0, 1e-4, 0.21}));
    ASSERT_EQ(sets.hasRandomSets, c.randomSets);
    if (c.randomSets) {
      EXPECT_EQ(sets.pLSRandomSets, (std::vector<double>{1e-12, 0.0, 0.25}));  // as the run kept them
      EXPECT_EQ(sets.qLSRandomSets, bh({1e-12, 0.0, 0.25}));
    }
  }
}

TEST(ResultTables, LeadingGenesDirectionAndGenes) {
  const StudyResults run = smallRun(GeneSetNullMode::direct);
  ResultSources sources = smallSources(run);
  sources.countStudy = true;
  sources.leftOut = {{"G0", "too few counts"}};
  ResultTables tables;
  buildResultTables(sources, 1, tables);
  const SetTable& sets = tables.sets;
  // Set 1 lists G5 twice: it leads once; G5 (p 0.001) before G1 (p 0.01).
  ASSERT_EQ(sets.number[1], 1);
  EXPECT_EQ(sets.leadingGenes[1], (std::vector<std::string>{"G5", "G1"}));
  EXPECT_EQ(sets.direction[1], "up");
  EXPECT_EQ(sets.up[1], 2);
  EXPECT_EQ(sets.meanDifferenceName, "mean_difference_a_minus_b");
  EXPECT_DOUBLE_EQ(sets.meanDifference[1], (0.5 + 3.0) / 2);
  EXPECT_EQ(tables.listing.orderedMembers.size(), 9u);
  EXPECT_EQ(tables.listing.ksCount[1], 3);
  const GeneTable& genes = tables.genes;
  EXPECT_EQ(genes.number, (std::vector<int>{1, 2, 3, 4, 5, 0}));
  EXPECT_EQ(genes.identifier.back(), "G0");
  EXPECT_EQ(genes.filtered, (std::vector<std::string>{"", "", "", "", "", "too few counts"}));
  EXPECT_TRUE(std::isnan(genes.p[2]));  // not analysed
  EXPECT_EQ(genes.p[4], 0.001);
  EXPECT_EQ(genes.q[4], bh({0.01, 0.04, 0.5, 0.001})[3]);
  // Several classes' F has no sign: no up, down or leading lists by sign.
  sources.design = ResultDesign::multiClass;
  sources.means = GeneMeans{};
  buildResultTables(sources, 1, tables);
  EXPECT_FALSE(tables.sets.hasSign);
  EXPECT_TRUE(tables.sets.hasClasses);
  EXPECT_TRUE(tables.sets.meanDifferenceName.empty());
}

}  // namespace
