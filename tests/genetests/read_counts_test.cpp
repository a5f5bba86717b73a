// Read counts against edgeR (filterByExpr, calcNormFactors, cpm) and R's
// t.test on the log2-CPM, from tests/fixtures/read_counts.txt made by
// tools/make_counts_golden.R.
#include "genetests/read_counts.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "genetests/gene_tests.h"
#include "test_support.h"

namespace {

// One count table with edgeR's and R's results. counts is stored gene by gene, with samples values
// per gene. kept has a flag for every gene, while logCpm, t and p have entries for the kept genes
// only, in table order. t and p stay empty when the fixture gives no test results.
struct CountCase {
  std::string name;
  std::size_t genes = 0, samples = 0;
  std::vector<int> groups;  // empty: no groups
  std::vector<double> counts;
  std::vector<int> kept;
  std::vector<double> factors, factorsAll;
  std::vector<std::vector<double>> logCpm;
  std::vector<double> t, p;
};

// Stops behind the next "|" or at the end of the line, so the caller can go on reading what
// follows the bar.
std::vector<double> numbersOf(std::istringstream& s) {
  std::vector<double> v;
  std::string word;
  while (s >> word && word != "|") v.push_back(std::stod(word));
  return v;
}

std::vector<CountCase> readCases() {
  std::ifstream in(testDataPath("fixtures/read_counts.txt"));
  std::vector<CountCase> cases;
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream s(line);
    std::string word;
    s >> word;
    if (word == "case") {
      CountCase c;
      std::string label;
      // The words between the values are read into label and ignored; only their positions matter.
      s >> c.name >> label >> c.genes >> label >> c.samples >> label;
      for (std::string g; s >> g;)
        if (g != "none") c.groups.push_back(std::stoi(g));
      // Takes the count rows from the same file stream, so the outer loop goes on with the line
      // after the table. The row number is tested before getline, which keeps the loop from
      // swallowing that line.
      for (std::size_t g = 0; g < c.genes && std::getline(in, line); ++g) {
        std::istringstream row(line);
        const std::vector<double> values = numbersOf(row);
        c.counts.insert(c.counts.end(), values.begin(), values.end());
      }
      cases.push_back(c);
    } else if (word == "kept") {
      for (double k : numbersOf(s)) cases.back().kept.push_back(static_cast<int>(k));
    } else if (word == "factors") {
      cases.back().factors = numbersOf(s);
    } else if (word == "factors_all") {
      cases.back().factorsAll = numbersOf(s);
    } else if (word == "logcpm") {
      cases.back().logCpm.push_back(numbersOf(s));
      double t, p;
      // A row without t and p leaves the stream at its end, so this fails and adds nothing.
      if (s >> t >> p) {
        cases.back().t.push_back(t);
        cases.back().p.push_back(p);
      }
    }
  }
  return cases;
}

// Takes the expected value first, the other way round from EXPECT_NEAR. The tolerance scales with
// it: 8 allows an error of 8e-6, while an expected 0 allows practically none.
void expectRelativelyNear(double expected, double actual, const std::string& what) {
  EXPECT_NEAR(actual, expected, 1e-6 * std::fabs(expected) + 1e-300) << what;
}

// The engine's two-class test on the kept genes' values.
void twoClassTests(const CountCase& c, const std::vector<double>& values, std::vector<double>& t, std::vector<double>& p) {
  // Counts the samples of each class from the labels, which must be 1 or 2 because they index this
  // vector: labels 1, 1, 2 give sizes {2, 1}.
  std::vector<int> sizes(2, 0);
  for (int g : c.groups) ++sizes[static_cast<std::size_t>(g - 1)];
  GeneTestInput in;
  in.classSizes = sizes.data();
  in.ngroup = 2;
  in.classLabels = c.groups.data();
  // values holds whole rows of c.samples numbers, so 12 values of 4 samples are 3 genes.
  in.nspot = static_cast<int>(values.size() / c.samples);
  in.arrayCount = static_cast<int>(c.samples);
  in.logRatios = values.data();
  t.assign(static_cast<std::size_t>(in.nspot), 0.0);
  p.assign(static_cast<std::size_t>(in.nspot), 0.0);
  testGenes(in, t.data(), p.data(), 1);
}

}  // namespace

// Follows the order of an analysis: library sizes, filter, factors, log2-CPM, t-test. Each step
// works on the output of the one before, so the first failing comparison points to the step that
// went wrong. libs and keptCounts are reused along the way, which ties the calls to this order.
TEST(ReadCounts, AgreeWithEdgeRAndTTest) {
  const std::vector<CountCase> cases = readCases();
  ASSERT_EQ(cases.size(), 7u);
  for (const CountCase& c : cases) {
    SCOPED_TRACE(c.name);
    const std::size_t A = c.samples;
    // A null pointer tells the filter that there are no groups.
    const int* groups = c.groups.empty() ? nullptr : c.groups.data();
    std::vector<double> libs(A);
    columnSums(c.counts.data(), c.genes, A, libs.data(), 3);
    std::vector<CountFilterReason> reasons(c.genes);
    CountFilterThresholds thresholds;
    const std::int64_t kept =
        filterCountedGenes(c.counts.data(), c.genes, A, groups, libs.data(), CountFilterRule{}, reasons.data(), thresholds, 3);
    std::vector<int> keptFlags;
    std::vector<double> keptCounts;
    for (std::size_t g = 0; g < c.genes; ++g) {
      keptFlags.push_back(reasons[g] == CountFilterReason::kept ? 1 : 0);
      // Copies the whole row of a kept gene, so row g of keptCounts is the g-th kept gene and
      // lines up with logCpm, t and p.
      if (keptFlags.back() == 1) keptCounts.insert(keptCounts.end(), c.counts.begin() + static_cast<std::ptrdiff_t>(g * A),
                                                   c.counts.begin() + static_cast<std::ptrdiff_t>((g + 1) * A));
    }
    // Has to stop the test on a mismatch, as the loops below index the expected rows by kept gene.
    ASSERT_EQ(keptFlags, c.kept);
    ASSERT_EQ(static_cast<std::size_t>(kept), c.logCpm.size());

    std::vector<double> factorsAll(A);
    // Needs the library sizes over all genes, so it has to run before libs is overwritten below.
    tmmNormFactors(c.counts.data(), c.genes, A, libs.data(), factorsAll.data(), 2);
    const std::size_t K = static_cast<std::size_t>(kept);
    // From here on libs holds the sums over the kept genes only, and the factors and the log2-CPM
    // are both based on these.
    columnSums(keptCounts.data(), K, A, libs.data(), 1);
    std::vector<double> factors(A);
    tmmNormFactors(keptCounts.data(), K, A, libs.data(), factors.data(), 4);
    for (std::size_t j = 0; j < A; ++j) {
      expectRelativelyNear(c.factorsAll[j], factorsAll[j], "all genes' factor " + std::to_string(j + 1));
      expectRelativelyNear(c.factors[j], factors[j], "factor " + std::to_string(j + 1));
    }
    // Replaces the counts in keptCounts by their log2-CPM, so anything that needs the counts, such
    // as the factors, has to come first.
    logCountsPerMillion(keptCounts.data(), K, A, libs.data(), factors.data(), 2);
    for (std::size_t g = 0; g < K; ++g)
      for (std::size_t j = 0; j < A; ++j)
        expectRelativelyNear(c.logCpm[g][j], keptCounts[g * A + j], "log2-CPM of kept gene " + std::to_string(g + 1));
    // Cases without test results in the fixture end here.
    if (c.t.empty()) continue;
    std::vector<double> t, p;
    twoClassTests(c, keptCounts, t, p);
    for (std::size_t g = 0; g < K; ++g) {
      expectRelativelyNear(c.t[g], t[g], "t of kept gene " + std::to_string(g + 1));
      expectRelativelyNear(c.p[g], p[g], "p of kept gene " + std::to_string(g + 1));
    }
  }
}

// The filter's reasons and thresholds on a table worked by hand: libraries
// of 1e6 counts make the CPM the count itself.
TEST(ReadCounts, FilterSaysWhyAGeneIsLeftOut) {
  const std::size_t A = 4;
  // Groups of 1 and 3: one sample must reach 10 CPM, and 15 counts overall.
  const std::vector<int> groups = {1, 2, 2, 2};
  std::vector<double> counts = {
      10, 0, 0, 5,     // one sample at the cutoff and 15 in all: kept
      9, 3, 3, 0,      // no sample at the cutoff, 15 in all
      14, 0, 0, 0,     // at the cutoff, 14 in all
      1, 1, 1, 1,      // neither
  };
  // The fifth row brings every library to 1e6.
  for (std::size_t j = 0; j < A; ++j) {
    // Sums only the first four rows, so the values appended meanwhile don't disturb it. The first
    // sample has 10 + 9 + 14 + 1 = 34 and gets 999966, which also makes the fifth row pass the
    // filter.
    double sum = 0;
    for (std::size_t g = 0; g < 4; ++g) sum += counts[g * A + j];
    counts.push_back(1e6 - sum);
  }
  std::vector<double> libs(A);
  columnSums(counts.data(), 5, A, libs.data(), 1);
  std::vector<CountFilterReason> reasons(5);
  CountFilterThresholds thresholds;
  EXPECT_EQ(filterCountedGenes(counts.data(), 5, A, groups.data(), libs.data(), CountFilterRule{}, reasons.data(), thresholds, 2), 2);
  EXPECT_DOUBLE_EQ(thresholds.cpmCutoff, 10.0);
  // The smaller of the two groups, with its one sample, sets this number.
  EXPECT_DOUBLE_EQ(thresholds.samplesNeeded, 1.0);
  const std::vector<CountFilterReason> expected = {CountFilterReason::kept, CountFilterReason::fewSamplesExpressed,
                                                   CountFilterReason::lowTotalCount, CountFilterReason::both,
                                                   CountFilterReason::kept};
  EXPECT_EQ(reasons, expected);
  // Without groups every sample must reach the cutoff: only the last row.
  filterCountedGenes(counts.data(), 5, A, nullptr, libs.data(), CountFilterRule{}, reasons.data(), thresholds, 1);
  // With no groups all four samples count as one. The first row reaches 10 in one of them only,
  // but its total of 15 still suffices, so the reason is the samples alone and not both.
  EXPECT_DOUBLE_EQ(thresholds.samplesNeeded, 4.0);
  EXPECT_EQ(reasons[0], CountFilterReason::fewSamplesExpressed);
  EXPECT_EQ(reasons[4], CountFilterReason::kept);
}

// One library, or libraries with nothing in common, leave the factors at 1.
TEST(ReadCounts, FactorsWithoutAComparisonAreOne) {
  const std::vector<double> one = {5, 7, 0, 9};
  // Starts at 0 so that a factor of 1 shows it was really written.
  std::vector<double> factor(1, 0.0);
  double lib = 21;
  tmmNormFactors(one.data(), 4, 1, &lib, factor.data(), 1);
  EXPECT_EQ(factor[0], 1.0);
  // Stored gene by gene, the rows are (5, 0), (0, 7), (3, 0) and (0, 2): each gene has a zero in
  // one sample, so no ratio between the two can be formed. The column sums are the 8 and 9 in
  // libs.
  const std::vector<double> disjoint = {5, 0, 0, 7, 3, 0, 0, 2};  // two samples, no gene in both
  std::vector<double> libs = {8, 9}, factors(2, 0.0);
  tmmNormFactors(disjoint.data(), 4, 2, libs.data(), factors.data(), 1);
  EXPECT_EQ(factors, std::vector<double>({1.0, 1.0}));
}
