// Direct mode's decided draws against the straightforward sampler, draw for
// draw: the LS value bit for bit and whether KS reaches the observed value,
// for every build of the kernel this processor runs.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>
#include <vector>

#include "genesets/decided_draws.h"
#include "genesets/null_sampler.h"
#include "numeric/random_stream.h"

namespace {

const char* kernelName(DrawKernel k) {
  switch (k) {
    case DrawKernel::avx2:
      return "avx2";
    case DrawKernel::avx512:
      return "avx512";
    default:
      return "portable";
  }
}

struct PValueTable {
  const char* name;
  std::vector<double> p;
};

std::vector<PValueTable> pValueTables() {
  std::mt19937 gen(3);
  std::uniform_real_distribution<double> u(0, 1);
  std::vector<double> spread(3000);
  for (double& v : spread) v = u(gen);
  for (std::size_t i = 0; i < spread.size(); i += 17) spread[i] = 0.25;  // ties
  spread[1] = 0.0;
  spread[2] = 1.0;
  spread[3] = 1e-12;
  spread[4] = 0.0;
  // A few values only: long runs of ties, zeros and ones.
  std::vector<double> coarse(700);
  const double values[] = {0.0, 0.0, 0.125, 0.5, 0.5, 0.75, 1.0, 1.0};
  for (double& v : coarse) v = values[gen() % 8];
  return {{"spread", spread}, {"coarse", coarse}};
}

class DecidedDraws : public ::testing::TestWithParam<DrawKernel> {};

// Sizes 1 to 5000; observed KS 0, 1, just above 1, values that draws reach
// exactly and the doubles just below and above them; observed LS a value
// some draw has.
TEST_P(DecidedDraws, SameAsTheStraightforwardSamplerDrawForDraw) {
  const DrawKernel kernel = GetParam();
  if (!drawKernelAvailable(kernel)) GTEST_SKIP() << "this processor has no " << kernelName(kernel);
  for (const PValueTable& table : pValueTables()) {
    const int G = static_cast<int>(table.p.size());
    GeneOrder order;
    orderGenes(G, table.p.data(), order);
    for (int m : {1, 2, 5, 37, 500, 5000}) {
      const int draws = m >= 500 ? 203 : 1003;  // not whole groups of lanes
      const NullSampleRequest genes{G, table.p.data(), draws};
      std::vector<double> ls(static_cast<std::size_t>(draws)), ks(ls.size());
      RandomStream stream{987654321};
      sampleNullStatisticsReference(genes, nullptr, m, stream, ls.data(), ks.data(), 0);
      std::vector<double> sortedKs = ks;
      std::sort(sortedKs.begin(), sortedKs.end());
      // Above 1 no draw can reach: no gene gets a level.
      std::vector<double> observed{0.0, 1.0, std::nextafter(1.0, 2.0), sortedKs.back()};
      for (std::size_t at : {std::size_t{0}, sortedKs.size() / 3, sortedKs.size() / 2, sortedKs.size() - 2}) {
        const double v = sortedKs[at];
        observed.insert(observed.end(), {v, std::nextafter(v, 0.0), std::nextafter(v, 2.0)});
      }
      const double lsObserved = ls[static_cast<std::size_t>(draws / 2)];
      for (double ksObserved : observed) {
        DecisionTable decision;
        buildDecisionTable(order, m, lsObserved, ksObserved, decision);
        // All draws from the set's start, then the last ones from a start
        // moved ahead by jump.
        for (int first : {0, draws - 37}) {
          const int count = draws - first;
          std::vector<double> lsGot(static_cast<std::size_t>(count), -1.0);
          std::vector<unsigned char> ksGot(static_cast<std::size_t>(count), 9);
          DrawDecisions counts;
          decideDraws(decision, jumpRandomState(987654321, static_cast<std::uint64_t>(first) * m), count, counts,
                      lsGot.data(), ksGot.data(), kernel);
          std::int64_t lsWant = 0, ksWant = 0;
          for (int t = 0; t < count; ++t) {
            const std::size_t r = static_cast<std::size_t>(first + t);
            const bool reached = ks[r] >= ksObserved;
            ASSERT_EQ(lsGot[static_cast<std::size_t>(t)], ls[r]) << table.name << " m=" << m << " draw " << r;
            ASSERT_EQ(ksGot[static_cast<std::size_t>(t)], reached ? 1 : 0)
                << table.name << " m=" << m << " draw " << r << " KS " << ks[r] << " observed " << ksObserved;
            lsWant += ls[r] >= lsObserved;
            ksWant += reached;
          }
          EXPECT_EQ(counts.lsReached, lsWant);
          EXPECT_EQ(counts.ksReached, ksWant);
        }
      }
    }
  }
}

// A p-value that is not a number never raises KS: the decided draws agree
// with the sorting sampler, which orders the p-values the same way.
TEST_P(DecidedDraws, PValuesThatAreNotNumbersNeverCount) {
  const DrawKernel kernel = GetParam();
  if (!drawKernelAvailable(kernel)) GTEST_SKIP() << "this processor has no " << kernelName(kernel);
  std::vector<double> p = pValueTables()[0].p;
  for (std::size_t i = 5; i < p.size(); i += 11) p[i] = std::numeric_limits<double>::quiet_NaN();
  const int G = static_cast<int>(p.size()), draws = 500;
  GeneOrder order;
  orderGenes(G, p.data(), order);
  for (int m : {1, 6, 300}) {
    const NullSampleRequest genes{G, p.data(), draws};
    std::vector<double> ls(static_cast<std::size_t>(draws)), ks(ls.size());
    RandomStream stream{5};
    sampleNullStatistics(genes, nullptr, m, stream, ls.data(), ks.data(), 0, 1);
    std::vector<double> sortedKs = ks;
    std::sort(sortedKs.begin(), sortedKs.end());
    for (double ksObserved : {sortedKs[draws / 4], sortedKs[draws / 2], sortedKs[draws - 3]}) {
      DecisionTable decision;
      buildDecisionTable(order, m, 0.0, ksObserved, decision);
      std::vector<double> lsGot(static_cast<std::size_t>(draws));
      std::vector<unsigned char> ksGot(static_cast<std::size_t>(draws));
      DrawDecisions counts;
      decideDraws(decision, 5, draws, counts, lsGot.data(), ksGot.data(), kernel);
      for (int t = 0; t < draws; ++t)
        ASSERT_EQ(ksGot[static_cast<std::size_t>(t)], ks[static_cast<std::size_t>(t)] >= ksObserved ? 1 : 0)
            << "m=" << m << " draw " << t;
    }
  }
}

// x^n mod (2^31 - 1).
std::int64_t powerModM(std::int64_t x, std::int64_t n) {
  std::int64_t result = 1;
  for (; n > 0; n >>= 1, x = x * x % kRandomModulus)
    if (n & 1) result = result * x % kRandomModulus;
  return result;
}

// Where state * K lies within 4096 of a multiple of 2^31 - 1 the vector
// builds give the chunk of steps to the double formula: such states placed
// on the first, a middle and the last step of a chunk, in the first, a
// middle and the last lane of a group, give the straightforward sampler's
// draws.
TEST_P(DecidedDraws, ChunksWithAnIndexNearAWholeNumberAgreeDrawForDraw) {
  const DrawKernel kernel = GetParam();
  if (!drawKernelAvailable(kernel)) GTEST_SKIP() << "this processor has no " << kernelName(kernel);
  const std::vector<double> p = pValueTables()[0].p;
  const int G = static_cast<int>(p.size()), m = 70, draws = 48;
  GeneOrder order;
  orderGenes(G, p.data(), order);
  const std::int64_t inverseOfG = powerModM(G, kRandomModulus - 2);
  struct Placed {
    std::int64_t remainder;  // state * G mod (2^31 - 1)
    int draw, step;          // the state is that draw's step-th number (from 1)
  };
  const Placed cases[] = {{1, 0, 1},     {4096, 7, 32},           {4097, 15, 33},
                          {kRandomModulus - 1, 16, 64}, {kRandomModulus - 4096, 31, 70},
                          {kRandomModulus - 4097, 40, 40}, {2, 47, 5}};
  for (const Placed& c : cases) {
    const std::int64_t target = c.remainder * inverseOfG % kRandomModulus;
    // The stream's period is 2^31 - 2: going on that far less n is going back n.
    const std::uint64_t before = static_cast<std::uint64_t>(c.draw) * m + static_cast<std::uint64_t>(c.step);
    const std::int64_t start = jumpRandomState(target, static_cast<std::uint64_t>(kRandomModulus - 1) - before);
    const NullSampleRequest genes{G, p.data(), draws};
    std::vector<double> ls(static_cast<std::size_t>(draws)), ks(ls.size());
    RandomStream stream{start};
    sampleNullStatisticsReference(genes, nullptr, m, stream, ls.data(), ks.data(), 0);
    std::vector<double> sortedKs = ks;
    std::sort(sortedKs.begin(), sortedKs.end());
    const double ksObserved = sortedKs[draws / 2];
    DecisionTable decision;
    buildDecisionTable(order, m, 0.0, ksObserved, decision);
    std::vector<double> lsGot(static_cast<std::size_t>(draws));
    std::vector<unsigned char> ksGot(static_cast<std::size_t>(draws));
    DrawDecisions counts;
    decideDraws(decision, start, draws, counts, lsGot.data(), ksGot.data(), kernel);
    for (int t = 0; t < draws; ++t) {
      const std::size_t r = static_cast<std::size_t>(t);
      ASSERT_EQ(lsGot[r], ls[r]) << "remainder " << c.remainder << " draw " << t;
      ASSERT_EQ(ksGot[r], ks[r] >= ksObserved ? 1 : 0) << "remainder " << c.remainder << " draw " << t;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Kernels, DecidedDraws,
                         ::testing::Values(DrawKernel::portable, DrawKernel::avx2, DrawKernel::avx512),
                         [](const ::testing::TestParamInfo<DrawKernel>& info) { return kernelName(info.param); });

}  // namespace
