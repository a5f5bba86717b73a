// The numerical layer: the random stream, the distribution functions and the
// minimiser.
#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <fstream>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "numeric/minimiser.h"
#include "numeric/numerical_library.h"
#include "numeric/random_stream.h"
#include "test_support.h"

namespace {

// The F tail by finite terms against R's pf (tests/fixtures/f_tails.txt,
// tools/make_f_tail_golden.R) and against the general routine, whole and
// fractional denominators, from the body of the distribution to 1e-290.
TEST(FDistribution, TailByTermsAgainstRAndTheGeneralRoutine) {
  std::ifstream in(testDataPath("fixtures/f_tails.txt"));
  ASSERT_TRUE(in.good());
  int cases = 0;
  for (std::string line; std::getline(in, line);) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream fields(line);
    double F, dfn, dfd, expected;
    fields >> F >> dfn >> dfd >> expected;
    const double got = upperTailFByTerms(F, dfn, dfd);
    EXPECT_NEAR(got / expected, 1.0, 1e-12) << "F = " << F << ", df " << dfn << ", " << dfd;
    EXPECT_NEAR(got / upperTailFDF(F, dfn, dfd), 1.0, 1e-12) << "F = " << F << ", df " << dfn << ", " << dfd;
    ++cases;
  }
  EXPECT_GT(cases, 700);
  EXPECT_EQ(upperTailFByTerms(0.0, 3, 10), 1.0);
  EXPECT_EQ(upperTailFByTerms(INFINITY, 3, 10), 0.0);
  EXPECT_TRUE(std::isnan(upperTailFByTerms(1.0, 0, 10)));
  EXPECT_EQ(upperTailFByTerms(2.0, 2.5, 10), upperTailFDF(2.0, 2.5, 10));  // no whole numerator df
}

TEST(RandomStream, MinimalStandardGenerator) {
  // The minimal standard generator's published check: from seed 1 the
  // 10000th state is 1043618065.
  std::int64_t s = 1;
  for (int i = 0; i < 10000; ++i) s = nextRandomState(s);
  EXPECT_EQ(s, 1043618065);
  EXPECT_EQ(jumpRandomState(1, 10000), 1043618065);
  RandomStream stream;
  seedRandomStream(stream, 1);
  int first[3];
  drawUniformIntegers(stream, 3, 100, first);
  EXPECT_EQ(first[0], static_cast<int>(16807 / 2147483647.0 * 100 + 1));
  EXPECT_EQ(stream.state, jumpRandomState(1, 3));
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
      {"linear with a small maximum step", [](int, const double* x, double& f) { f = x[0] + x[1]; },
       {0, 0}, {}, 4, 0.5},
      {"flat at the start", [](int, const double* x, double& f) { f = std::pow(x[0] - 1, 4) * 0 + 5.0 + 0 * x[1]; },
       {2, 2}, {2, 2}, 0, 0},
  };
  for (const MinimiserCase& c : cases) {
    SCOPED_TRACE(c.name);
    const double scale[2] = {1, 1};
    int iparam[kMinimiserIntegerSettings] = {0, 0, 0, 0};
    double rparam[kMinimiserRealSettings] = {};
    if (c.maxStep > 0) {
      iparam[0] = 1;
      rparam[5] = c.maxStep;
    }
    double x[2], f;
    const int type = static_cast<int>(DUMINF(c.f, 2, c.start.data(), scale, 1.0, iparam, rparam, x, f));
    EXPECT_EQ(type, c.expectedType);
    for (std::size_t i = 0; i < c.minimum.size(); ++i) EXPECT_NEAR(x[i], c.minimum[i], 1e-4);
  }
}

// Runs DUMINF with unit scales and the defaults, or with the given integer
// settings; returns the stop condition's number.
int minimise(const MinimiserObjective& f, const std::vector<double>& start, std::vector<double>& x,
             double& fx, const std::vector<int>& settings = {}) {
  const int n = static_cast<int>(start.size());
  const std::vector<double> scale(start.size(), 1.0);
  int iparam[kMinimiserIntegerSettings] = {0, 0, 0, 0};
  for (std::size_t i = 0; i < settings.size(); ++i) iparam[i] = settings[i];
  double rparam[kMinimiserRealSettings] = {};
  x.assign(start.size(), 0.0);
  return static_cast<int>(DUMINF(f, n, start.data(), scale.data(), 1.0, iparam, rparam, x.data(), fx));
}

double square(double v) { return v * v; }

// Problems of More, Garbow and Hillstrom's unconstrained set; their minima
// come from tests/fixtures/minimiser_minima.txt (tools/make_minimiser_golden.R).
const std::map<std::string, MinimiserObjective>& goldenProblems() {
  static const std::map<std::string, MinimiserObjective> problems = {
      {"rosenbrock", [](int, const double* x, double& f) { f = 100 * square(x[1] - x[0] * x[0]) + square(1 - x[0]); }},
      {"freudenstein_roth",
       [](int, const double* x, double& f) {
         f = square(-13 + x[0] + ((5 - x[1]) * x[1] - 2) * x[1]) + square(-29 + x[0] + ((x[1] + 1) * x[1] - 14) * x[1]);
       }},
      {"beale",
       [](int, const double* x, double& f) {
         f = square(1.5 - x[0] * (1 - x[1])) + square(2.25 - x[0] * (1 - x[1] * x[1])) +
             square(2.625 - x[0] * (1 - x[1] * x[1] * x[1]));
       }},
      {"helical_valley",
       [](int, const double* x, double& f) {
         const double theta = std::atan2(x[1], x[0]) / (2 * M_PI);
         f = 100 * square(x[2] - 10 * theta) + 100 * square(std::hypot(x[0], x[1]) - 1) + x[2] * x[2];
       }},
      {"wood",
       [](int, const double* x, double& f) {
         f = 100 * square(x[0] * x[0] - x[1]) + square(x[0] - 1) + square(x[2] - 1) + 90 * square(x[2] * x[2] - x[3]) +
             10.1 * (square(x[1] - 1) + square(x[3] - 1)) + 19.8 * (x[1] - 1) * (x[3] - 1);
       }},
  };
  return problems;
}

// Curved valleys, a local minimum, a 3- and a 4-parameter problem: the
// line search, the factored BFGS update and the gradient stop together must
// reach each minimum to the precision the gradient tolerance allows.
TEST(Minimiser, ReachesTheGoldenMinima) {
  std::ifstream in(testDataPath("fixtures/minimiser_minima.txt"));
  std::string line;
  int problems = 0;
  while (std::getline(in, line)) {
    std::istringstream fields(line);
    std::string name;
    int n = 0;
    fields >> name >> n;
    std::vector<double> start(static_cast<std::size_t>(n)), minimum(static_cast<std::size_t>(n));
    for (double& v : start) fields >> v;
    for (double& v : minimum) fields >> v;
    double fMinimum = 0.0;
    fields >> fMinimum;
    SCOPED_TRACE(name);
    ASSERT_TRUE(goldenProblems().count(name));
    std::vector<double> x;
    double f = 0.0;
    EXPECT_EQ(minimise(goldenProblems().at(name), start, x, f), 0);
    for (int i = 0; i < n; ++i)
      EXPECT_NEAR(x[static_cast<std::size_t>(i)], minimum[static_cast<std::size_t>(i)],
                  1e-5 * std::max(1.0, std::fabs(minimum[static_cast<std::size_t>(i)])));
    EXPECT_NEAR(f, fMinimum, 1e-9 * std::max(1.0, std::fabs(fMinimum)));
    ++problems;
  }
  EXPECT_EQ(problems, 5);
}

// Only an exactly zero gradient ends the run at the start point. Brown's
// badly scaled function has f = 1e12 at (1, 1), so its scaled gradient there
// (2e-6) is below the gradient tolerance although the point is far from the
// minimum at (1e6, 2e-6): the run must still move downhill.
TEST(Minimiser, OnlyAZeroGradientStopsAtTheStart) {
  const MinimiserObjective brown = [](int, const double* x, double& f) {
    f = square(x[0] - 1e6) + square(x[1] - 2e-6) + square(x[0] * x[1] - 2);
  };
  std::vector<double> x;
  double f = 0.0;
  minimise(brown, {1, 1}, x, f);
  EXPECT_GT(x[0], 100.0);
  EXPECT_LT(f, 0.999e12);
}

// Running out of objective evaluations inside a line search is an
// evaluation-limit stop (type 4), not a failed search, and returns the last
// accepted point: Rosenbrock's first full step from (-1.2, 1) overshoots and
// needs more backtracks than the limit of 5 evaluations allows.
TEST(Minimiser, EvaluationLimitInsideTheLineSearch) {
  std::vector<double> x;
  double f = 0.0;
  EXPECT_EQ(minimise(goldenProblems().at("rosenbrock"), {-1.2, 1}, x, f, {1, 0, 5, 0}), 4);
  EXPECT_EQ(x[0], -1.2);
  EXPECT_EQ(x[1], 1.0);
  EXPECT_DOUBLE_EQ(f, 24.2);
}

// False convergence: an objective whose value at the first forward-difference
// probe is off by 1 gives a gradient pointing uphill, so the first line
// search backtracks below the step tolerance and fails; central differences
// then find a lower point, but the run may not go on as if converging
// normally: a step below the step tolerance was refused and no other test
// ended the run (type 4). Without the bad probe the same problem converges.
TEST(Minimiser, FalseConvergenceAfterARefusedTinyStep) {
  for (const bool badProbe : {true, false}) {
    SCOPED_TRACE(badProbe ? "bad probe" : "clean");
    const double probe = std::sqrt(DBL_EPSILON);
    const MinimiserObjective f = [&](int, const double* x, double& value) {
      value = square(x[0] - 3) + 10 * square(x[1] + 1);
      if (badProbe && x[0] == probe && x[1] == 0.0) value += 1.0;
    };
    std::vector<double> x;
    double fx = 0.0;
    const int type = minimise(f, {0, 0}, x, fx);
    if (badProbe) {
      EXPECT_EQ(type, 4);
      EXPECT_LT(fx, 19.0);  // the lower point central differences found
    } else {
      EXPECT_LT(type, 4);
      EXPECT_NEAR(x[0], 3.0, 1e-5);
      EXPECT_NEAR(x[1], -1.0, 1e-5);
    }
  }
}

}  // namespace
