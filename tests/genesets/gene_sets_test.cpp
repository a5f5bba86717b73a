// Gene set statistics, the null sampler (fast against straightforward) and
// the calibration of the approximate mode.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <sstream>
#include <vector>

#include "core/parallel_loops.h"
#include "genesets/calibration.h"
#include "genesets/gene_set_scoring.h"
#include "genesets/gene_set_statistics.h"
#include "genesets/null_sampler.h"
#include "numeric/numerical_library.h"

namespace {

// Fills all four columns with -1, a value no statistic or p-value takes, so entries left unwritten
// are noticed.
GeneSetResults emptyResults(int N) {
  GeneSetResults r;
  for (auto* v : {&r.statLS, &r.pLS, &r.statKS, &r.pKS}) v->assign(static_cast<std::size_t>(N), -1.0);
  return r;
}

// The result only points into sizes, offsets, members and tables, so these must outlive it and
// must not be resized while it is in use; genes is copied, but its p-value pointer is still
// borrowed.
GeneSetScoringInput scoringInput(const std::vector<int>& sizes, const std::vector<std::size_t>& offsets,
                                 const std::vector<int>& members, const NullSampleRequest& genes,
                                 int linearApproximation, const CalibrationTables& tables) {
  GeneSetScoringInput in;
  in.setCount = static_cast<int>(sizes.size());
  in.setSizes = sizes.data();
  in.setOffsets = offsets.data();
  in.members = members.data();
  in.genes = genes;
  in.linearApproximation = linearApproximation;
  in.tables = &tables;
  return in;
}

// Members are numbered from 1, so gene 1 is p[0]. LS reads the precomputed scores, KS the p-values
// themselves.
TEST(GeneSetStatistics, LsAndKs) {
  const double p[] = {0.001, 0.2, 0.5, 0.9, 0.0, 1e-9, 1.0};
  double scores[7];
  computeLsScores(p, 7, scores);
  const int four[] = {1, 2, 3, 4};
  double work[8];
  EXPECT_NEAR(lsStatistic(scores, four, 4), -(std::log(0.001) + std::log(0.2) + std::log(0.5) + std::log(0.9)) / 4, 1e-15);
  // Sorted steps: 0.25 - 0.001, 0.5 - 0.2, 0.75 - 0.5 and 1 - 0.9; the second, 0.3, is the
  // largest.
  EXPECT_NEAR(ksStatistic(p, four, 4, work), 0.3, 1e-15);
  const int floored[] = {5, 6};
  // p = 0 and p = 1e-9 both score at the 1e-8 floor, so their mean is the floor's score exactly.
  EXPECT_EQ(lsStatistic(scores, floored, 2), -std::log(1e-8));
  EXPECT_EQ(ksStatistic(p, floored, 2, work), 1.0 - 1e-9);  // unfloored p-values
  const int ones[] = {7, 7, 7};
  EXPECT_EQ(lsStatistic(scores, ones, 3), 0.0);
  // The steps are 1/3 - 1, 2/3 - 1 and 1 - 1, so the largest is 0.
  EXPECT_EQ(ksStatistic(p, ones, 3, work), 0.0);
  // A gene listed twice counts twice and is not merged; the mean of two equal scores is that
  // score, to the bit.
  const int twice[] = {1, 1};
  EXPECT_EQ(lsStatistic(scores, twice, 2), -std::log(0.001));
}

// The binned bound of KS against the sorted statistic: random p-values,
// p-values on the bins' edges (j/m and its neighbours), ties, 0 and 1, and
// members repeated. The statistic lies in [low, low + margin]; on these
// cases the bound is the statistic itself.
TEST(GeneSetStatistics, KsBoundWithoutSortingHoldsTheSortedStatistic) {
  std::mt19937_64 gen(7);
  std::uniform_real_distribution<double> u(0, 1);
  // The scratch arrays are shared by all trials and sized for the largest m, 300; what an earlier
  // trial left in them must not matter.
  std::vector<double> maxima(300), sorted(300);
  std::vector<int> counts(300);
  int equal = 0, cases = 0;
  for (int m : {1, 2, 3, 7, 10, 64, 200, 300}) {
    for (int trial = 0; trial < 60; ++trial) {
      std::vector<double> p(static_cast<std::size_t>(m));
      for (int k = 0; k < m; ++k) {
        const int j = static_cast<int>(gen() % static_cast<unsigned>(m + 1));
        const double edge = static_cast<double>(j) / m;
        switch (trial % 4) {
          case 0: p[static_cast<std::size_t>(k)] = u(gen); break;
          // Half of the values sit on an edge j/m, the others one double beside it, where a
          // rounding slip would put a p-value in the wrong bin.
          case 1: p[static_cast<std::size_t>(k)] = gen() % 2 ? edge : std::nextafter(edge, gen() % 2 ? 0.0 : 1.0); break;
          case 2: p[static_cast<std::size_t>(k)] = static_cast<double>(gen() % 3) / 2; break;  // 0, 0.5, 1
          default: p[static_cast<std::size_t>(k)] = std::pow(u(gen), 6); break;
        }
      }
      std::vector<int> members(static_cast<std::size_t>(m));
      // Members are drawn with replacement from the m genes, so some repeat and others are left
      // out.
      for (int k = 0; k < m; ++k) members[static_cast<std::size_t>(k)] = 1 + static_cast<int>(gen() % static_cast<unsigned>(m));
      const double ks = ksStatistic(p.data(), members.data(), m, sorted.data());
      const double low = ksStatisticLowerBound(p.data(), members.data(), m, maxima.data(), counts.data());
      EXPECT_LE(low, ks) << "m = " << m;
      EXPECT_LE(ks, low + kKsBoundMargin) << "m = " << m;
      equal += low == ks ? 1 : 0;
      ++cases;
    }
  }
  EXPECT_EQ(equal, cases);
}

TEST(GeneSetStatistics, InterpolationAndLookup) {
  // X holds the value 2 twice, a jump from 20 to 30.
  const double X[] = {1, 2, 2, 3}, Y[] = {10, 20, 30, 40};
  struct Case {
    double x, expected;
  };
  // At the jump the first of the two values, 20, is taken; 2.5 lies halfway between 30 and 40.
  // Outside the range the end values hold: 0 gives 10 and 4 gives 40.
  for (const Case& c : {Case{2, 20}, Case{2.5, 35}, Case{0, 10}, Case{4, 40}, Case{1.5, 15}}) {
    double r = -1;
    interpolateLinear(c.x, 4, X, Y, r);
    EXPECT_EQ(r, c.expected) << c.x;
  }
  double keep = 7;
  // For an x that is not a number the result argument keeps what the caller put there.
  interpolateLinear(std::nan(""), 4, X, Y, keep);
  EXPECT_EQ(keep, 7);
  const double flat[] = {5, 5};
  // When all X are equal there is no slope to use, and the result is 1.0 even though Y holds 10
  // and 20.
  interpolateLinear(9, 2, flat, Y, keep);
  EXPECT_EQ(keep, 1.0);

  double levels[kLevelCount];
  fillLevels(levels);
  double column[kLevelCount];
  // Critical values fall as the level rises, from 10 at the first level to 1 at the last.
  for (int r = 0; r < kLevelCount; ++r) column[r] = 10.0 - r * 0.2;
  // A statistic above the whole column gets the smallest level, 1e-5, not 0; one below the whole
  // column gets 1.
  EXPECT_EQ(lookupPValue(100, column, levels), 1e-5);
  EXPECT_EQ(lookupPValue(column[45] - 1, column, levels), 1.0);
  // Between two critical values the p-value is interpolated: halfway in the column is halfway
  // between the levels.
  EXPECT_NEAR(lookupPValue((column[3] + column[4]) / 2, column, levels), (levels[3] + levels[4]) / 2, 1e-15);
  double same[kLevelCount];
  std::fill(same, same + kLevelCount, 2.0);
  // A column without any spread gives 1, even for a statistic above it.
  EXPECT_EQ(lookupPValue(5, same, levels), 1.0);
}

TEST(Calibration, SizesLevelsAndRanks) {
  const int a[] = {10, 12, 50};
  EXPECT_EQ(chooseCalibrationSizes(3, 50, a), (std::vector<int>{10, 11, 14, 17, 20, 25, 30, 40, 50}));
  const int b[] = {5, 5000};
  EXPECT_EQ(chooseCalibrationSizes(2, 5000, b).size(), 35u);
  // When all sets have one size, the smallest and the largest are both listed, so the size appears
  // twice.
  const int c[] = {7, 7};
  EXPECT_EQ(chooseCalibrationSizes(2, 7, c), (std::vector<int>{7, 7}));
  // The empty set is ignored; otherwise the sizes would start at 0 and not at 3.
  const int d[] = {3, 4, 0};
  EXPECT_EQ(chooseCalibrationSizes(3, 4, d), (std::vector<int>{3, 4}));

  double levels[kLevelCount];
  fillLevels(levels);
  EXPECT_EQ(levels[0], 1e-5);
  EXPECT_EQ(levels[44], 0.9);
  EXPECT_EQ(levels[45], 1.0);
  int ranks[kLevelCount];
  criticalRanks(levels, 100000, ranks);
  // The four levels whose double product falls below the whole number.
  for (int r = 0; r < kLevelCount; ++r) {
    // Worked out with rounding, so it is the whole number the level stands for. For 7e-5 that
    // gives 100000 - 7 = 99993, while the product in doubles falls just short of 7 and the rank
    // becomes 99994.
    const long exact = 100000 - std::lround(levels[r] * 100000);
    const bool shifted = r == 6 || r == 11 || r == 14 || r == 26;  // 7e-5, 3e-4, 6e-4, 9e-3
    EXPECT_EQ(ranks[r], std::max(1L, exact + (shifted ? 1 : 0))) << "level " << levels[r];
  }
  // Level 5 has rank 100000 - 6 = 99994, the very rank the shifted level 6 gets.
  EXPECT_EQ(ranks[5], ranks[6]);
  // Level 1.0 would give rank 0; ranks start at 1.
  EXPECT_EQ(ranks[45], 1);
}

std::vector<double> randomPValues(int n, unsigned seed) {
  std::mt19937 gen(seed);
  std::uniform_real_distribution<double> u(0, 1);
  std::vector<double> p(static_cast<std::size_t>(n));
  for (double& v : p) v = u(gen);
  // Ties, zeros and ones.
  for (int i = 0; i < n; i += 17) p[static_cast<std::size_t>(i)] = 0.25;
  // Set after the ties so that they are not overwritten; n must be at least 4.
  p[1] = 0.0;
  p[2] = 1.0;
  p[3] = 1e-12;
  return p;
}

// The fast sampler gives exactly the numbers of the straightforward one and
// leaves the stream in the same state.
TEST(NullSampler, FastMatchesStraightforward) {
  const std::vector<double> p = randomPValues(3000, 3);
  double levels[kLevelCount];
  fillLevels(levels);
  // Size 5000 is larger than the 3000 genes, which works because genes are drawn with replacement.
  for (int m : {1, 2, 5, 37, 500, 5000}) {
    const int draws = m >= 500 ? 300 : 3000;
    std::vector<double> ls1(draws), ks1(draws), ls2(draws), ks2(draws);
    const NullSampleRequest genes{3000, p.data(), draws};
    RandomStream stream{987654321};
    sampleNullStatisticsReference(genes, levels, m, stream, ls1.data(), ks1.data(), 0);
    const std::int64_t after = stream.state;
    for (int threads : {1, 3}) {
      // Each thread count must start from the same state, since the call moves the stream on.
      stream.state = 987654321;
      sampleNullStatistics(genes, levels, m, stream, ls2.data(), ks2.data(), 0, threads);
      EXPECT_EQ(stream.state, after);
      EXPECT_EQ(ls1, ls2) << "m=" << m;
      EXPECT_EQ(ks1, ks2) << "m=" << m;
    }
  }
}

TEST(NullSampler, ScoringIsTheSameEveryWay) {
  const int G = 2000;
  const std::vector<double> p = randomPValues(G, 9);
  std::mt19937 gen(1);
  std::vector<int> sizes, members;
  std::vector<std::size_t> offsets{0};
  // Size 12 occurs twice, and the empty set at index 3 lies between sets that are sampled.
  for (int m : {1, 3, 12, 0, 40, 12, 250, 5000}) {
    sizes.push_back(m);
    for (int k = 0; k < m; ++k) members.push_back(1 + static_cast<int>(gen() % G));
    offsets.push_back(members.size());
  }
  const int N = static_cast<int>(sizes.size());
  CalibrationTables tables;
  std::vector<int> scored;
  GeneSetProgress progress;
  progress.setScored = [&](int done, int total) {
    EXPECT_EQ(total, N);
    scored.push_back(done);
  };
  std::vector<std::vector<double>> results;
  for (int mode : {0, 1}) {
    // The straightforward sampler, then the fast one on 1, 2, 3 and all
    // threads, and on 3 threads with one set's decision table at a time.
    const int threadCounts[] = {1, 1, 2, 3, std::max(4, hardwareThreadCount()), 3};
    for (int way = 0; way < 6; ++way) {
      GeneSetSamplingOptions options;
      // The first way is the straightforward sampler; its numbers are what the other five are
      // compared with.
      options.reference = way == 0;
      options.threadCount = threadCounts[way];
      if (way == 5) options.decisionTableBytes = 1;
      RandomStream stream{123456789};
      const int draws = 1000;  // blocks of 250 draws on more than one thread
      const NullSampleRequest genes{G, p.data(), draws};
      // Calibration draws from the same stream before the scoring does, so the order of the two
      // calls is part of the result.
      if (mode == 1) calibrateNullTables(genes, N, 5000, sizes.data(), stream, tables, progress, options);
      GeneSetResults r = emptyResults(N);
      scoreGeneSets(scoringInput(sizes, offsets, members, genes, mode, tables), stream, r, progress, options);
      // Direct mode reports every set once, in set order, whichever thread finished it.
      if (mode == 0) {
        EXPECT_EQ(scored, (std::vector<int>{1, 2, 3, 4, 5, 6, 7, 8}));
      }
      // Clears the reports of both modes, so that those from calibration do not leak into the next
      // check.
      scored.clear();
      const std::vector<double>& pLS = r.pLS;
      const std::vector<double>& sLS = r.statLS;
      std::vector<double> all;
      for (auto* v : {&r.pLS, &r.statLS, &r.pKS, &r.statKS}) all.insert(all.end(), v->begin(), v->end());
      // results.back() is the straightforward result of the current mode, since one entry is added
      // per mode, at way 0.
      if (way == 0) results.push_back(all);
      else EXPECT_EQ(all, results.back()) << "mode " << mode << " way " << way;
      EXPECT_EQ(pLS[3], 1.0);  // the empty set is not sampled
      EXPECT_EQ(sLS[3], 0.0);
    }
  }
}

// With uniform gene p-values, direct-mode pLS and pKS are themselves close to
// uniform: a Kolmogorov-Smirnov test of 300 sets, with a fixed seed.
TEST(NullSampler, DirectPValuesAreUniformUnderTheNull) {
  const int G = 5000;
  std::mt19937 gen(21);
  std::uniform_real_distribution<double> u(0, 1);
  std::vector<double> p(G);
  for (double& v : p) v = u(gen);
  std::vector<int> sizes, members;
  std::vector<std::size_t> offsets{0};
  for (int s = 0; s < 300; ++s) {
    sizes.push_back(20);
    for (int k = 0; k < 20; ++k) members.push_back(1 + static_cast<int>(gen() % G));
    offsets.push_back(members.size());
  }
  CalibrationTables tables;
  RandomStream stream{123456789};
  GeneSetSamplingOptions options;
  options.threadCount = 4;
  GeneSetResults r = emptyResults(300);
  scoreGeneSets(scoringInput(sizes, offsets, members, {G, p.data(), 2000}, 0, tables), stream, r, {}, options);
  for (std::vector<double>* v : {&r.pLS, &r.pKS}) {
    std::sort(v->begin(), v->end());
    double D = 0;
    // The empirical distribution jumps from i/300 to (i + 1)/300 at each sorted value, so the
    // distance is taken on both sides of the jump.
    for (int i = 0; i < 300; ++i) D = std::max({D, std::fabs((*v)[i] - (i + 1) / 300.0), std::fabs((*v)[i] - i / 300.0)});
    // With 300 sets the limit is about 0.094. The fixed seeds make the outcome the same on each
    // run.
    EXPECT_LT(D, 1.63 / std::sqrt(300.0)) << "KS distance at the 1% level";  // 1% critical value
  }
}

}  // namespace
