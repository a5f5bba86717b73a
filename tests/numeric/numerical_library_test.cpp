// The numerical layer: the random stream, the distribution functions and the
// minimiser.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

#include "numeric/minimiser.h"
#include "numeric/numerical_library.h"
#include "numeric/random_stream.h"

namespace {

TEST(RandomStream, MinimalStandardGenerator) {
  // The minimal standard generator's published check: from seed 1 the
  // 10000th state is 1043618065.
  std::int64_t s = 1;
  for (int i = 0; i < 10000; ++i) s = nextRandomState(s);
  EXPECT_EQ(s, 1043618065);
  EXPECT_EQ(jumpRandomState(1, 10000), 1043618065);
  RNSET(1);
  int first[3];
  RNUND(3, 100, first);
  EXPECT_EQ(first[0], static_cast<int>(16807 / 2147483647.0 * 100 + 1));
  EXPECT_EQ(libraryRandomStream().state, jumpRandomState(1, 3));
  EXPECT_EQ(clockSeed(0, 0, 0), 123457);
  EXPECT_EQ(clockSeed(13, 5, 9), 130510);
}

TEST(RandomStream, FastIndexMatchesTheDoubleFormula) {
  std::mt19937_64 gen(5);
  for (int k : {1, 2, 3, 7, 600, 20000, 65537, 700000, 2147483646}) {
    for (int i = 0; i < 200000; ++i) {
      const std::int64_t s = 1 + static_cast<std::int64_t>(gen() % 2147483646u);
      ASSERT_EQ(fastUniformInteger(s, k), uniformIntegerFromState(s, k)) << s << " " << k;
    }
    // States whose s * k / M lies just above, at or just below a whole
    // number, where the double formula decides.
    for (int i = 0; i < 20000 && k > 1; ++i) {
      const std::uint64_t whole = 1 + gen() % static_cast<std::uint64_t>(k - 1);
      const std::int64_t near = static_cast<std::int64_t>((whole * 2147483647u + static_cast<std::uint64_t>(k) - 1) / static_cast<std::uint64_t>(k));
      for (std::int64_t s = std::max<std::int64_t>(1, near - 3); s <= std::min<std::int64_t>(2147483646, near + 3); ++s)
        ASSERT_EQ(fastUniformInteger(s, k), uniformIntegerFromState(s, k)) << s << " " << k;
    }
  }
}

TEST(RandomStream, StatesMultiplyLikeJumps) {
  std::mt19937_64 gen(8);
  for (int i = 0; i < 200; ++i) {
    const std::int64_t s = 1 + static_cast<std::int64_t>(gen() % 2147483646u);
    std::int64_t stepped = s;
    for (std::uint64_t n = 0; n < 600; ++n, stepped = nextRandomState(stepped))
      ASSERT_EQ(jumpRandomState(s, n), stepped) << s << " " << n;
  }
  for (int i = 0; i < 100000; ++i) {
    const std::int64_t s = 1 + static_cast<std::int64_t>(gen() % 2147483646u);
    const std::uint64_t n = gen() % 100000000u;
    ASSERT_EQ(multiplyRandomStates(s, jumpRandomState(1, n)), jumpRandomState(s, n)) << s << " " << n;
  }
  EXPECT_EQ(multiplyRandomStates(2147483646, 2147483646), 1);  // (-1)^2
}

TEST(Distributions, AgainstR) {
  // pf() and pnorm() values from R.
  EXPECT_NEAR(DFDF(2.5, 3, 10), 0.88096043734172191, 1e-14);
  EXPECT_NEAR(DFDF(0.7, 2.5, 7.3), 0.4431979133566466, 1e-14);
  EXPECT_EQ(DFDF(0.0, 3, 10), 0.0);
  EXPECT_EQ(DFDF(-1.0, 3, 10), 0.0);
  EXPECT_NEAR(upperTailFDF(60, 2, 30), 3.2768000000000041e-11, 1e-24);
  EXPECT_NEAR(DNORDF(-1.959963984540054), 0.025, 1e-15);
  EXPECT_NEAR(DNORDF(-10), 7.619853024160527e-24, 1e-36);
  EXPECT_TRUE(std::isnan(DFDF(1.0, -1, 3)));  // no throw, no message
}

struct MinimiserCase {
  const char* name;
  MinimiserObjective f;
  std::vector<double> start, minimum;
  int expectedType;
  double maxStep;
};

TEST(Minimiser, TableOfFunctions) {
  const std::vector<MinimiserCase> cases = {
      {"quadratic", [](int, const double* x, double& f) { f = (x[0] - 3) * (x[0] - 3) + 10 * (x[1] + 1) * (x[1] + 1); },
       {0, 0}, {3, -1}, 0, 0},
      {"rosenbrock", [](int, const double* x, double& f) { f = 100 * std::pow(x[1] - x[0] * x[0], 2) + std::pow(1 - x[0], 2); },
       {-1.2, 1}, {1, 1}, -1, 0},
      {"linear with a small maximum step", [](int, const double* x, double& f) { f = x[0] + x[1]; },
       {0, 0}, {}, 4, 0.5},
      {"flat at the start", [](int, const double* x, double& f) { f = std::pow(x[0] - 1, 4) * 0 + 5.0 + 0 * x[1]; },
       {2, 2}, {2, 2}, 0, 0},
  };
  for (const MinimiserCase& c : cases) {
    SCOPED_TRACE(c.name);
    ERSET(0, 0, 0);
    const double scale[2] = {1, 1};
    int iparam[kMinimiserIntegerSettings] = {0, 0, 0, 0};
    double rparam[kMinimiserRealSettings] = {};
    if (c.maxStep > 0) {
      iparam[0] = 1;
      rparam[5] = c.maxStep;
    }
    double x[2], f;
    DUMINF(c.f, 2, c.start.data(), scale, 1.0, iparam, rparam, x, f);
    const int type = N1RTY(1);
    if (c.expectedType >= 0) EXPECT_EQ(type, c.expectedType);
    else EXPECT_LT(type, 4);
    for (std::size_t i = 0; i < c.minimum.size(); ++i) EXPECT_NEAR(x[i], c.minimum[i], 1e-4);
  }
}

}  // namespace
