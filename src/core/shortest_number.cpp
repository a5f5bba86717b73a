#include "core/shortest_number.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>

namespace {

// Decimals the quick path takes: below 1e5 a double's spacing is under
// 1.5e-11, so at most one number of 9 or fewer decimals reads back as it,
// and value * 1e9 stays far inside the doubles' exact whole numbers.
constexpr int kMostDecimals = 9;
constexpr double kScale = 1e9;
constexpr std::uint64_t kPowersOfTen[kMostDecimals + 1] = {1,         10,         100,        1000,
                                                          10000,     100000,     1000000,    10000000,
                                                          100000000, 1000000000};

constexpr char kDigitPairs[] =
    "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
    "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
    "8081828384858687888990919293949596979899";

// How many digits `n` (below 10^9) has.
int digitCount(std::uint64_t n) {
  int count = 1;
  while (count < kMostDecimals && n >= kPowersOfTen[count]) ++count;
  return count;
}

// The last `width` digits of `n`, zeros in front; returns their end.
char* writeDigits(char* out, std::uint64_t n, int width) {
  char* const end = out + width;
  char* at = end;
  for (; width >= 2; width -= 2) {
    at -= 2;
    std::memcpy(at, kDigitPairs + 2 * (n % 100), 2);
    n /= 100;
  }
  if (width == 1) *--at = static_cast<char>('0' + n % 10);
  return end;
}

// The quick path: `magnitude` in [0.001, 1e5) with a text of at most 9
// decimals. The shortest such text has the fewest decimals; the whole
// number nearest magnitude * 1e9 is it times a power of ten (the product is
// off by under 0.02), so its trailing zeros give the decimals, and the
// quotient, rounded once, tells whether the text reads back as the value.
// In this range to_chars takes the fixed notation (never longer than the
// scientific one there, and fixed wins a tie).
bool writeShortDecimal(char*& out, double magnitude) {
  if (!(magnitude >= 1e-3 && magnitude < 1e5)) return false;
  // Rounded to the nearest whole number (the product is positive).
  std::uint64_t digits = static_cast<std::uint64_t>(magnitude * kScale + 0.5);
  int decimals = kMostDecimals;
  while (decimals > 0 && digits % 10 == 0) {
    digits /= 10;
    --decimals;
  }
  const std::uint64_t power = kPowersOfTen[decimals];
  if (static_cast<double>(digits) / static_cast<double>(power) != magnitude) return false;
  const std::uint64_t whole = digits / power;
  out = writeDigits(out, whole, digitCount(whole));
  if (decimals > 0) {
    *out++ = '.';
    out = writeDigits(out, digits % power, decimals);
  }
  return true;
}

}  // namespace

char* writeShortestNumber(char* out, double value) {
  char* at = out;
  if (std::signbit(value)) *at++ = '-';
  if (writeShortDecimal(at, std::fabs(value))) return at;
  return std::to_chars(out, out + kShortestNumberRoom, value).ptr;
}
