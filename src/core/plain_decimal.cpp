/*
 * Reads a plain decimal by gathering its digits into one whole number, then dividing by a power of
 * ten; text outside that form gets nullptr, with value left untouched.
 */
#include "core/plain_decimal.h"

#include <bit>
#include <cstddef>
#include <cstdint>

namespace {

// Exact powers of ten as doubles (10^k is exact for k <= 22).
constexpr double kExactPowerOfTen[] = {1e0, 1e1, 1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                       1e8, 1e9, 1e10, 1e11, 1e12, 1e13, 1e14, 1e15};

}  // namespace

const char* parsePlainDecimal(const char* first, const char* end, double& value) {
  const char* p = first;
  // Signs come at random in real data: no branch on them.
  const std::uint64_t negative = p < end && *p == '-';
  p += negative;
  std::uint64_t w = 0;
  const char* wholeStart = p;
  while (p < end && static_cast<unsigned>(*p - '0') < 10u) w = w * 10 + static_cast<unsigned>(*p++ - '0');
  std::ptrdiff_t digits = p - wholeStart;
  if (digits == 0) return nullptr;
  int fraction = 0;
  if (p < end && *p == '.') {
    const char* fractionStart = ++p;
    while (p < end && static_cast<unsigned>(*p - '0') < 10u) w = w * 10 + static_cast<unsigned>(*p++ - '0');
    fraction = static_cast<int>(p - fractionStart);
    if (fraction == 0) return nullptr;
    digits += fraction;
  }
  // This test also keeps the table index in range and discards a w that wrapped around on a longer
  // run of digits.
  if (digits > 15) return nullptr;
  const double magnitude = static_cast<double>(w) / kExactPowerOfTen[fraction];
  // For "-7.25", 725 / 100 gives 7.25 and the flipped sign bit -7.25; "-0" becomes -0.0.
  value = std::bit_cast<double>(std::bit_cast<std::uint64_t>(magnitude) ^ (negative << 63));
  return p;
}
