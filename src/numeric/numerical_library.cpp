#include "numeric/numerical_library.h"

#include <algorithm>
#include <atomic>
#include <cmath>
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

// The silencing holds for the whole process; the last error type is each
// thread's own, so fits that run side by side (one per relabelled study)
// read their own minimiser's condition.
struct LibraryErrorState {
  std::atomic<bool> silent{false};
};
LibraryErrorState errorState;
thread_local int lastErrorType = 0;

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

RandomStream& libraryRandomStream() {
  static RandomStream stream;
  return stream;
}

void RNSET(int seed) { seedRandomStream(libraryRandomStream(), seed); }

void RNUND(int nr, int k, int* ir) { drawUniformIntegers(libraryRandomStream(), nr, k, ir); }

void ERSET(int iersvr, int ipact, int isact) {
  errorState.silent = (iersvr == 0 && ipact == 0 && isact == 0);
}

int N1RTY(int which) { return which == 1 ? lastErrorType : 0; }

void recordLibraryError(int type, const char* message) {
  lastErrorType = type;
  if (type == 0 || errorState.silent) return;
  // Default handling: types 3 to 5 are reported, 4 and 5 also stop the run.
  if (type >= 3) std::fprintf(stdout, " *** library error of type %d: %s\n", type, message);
  if (type >= 4) {
    std::fflush(stdout);
    std::exit(1);
  }
}
