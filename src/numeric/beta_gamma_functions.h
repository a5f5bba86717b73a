// Regularized incomplete beta function (two-sided t p-values), its continued
// fraction and ln Gamma. Two rare conditions leave the incomplete beta an
// approximation; they are returned to the caller, which reports them.
#pragma once

// Conditions, ORed into *conditions when given.
enum BetaCondition : unsigned {
  kBetaFractionUnconverged = 1u,  // a or b too big, or MAXIT too small in betacf
  kBetaArgumentOutside = 2u,      // bad argument x in betaii: outside [0, 1]
};

double betaii(double a, double b, double x, unsigned* conditions = nullptr);
double betacf(double a, double b, double x, unsigned* conditions = nullptr);
double logGamma(double x);
