/*
 * Seeds, advances and jumps the generator's state, which is the one thing carried between calls.
 * Drawing steps through the numbers one by one, while jumping reaches the same state in about
 * log2(n) rounds.
 */
#include "numeric/random_stream.h"

#include <ctime>

std::int64_t jumpRandomState(std::int64_t state, std::uint64_t n) {
  std::int64_t result = state;
  std::int64_t power = kRandomMultiplier;  // 16807^(2^i)
  // Square and multiply over the bits of n: for n = 5 (binary 101) the result takes in 16807^1 and
  // 16807^4.
  while (n > 0) {
    if (n & 1u) result = multiplyRandomStates(result, power);
    power = multiplyRandomStates(power, power);
    n >>= 1;
  }
  return result;
}

int clockSeed(int hour, int minute, int second) {
  int seed = hour * 10000 + minute * 100 + second + 1;
  // Midnight gives 0 + 1 = 1 and takes the fixed seed instead; 23:59:59 gives 236000.
  return seed <= 1 ? 123457 : seed;
}

void seedRandomStream(RandomStream& stream, int seed) {
  if (seed >= 1 && seed <= 2147483646) {
    stream.state = seed;
    return;
  }
  std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  stream.state = clockSeed(local.tm_hour, local.tm_min, local.tm_sec);
}

void drawUniformIntegers(RandomStream& stream, int nr, int k, int* ir) {
  std::int64_t s = stream.state;
  for (int i = 0; i < nr; ++i) {
    s = nextRandomState(s);
    ir[i] = uniformIntegerFromState(s, k);
  }
  stream.state = s;
}
