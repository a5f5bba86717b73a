/*
 * Parses the magnitude digit by digit, applies the sign, then checks the bounds; the int overload
 * narrows the 64-bit result, and value is written only on success.
 */
#include "core/whole_numbers.h"

#include <limits>

bool readWholeNumber(std::string_view text, WholeNumberBounds bounds, std::int64_t& value) {
  const bool negative = !text.empty() && text.front() == '-';
  const std::string_view digits = negative ? text.substr(1) : text;
  if (digits.empty()) return false;
  std::int64_t n = 0;
  for (const char c : digits) {
    if (c < '0' || c > '9') return false;
    // The test before multiplying prevents signed overflow: with d = 8, n may be at most
    // 922337203685477579.
    const int d = c - '0';
    // Past the largest bound any entry has, the value is out of range.
    if (n > (std::numeric_limits<std::int64_t>::max() - d) / 10) return false;
    n = 10 * n + d;
  }
  n = negative ? -n : n;
  if (n < bounds.lowest || n > bounds.highest) return false;
  value = n;
  return true;
}

bool readWholeNumber(std::string_view text, WholeNumberBounds bounds, int& value) {
  std::int64_t n = 0;
  // Bounds that do not fit int are refused outright, so the cast below cannot lose digits.
  if (bounds.lowest < std::numeric_limits<int>::min() || bounds.highest > std::numeric_limits<int>::max() ||
      !readWholeNumber(text, bounds, n))
    return false;
  value = static_cast<int>(n);
  return true;
}

std::string wholeNumberProblem(std::string_view text, WholeNumberBounds bounds) {
  return "give a whole number from " + std::to_string(bounds.lowest) + " to " + std::to_string(bounds.highest) +
         ", not '" + std::string(text) + "'";
}
