#include "numeric/numerical_library.h"

#include <algorithm>
#include <cmath>

#include <boost/math/distributions/fisher_f.hpp>
#include <boost/math/special_functions/gamma.hpp>

#include "numeric/beta_gamma_functions.h"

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
// ln Gamma in double, thread-safe (std::lgamma writes signgam).
using DoublePolicy = boost::math::policies::policy<boost::math::policies::promote_double<false>>;

double logGammaOf(double x) { return boost::math::lgamma(x, DoublePolicy()); }

// I_x(a, 1/2) by the continued fraction, and its front factor
// x^a (1-x)^(1/2) Gamma(a + 1/2) / (Gamma(a) Gamma(1/2)) from exact ln Gamma;
// false when the fraction did not converge.
bool incompleteBetaHalf(double a, double x, double oneMinusX, double& value, double& front) {
  const double b = 0.5;
  const double logGammaHalf = 0.57236494292470008707;  // ln sqrt(pi)
  // Every gene of a complete study has the same a (half the denominator's
  // degrees of freedom): its ln Gamma difference is kept for the next call.
  thread_local double lastA = std::nan(""), lastDifference = 0.0;
  if (!(a == lastA)) {
    lastDifference = logGammaOf(a + b) - logGammaOf(a);
    lastA = a;
  }
  front = std::exp(lastDifference - logGammaHalf + a * std::log(x) + b * std::log(oneMinusX));
  unsigned conditions = 0;
  if (x < (a + 1.0) / (a + b + 2.0)) value = front * betacf(a, b, x, &conditions) / a;
  else value = 1.0 - front * betacf(b, a, oneMinusX, &conditions) / b;
  return conditions == 0;
}

}  // namespace

double DFDF(double F, double dfn, double dfd) {
  // The negated comparison also catches a NaN F, which gives 0 here and 1 in the upper tail.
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

double upperTailFByTerms(double F, double dfn, double dfd) {
  if (!(F > 0.0)) return 1.0;
  if (!(dfn > 0.0) || !(dfd > 0.0)) return std::nan("");
  if (std::isinf(F)) return 0.0;
  if (dfn != std::floor(dfn) || dfn > 400.0) return upperTailFDF(F, dfn, dfd);
  const double a = 0.5 * dfd;
  const double scaled = dfn * F;
  const double x = dfd / (dfd + scaled), oneMinusX = scaled / (dfd + scaled);
  const int terms = static_cast<int>(dfn) / 2;
  double tail = 0.0, term = 0.0, b = 0.0;
  if (static_cast<int>(dfn) % 2 == 0) {
    term = std::pow(x, a);  // the step from I_x(a, 0) = 0 to I_x(a, 1)
    b = 0.0;
  } else {
    double front = 0.0;
    if (!incompleteBetaHalf(a, x, oneMinusX, tail, front)) return upperTailFDF(F, dfn, dfd);
    if (terms == 0) return tail;
    // The step to b = 3/2: x^a (1-x)^(1/2) Gamma(a + 1/2) / (Gamma(a) Gamma(3/2)),
    // the front factor over Gamma(3/2) / Gamma(1/2) = 1/2.
    term = 2.0 * front;
    b = 0.5;
  }
  // I_x(a, b + 1) = I_x(a, b) + x^a (1-x)^b Gamma(a + b) / (Gamma(a) Gamma(b + 1)).
  for (int j = 0; j < terms; ++j) {
    tail += term;
    term *= oneMinusX * (a + b) / (b + 1.0);
    b += 1.0;
  }
  return std::min(tail, 1.0);
}

// erfc keeps the lower tail: at x = -10 it gives about 7.6e-24, where 0.5 * (1 + erf) would round
// to 0.
double DNORDF(double x) { return 0.5 * std::erfc(-x / std::sqrt(2.0)); }

void DSVRGN(int n, const double* ra, double* rb) {
  if (n <= 0) return;
  // std::copy must not write onto its own source range, so sorting in place skips it.
  if (ra != rb) std::copy(ra, ra + n, rb);
  std::sort(rb, rb + n);
}
