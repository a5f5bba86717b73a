// Small numerical layer under the routine names the engine's stages call:
// distribution functions, sorting, the uniform random integers and the
// library error state. Everything takes plain numbers and arrays.
#pragma once

#include <cstdint>

#include "numeric/random_stream.h"

// P(X <= F) for X ~ F(dfn, dfd), real degrees of freedom; 0 for F <= 0.
double DFDF(double F, double dfn, double dfd);
// P(X > F), computed directly so that small p-values keep full precision.
double upperTailFDF(double F, double dfn, double dfd);
// Standard normal distribution function.
double DNORDF(double x);
// rb(1..n) = ra(1..n) in ascending order; ra and rb may be the same array.
void DSVRGN(int n, const double* ra, double* rb);

// The library's one random stream, which RNSET seeds and RNUND draws from.
RandomStream& libraryRandomStream();
// Seeds the stream: 1..2147483646 as given, anything else from the clock.
void RNSET(int seed);
// NR integers uniform on 1..K into ir(1..NR), advancing the library's stream.
void RNUND(int nr, int k, int* ir);

// Library error state: ERSET(0, 0, 0) silences every error for the rest of
// the run; N1RTY(1) returns the type of the error the last call on this
// thread recorded.
void ERSET(int iersvr, int ipact, int isact);
int N1RTY(int which);
// Used by the library's own routines to record (or clear, with 0) an error.
void recordLibraryError(int type, const char* message);
