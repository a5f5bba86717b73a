/*
 * Checks partialRank, which writes the 1-based positions of the k smallest values in ascending
 * order of value, against hand-written results, a full sort and partialRankReference. The calls go
 * through one helper that also watches for writes past the k-th result. Random inputs come from
 * generators with fixed seeds, so a failure can be repeated.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>
#include <random>
#include <vector>

#include "core/partial_rank.h"

namespace {

// Taking the function as a pointer lets both versions run under the same bounds check.
std::vector<int> ranks(void (*rank)(const double*, int, int*, int), const std::vector<double>& x,
                       int k) {
  // The extra last slot must still be -7 after the call. A slot left unwritten would also show,
  // since positions start at 1.
  std::vector<int> r(static_cast<std::size_t>(k) + 1, -7);
  rank(x.data(), static_cast<int>(x.size()), r.data(), k);
  EXPECT_EQ(r[static_cast<std::size_t>(k)], -7) << "wrote past r(k)";
  r.pop_back();
  return r;
}

struct RankCase {
  std::vector<double> x;
  int k;
  std::vector<int> expected;
};

TEST(PartialRank, SmallArraysAndTies) {
  // Equal values are listed here by rising position: {2, 1, 1, 2} with k = 2 gives {2, 3}.
  const std::vector<RankCase> cases = {
      {{3, 1, 2}, 3, {2, 3, 1}},
      {{3, 1, 2}, 1, {2}},
      {{1, 2, 4, 3}, 4, {1, 2, 4, 3}},
      {{5, 5}, 2, {1, 2}},
      {{7}, 1, {1}},
      {{4, 4, 4, 4}, 4, {1, 2, 3, 4}},
      {{2, 1, 1, 2}, 2, {2, 3}},
  };
  for (const RankCase& c : cases) {
    EXPECT_EQ(ranks(partialRank, c.x, c.k), c.expected);
    EXPECT_EQ(ranks(partialRankReference, c.x, c.k), c.expected);
  }
}

// Distinct values: the positions of the k smallest, ascending.
TEST(PartialRank, DistinctValuesGiveTheKSmallestInOrder) {
  std::mt19937 gen(7);
  std::uniform_real_distribution<double> u(-5, 5);
  for (int n = 1; n <= 120; ++n) {
    std::vector<double> x(static_cast<std::size_t>(n));
    for (double& v : x) v = u(gen);
    std::vector<int> order(static_cast<std::size_t>(n));
    std::iota(order.begin(), order.end(), 1);
    // The order holds 1-based positions, hence the - 1. Ties would make this sort's order
    // unspecified, so the test relies on distinct values.
    std::sort(order.begin(), order.end(), [&](int a, int b) { return x[a - 1] < x[b - 1]; });
    for (int k : {1, 2, n / 3 + 1, n / 2 + 1, n}) {
      // Skips only k = 2 at n = 1.
      if (k > n) continue;
      std::vector<int> want(order.begin(), order.begin() + k);
      ASSERT_EQ(ranks(partialRank, x, k), want) << "n=" << n << " k=" << k;
    }
  }
}

// The shipped version gives the same positions as the literal procedure,
// also where many values are equal and the order of ties is decided by it.
TEST(PartialRank, FastVersionMatchesReferenceWithTies) {
  std::mt19937 gen(11);
  for (int trial = 0; trial < 400; ++trial) {
    const int n = 1 + static_cast<int>(gen() % 300);
    const int distinct = 1 + static_cast<int>(gen() % 6);
    std::vector<double> x(static_cast<std::size_t>(n));
    // Multiples of 0.25 are exact in a double, so ties are truly equal; at most six distinct
    // values make them frequent.
    for (double& v : x) v = static_cast<double>(gen() % distinct) * 0.25;
    const int k = 1 + static_cast<int>(gen() % n);
    const std::vector<int> fast = ranks(partialRank, x, k);
    ASSERT_EQ(fast, ranks(partialRankReference, x, k)) << "n=" << n << " k=" << k;
    // Checked apart from the reference, so an ordering error shared by both versions would still
    // fail.
    for (int i = 1; i < k; ++i) ASSERT_LE(x[fast[i - 1] - 1], x[fast[i] - 1]);
  }
  // Twenty equal smallest values among fifty: the same order on every call.
  std::vector<double> p(50);
  for (int i = 0; i < 50; ++i) p[static_cast<std::size_t>(i)] = (i % 5 == 0 || i % 7 == 0) ? 0.0 : 0.01 * i;
  EXPECT_EQ(ranks(partialRank, p, 50), ranks(partialRankReference, p, 50));
}

}  // namespace
