// The shortest text of a double: the same bytes as std::to_chars for every
// value, on the quick path's edges and far from them.
#include <gtest/gtest.h>

#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "core/shortest_number.h"

namespace {

std::string standardText(double v) {
  char text[kShortestNumberRoom];
  return std::string(text, std::to_chars(text, text + sizeof text, v).ptr);
}

std::string shortestText(double v) {
  char text[kShortestNumberRoom];
  return std::string(text, writeShortestNumber(text, v));
}

// Counts the values whose text differs, showing the first few.
int mismatches(const std::vector<double>& values) {
  int wrong = 0;
  for (const double v : values) {
    const std::string expected = standardText(v), got = shortestText(v);
    if (expected == got) continue;
    if (++wrong <= 5) ADD_FAILURE() << "bits " << std::bit_cast<std::uint64_t>(v) << ": to_chars " << expected
                                    << ", here " << got;
  }
  return wrong;
}

// A value and its neighbours a few spacings either side.
void addWithNeighbours(std::vector<double>& values, double v) {
  double down = v, up = v;
  values.push_back(v);
  for (int i = 0; i < 3; ++i) {
    down = std::nextafter(down, -INFINITY);
    up = std::nextafter(up, INFINITY);
    values.push_back(down);
    values.push_back(up);
  }
}

TEST(ShortestNumber, EdgesOfTheQuickPathAsToChars) {
  std::vector<double> values;
  for (const double v : {0.0, 1e-3, 1e-4, 0.00999, 0.01, 0.1, 0.3, 1.0 / 3, 1.0, 7.0, 9.999999999, 10.0, 99999.0,
                         99999.999999999, 1e5, 1e4, 12345.678901234, 0.001000000001, 8.0615, 8.06160, 1e-300, 1e300,
                         -100000000.0, 4.5e15, 9.007199254740993e15, std::numeric_limits<double>::denorm_min(),
                         std::numeric_limits<double>::max(), std::numeric_limits<double>::infinity()}) {
    addWithNeighbours(values, v);
    addWithNeighbours(values, -v);
  }
  values.push_back(std::numeric_limits<double>::quiet_NaN());
  values.push_back(-std::numeric_limits<double>::quiet_NaN());
  EXPECT_EQ(mismatches(values), 0);
}

TEST(ShortestNumber, DecimalsAndRandomBitsAsToChars) {
  std::mt19937_64 random(20270101);
  std::vector<double> values;
  // Values as tables hold them: 0 to 12 decimals, magnitudes 1e-5 to 1e6,
  // read from their text as a reader would.
  std::uniform_real_distribution<double> exponent(-5.0, 6.0);
  for (int decimals = 0; decimals <= 12; ++decimals)
    for (int i = 0; i < 40000; ++i) {
      char text[64];
      const double v = std::pow(10.0, exponent(random)) * (i % 2 ? -1 : 1);
      const auto end = std::to_chars(text, text + sizeof text, v, std::chars_format::fixed, decimals).ptr;
      double read = 0;
      std::from_chars(text, end, read);
      values.push_back(read);
    }
  // Arbitrary doubles, and arbitrary ones in the quick path's range.
  std::uniform_real_distribution<double> inRange(1e-3, 1e5);
  for (int i = 0; i < 200000; ++i) {
    values.push_back(std::bit_cast<double>(random()));
    values.push_back(inRange(random));
  }
  EXPECT_EQ(mismatches(values), 0);
}

}  // namespace
