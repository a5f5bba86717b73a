/*
 * Turns plain numbers and arrays into F and normal probabilities and sorted copies, using Boost,
 * the complementary error function and std::sort. The two F functions answer their limiting cases
 * themselves, so Boost is asked only about a positive finite F with positive degrees of freedom.
 */
#include "numeric/numerical_library.h"

#include <algorithm>
#include <cmath>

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

// erfc keeps the lower tail: at x = -10 it gives about 7.6e-24, where 0.5 * (1 + erf) would round
// to 0.
double DNORDF(double x) { return 0.5 * std::erfc(-x / std::sqrt(2.0)); }

void DSVRGN(int n, const double* ra, double* rb) {
  if (n <= 0) return;
  // std::copy must not write onto its own source range, so sorting in place skips it.
  if (ra != rb) std::copy(ra, ra + n, rb);
  std::sort(rb, rb + n);
}
