// Small numerical layer under the routine names the engine's stages call:
// distribution functions, sorting, the uniform random integers and the
// library error state. Everything takes plain numbers and arrays.
#pragma once

#include <cstdint>

// P(X <= F) for X ~ F(dfn, dfd), real degrees of freedom; 0 for F <= 0.
double DFDF(double F, double dfn, double dfd);
// P(X > F), computed directly so that small p-values keep full precision.
double upperTailFDF(double F, double dfn, double dfd);
// Standard normal distribution function.
double DNORDF(double x);
// rb(1..n) = ra(1..n) in ascending order; ra and rb may be the same array.
void DSVRGN(int n, const double* ra, double* rb);

// Multiplicative congruential generator, modulus 2^31 - 1, multiplier 16807.
constexpr std::int64_t kRandomModulus = 2147483647;
constexpr std::int64_t kRandomMultiplier = 16807;

// Seeds the generator: 1..2147483646 as given, anything else from the clock.
void RNSET(int seed);
// The generator's current state, and setting it (for work split by jump-ahead).
std::int64_t randomState();
void setRandomState(std::int64_t state);
// NR integers uniform on 1..K into ir(1..NR), advancing the global state.
void RNUND(int nr, int k, int* ir);

// State after n further numbers: state * 16807^n mod (2^31 - 1).
std::int64_t jumpRandomState(std::int64_t state, std::uint64_t n);
// The seed the clock gives: hour*10000 + minute*100 + second + 1 (123457 if <= 1).
int clockSeed(int hour, int minute, int second);

inline std::int64_t nextRandomState(std::int64_t state) {
  // 16807 * state < 2^46: fold the product once by 2^31 = 1 (mod 2^31 - 1).
  std::uint64_t x = static_cast<std::uint64_t>(state) * 16807u;
  std::uint64_t r = (x & 0x7fffffffu) + (x >> 31);
  if (r >= 2147483647u) r -= 2147483647u;
  return static_cast<std::int64_t>(r);
}
inline int uniformIntegerFromState(std::int64_t state, int k) {
  double u = static_cast<double>(state) / 2147483647.0;
  return static_cast<int>(u * k + 1.0);
}

// Library error state: ERSET(0, 0, 0) silences every error for the rest of
// the run; N1RTY(1) returns the type of the error the last call recorded.
void ERSET(int iersvr, int ipact, int isact);
int N1RTY(int which);
// Used by the library's own routines to record (or clear, with 0) an error.
void recordLibraryError(int type, const char* message);
