/*
 * Computes the incomplete beta function from a prefactor and a continued fraction. betaii builds
 * the prefactor from logGamma and picks the side on which betacf converges quickly. Conditions are
 * only ORed in, so flags from earlier calls survive.
 */
#include "numeric/beta_gamma_functions.h"

#include <cmath>

namespace {
constexpr int MAXIT = 100;
constexpr double kTolerance = 3e-16;
constexpr double kFloor = 1e-30;

// Keeps the fraction's divisors away from zero; a tiny negative value becomes positive too.
inline double floored(double v) { return std::fabs(v) < kFloor ? kFloor : v; }
}  // namespace

double betacf(double a, double b, double x, unsigned* conditions) {
  const double sab = a + b, ap1 = a + 1.0, am1 = a - 1.0;
  double c = 1.0;
  double d = 1.0 - sab * x / ap1;
  d = 1.0 / floored(d);
  double f = d;
  for (int m = 1; m <= MAXIT; ++m) {
    const int k = 2 * m;
    // Each pass applies an even and an odd term; only the odd term's factor is tested for
    // convergence.
    double alpha = m * (b - m) * x / ((am1 + k) * (a + k));
    d = floored(1.0 + alpha * d);
    c = floored(1.0 + alpha / c);
    d = 1.0 / d;
    f = f * d * c;
    alpha = -(a + m) * (sab + m) * x / ((a + k) * (ap1 + k));
    d = floored(1.0 + alpha * d);
    c = floored(1.0 + alpha / c);
    d = 1.0 / d;
    const double r = d * c;
    f = f * r;
    if (std::fabs(r - 1.0) < kTolerance) return f;
  }
  if (conditions != nullptr) *conditions |= kBetaFractionUnconverged;
  return f;
}

double betaii(double a, double b, double x, unsigned* conditions) {
  if ((x < 0.0 || x > 1.0) && conditions != nullptr) *conditions |= kBetaArgumentOutside;
  double front = 0.0;
  // At the ends front stays 0, giving exactly 0 or 1 for positive a and b without taking log(0).
  if (x != 0.0 && x != 1.0) {
    front = std::exp(logGamma(a + b) - logGamma(a) - logGamma(b) + a * std::log(x) +
                     b * std::log(1.0 - x));
  }
  if (x < (a + 1.0) / (a + b + 2.0)) return front * betacf(a, b, x, conditions) / a;
  // Uses I_x(a, b) = 1 - I_(1-x)(b, a). For a = 2, b = 3 the switch is at 3/7, so x = 0.6 is
  // evaluated at 0.4.
  return 1.0 - front * betacf(b, a, 1.0 - x, conditions) / b;
}

// Lanczos approximation for x > 0, kept in logs because Gamma itself overflows a double beyond
// about 171.
double logGamma(double x) {
  static constexpr double c[7] = {1.000000000190015,      76.18009172947146,
                                  -86.50532032941678,     24.01409824083091,
                                  -1.231739572450155,     0.001208650973866179,
                                  -0.000005395239384953};
  double t = x + 5.5;
  t = (x + 0.5) * std::log(t) - t;
  double s = c[0];
  double y = x;
  for (int i = 1; i <= 6; ++i) {
    y = y + 1.0;
    s = s + c[i] / y;
  }
  return t + std::log(2.5066282746310007 * s / x);
}
