// The engine's random stream as a value: the multiplicative congruential
// generator with modulus 2^31 - 1 and multiplier 16807, and its jump-ahead.
// A routine that draws takes the stream it draws from, so any block of
// draws can start at its own offset (threads, shards) and give the numbers
// one sequential pass would.
#pragma once

#include <cstdint>

constexpr std::int64_t kRandomModulus = 2147483647;
constexpr std::int64_t kRandomMultiplier = 16807;
// The state a stream has before it is seeded.
constexpr std::int64_t kUnseededRandomState = 123457;

struct RandomStream {
  std::int64_t state = kUnseededRandomState;
};

inline std::int64_t nextRandomState(std::int64_t state) {
  // 16807 * state < 2^46: fold the product once by 2^31 = 1 (mod 2^31 - 1).
  // A state is below 2^31: a 32 x 32-bit product, which vector units have.
  std::uint64_t x = static_cast<std::uint64_t>(static_cast<std::uint32_t>(state)) * 16807u;
  std::uint64_t r = (x & 0x7fffffffu) + (x >> 31);
  if (r >= 2147483647u) r -= 2147483647u;
  return static_cast<std::int64_t>(r);
}

// The integer uniform on 1..k that a state gives.
inline int uniformIntegerFromState(std::int64_t state, int k) {
  double u = static_cast<double>(state) / 2147483647.0;
  return static_cast<int>(u * k + 1.0);
}

// floor(state * k / (2^31 - 1)) by folding the product (no division), for
// 1 <= k < 2^31 - 1. floor(fl(fl(state / M) * k) + 1) is off this plus one
// only when state * k / M lies within about 2^-20 of a whole number (the two
// roundings move it by less than that); `nearWhole` is set to 1 there, so
// the double formula decides.
inline std::uint64_t foldedUniformIndex(std::uint64_t state, std::uint64_t k, std::uint64_t& nearWhole) {
  constexpr std::uint64_t kModulus = 2147483647u;
  // x = hi * 2^31 + lo = hi * M + (hi + lo), and hi + lo < M + k < 2M.
  const std::uint64_t x = static_cast<std::uint64_t>(static_cast<std::uint32_t>(state)) * static_cast<std::uint32_t>(k);
  std::uint64_t q = x >> 31;
  std::uint64_t rem = (x & kModulus) + q;
  const std::uint64_t over = rem >= kModulus ? 1u : 0u;
  q += over;
  rem -= over * kModulus;
  nearWhole = rem - 4097u >= kModulus - 8193u ? 1u : 0u;  // rem <= 4096 or rem >= M - 4096
  return q;
}

// The same index as uniformIntegerFromState, mostly by integer arithmetic.
inline int fastUniformInteger(std::int64_t state, int k) {
  std::uint64_t nearWhole = 0;
  const std::uint64_t q =
      foldedUniformIndex(static_cast<std::uint64_t>(state), static_cast<std::uint64_t>(k), nearWhole);
  if (nearWhole == 0) return static_cast<int>(q + 1);
  return uniformIntegerFromState(state, k);
}

// a * b mod (2^31 - 1) for states a, b: the product folded twice by
// 2^31 = 1 (mod 2^31 - 1). Moves a stream by the n numbers that b =
// jumpRandomState(1, n) stands for.
inline std::int64_t multiplyRandomStates(std::int64_t a, std::int64_t b) {
  const std::uint64_t x = static_cast<std::uint64_t>(a) * static_cast<std::uint64_t>(b);
  std::uint64_t r = (x & 0x7fffffffu) + (x >> 31);
  r = (r & 0x7fffffffu) + (r >> 31);
  return static_cast<std::int64_t>(r);
}

// State after n further numbers: state * 16807^n mod (2^31 - 1).
std::int64_t jumpRandomState(std::int64_t state, std::uint64_t n);
inline void skipRandomStream(RandomStream& stream, std::uint64_t n) {
  stream.state = jumpRandomState(stream.state, n);
}

// 1..2147483646 as given, anything else from the clock.
void seedRandomStream(RandomStream& stream, int seed);
// The seed the clock gives: hour*10000 + minute*100 + second + 1 (123457 if <= 1).
int clockSeed(int hour, int minute, int second);

// nr integers uniform on 1..k into ir(1..nr), advancing the stream.
void drawUniformIntegers(RandomStream& stream, int nr, int k, int* ir);
