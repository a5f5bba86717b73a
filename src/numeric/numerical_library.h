// Small numerical layer under the routine names the engine's stages call:
// distribution functions and sorting. Everything takes plain numbers and
// arrays and keeps no state; the random stream is a value (random_stream.h).
#pragma once

// P(X <= F) for X ~ F(dfn, dfd), real degrees of freedom; 0 for F <= 0.
double DFDF(double F, double dfn, double dfd);
// P(X > F), computed directly so that small p-values keep full precision.
double upperTailFDF(double F, double dfn, double dfd);
// Standard normal distribution function.
double DNORDF(double x);
// rb(1..n) = ra(1..n) in ascending order; ra and rb may be the same array.
void DSVRGN(int n, const double* ra, double* rb);
