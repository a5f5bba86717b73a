#include "numeric/numerical_library.h"

#include <algorithm>
#include <cmath>
#include <ctime>
#include <cstdio>
#include <cstdlib>

#include <boost/math/distributions/fisher_f.hpp>

namespace {

// Distribution functions must never throw or print: a bad argument gives NaN.
using QuietPolicy = boost::math::policies::policy<
    boost::math::policies::domain_error<boost::math::policies::ignore_error>,
    boost::math::policies::pole_error<boost::math::policies::ignore_error>,
    boost::math::policies::overflow_error<boost::math::policies::ignore_error>,
    boost::math::policies::underflow_error<boost::math::policies::ignore_error>,
    boost::math::policies::denorm_error<boost::math::policies::ignore_error>,
    boost::math::policies::evaluation_error<boost::math::policies::ignore_error>,
    boost::math::policies::rounding_error<boost::math::policies::ignore_error>,
    boost::math::policies::indeterminate_result_error<boost::math::policies::ignore_error>>;
using FDistribution = boost::math::fisher_f_distribution<double, QuietPolicy>;

std::int64_t generatorState = 123457;

struct LibraryErrorState {
  bool silent = false;
  int lastType = 0;
};
LibraryErrorState errorState;

}  // namespace

double DFDF(double F, double dfn, double dfd) {
  if (!(F > 0.0)) return 0.0;
  if (!(dfn > 0.0) || !(dfd > 0.0)) return std::nan("");
  if (std::isinf(F)) return 1.0;
  return boost::math::cdf(FDistribution(dfn, dfd), F);
}

double upperTailFDF(double F, double dfn, double dfd) {
  if (!(F > 0.0)) return 1.0;
  if (!(dfn > 0.0) || !(dfd > 0.0)) return std::nan("");
  if (std::isinf(F)) return 0.0;
  return boost::math::cdf(boost::math::complement(FDistribution(dfn, dfd), F));
}

double DNORDF(double x) { return 0.5 * std::erfc(-x / std::sqrt(2.0)); }

void DSVRGN(int n, const double* ra, double* rb) {
  if (n <= 0) return;
  if (ra != rb) std::copy(ra, ra + n, rb);
  std::sort(rb, rb + n);
}

int clockSeed(int hour, int minute, int second) {
  int seed = hour * 10000 + minute * 100 + second + 1;
  return seed <= 1 ? 123457 : seed;
}

void RNSET(int seed) {
  if (seed >= 1 && seed <= 2147483646) {
    generatorState = seed;
    return;
  }
  std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  generatorState = clockSeed(local.tm_hour, local.tm_min, local.tm_sec);
}

std::int64_t randomState() { return generatorState; }
void setRandomState(std::int64_t state) { generatorState = state; }

void RNUND(int nr, int k, int* ir) {
  std::int64_t s = generatorState;
  for (int i = 0; i < nr; ++i) {
    s = nextRandomState(s);
    ir[i] = uniformIntegerFromState(s, k);
  }
  generatorState = s;
}

std::int64_t jumpRandomState(std::int64_t state, std::uint64_t n) {
  std::uint64_t result = static_cast<std::uint64_t>(state);
  std::uint64_t base = static_cast<std::uint64_t>(kRandomMultiplier);
  const std::uint64_t m = static_cast<std::uint64_t>(kRandomModulus);
  while (n > 0) {
    if (n & 1u) result = (result * base) % m;
    base = (base * base) % m;
    n >>= 1;
  }
  return static_cast<std::int64_t>(result);
}

void ERSET(int iersvr, int ipact, int isact) {
  errorState.silent = (iersvr == 0 && ipact == 0 && isact == 0);
}

int N1RTY(int which) { return which == 1 ? errorState.lastType : 0; }

void recordLibraryError(int type, const char* message) {
  errorState.lastType = type;
  if (type == 0 || errorState.silent) return;
  // Default handling: types 3 to 5 are reported, 4 and 5 also stop the run.
  if (type >= 3) std::fprintf(stdout, " *** library error of type %d: %s\n", type, message);
  if (type >= 4) {
    std::fflush(stdout);
    std::exit(1);
  }
}
