// Small numerical layer under the routine names the engine's stages call:
// distribution functions and sorting. Everything takes plain numbers and
// arrays and keeps no state; the random stream is a value (random_stream.h).
#pragma once

// P(X <= F) for X ~ F(dfn, dfd), real degrees of freedom; 0 for F <= 0.
double DFDF(double F, double dfn, double dfd);
// P(X > F), computed directly so that small p-values keep full precision.
double upperTailFDF(double F, double dfn, double dfd);
// P(X > F) as upperTailFDF gives it, to about 1e-14 relative, at the cost
// of a whole-number numerator df of 2 for any: with x = dfd / (dfd + dfn F)
// the tail is I_x(dfd/2, dfn/2), a finite sum of terms for an even dfn and
// the two-sided t tail I_x(dfd/2, 1/2) plus such terms for an odd one. A
// dfn that is no whole number (or above 400) takes upperTailFDF.
double upperTailFByTerms(double F, double dfn, double dfd);
// Standard normal distribution function.
double DNORDF(double x);
// rb(1..n) = ra(1..n) in ascending order; ra and rb may be the same array.
void DSVRGN(int n, const double* ra, double* rb);
