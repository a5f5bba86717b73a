/*
 * Turns doubles into text. The printf-like functions share appendCharsFormat, and the readable and
 * p-value texts build on the six-digit form. Functions that append leave the existing content of
 * `out` in place.
 */
#include "study/results/number_text.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>

#include "engine/output_format.h"

namespace {

// std::to_chars with a precision writes what printf writes. 400 characters
// hold "%.40f" of the largest double.
void appendCharsFormat(std::string& out, double value, std::chars_format format, int precision) {
  char buffer[400];
  // The clamp keeps the buffer large enough: the largest double has 309 digits before the point,
  // plus a sign, the point and 40 decimals.
  const std::to_chars_result result =
      std::to_chars(buffer, buffer + sizeof buffer, value, format, std::clamp(precision, 0, 40));
  out.append(buffer, result.ptr);
}

}  // namespace

void appendFixedDigits(std::string& out, double value, int decimals) {
  appendCharsFormat(out, value, std::chars_format::fixed, decimals);
}

void appendSignificantDigits(std::string& out, double value, int digits) {
  appendCharsFormat(out, value, std::chars_format::general, digits);
}

void appendScientificDigits(std::string& out, double value, int digits) {
  appendCharsFormat(out, value, std::chars_format::scientific, digits);
}

std::string setTableNumberText(double value) {
  std::string text;
  appendFixed(text, value, 15, 8);
  // For text of blanks only, the search returns npos, which substr would reject with an exception;
  // the minimum gives an empty string instead.
  return text.substr(std::min(text.find_first_not_of(' '), text.size()));
}

std::string exactNumberText(double value) {
  if (std::isnan(value)) return "NA";
  char buffer[64];
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
  return std::string(buffer, result.ptr);
}

std::string readableNumberText(double value) {
  std::string text;
  appendReadableNumber(text, value);
  return text;
}

void appendReadableNumber(std::string& out, double value) {
  if (std::isnan(value))
    out += "NA";
  else
    appendSignificantDigits(out, value, 6);
}

// An exact tail of 0 becomes 1e-307, while a 0 that is not an exact tail stays 0.
double pForQValues(double p, bool exactTail) { return exactTail && p < kSmallestWrittenTail ? kSmallestWrittenTail : p; }

std::string setPValueText(double p, bool exactTail) {
  std::string text;
  appendSetPValue(text, p, exactTail);
  return text;
}

void appendSetPValue(std::string& out, double p, bool exactTail) {
  // The text spells out kSmallestWrittenTail, so the two must change together. NaN fails the
  // comparison and comes out as "NA".
  if (exactTail && p < kSmallestWrittenTail)
    out += "<1e-307";
  else
    appendReadableNumber(out, p);
}
