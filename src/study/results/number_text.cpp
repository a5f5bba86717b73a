#include "study/results/number_text.h"

#include <charconv>
#include <cmath>
#include <cstdio>

std::string exactNumberText(double value) {
  if (std::isnan(value)) return "NA";
  char buffer[64];
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
  return std::string(buffer, result.ptr);
}

std::string readableNumberText(double value) {
  if (std::isnan(value)) return "NA";
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "%.6g", value);
  return buffer;
}

double pForQValues(double p, bool exactTail) { return exactTail && p < kSmallestWrittenTail ? kSmallestWrittenTail : p; }

std::string setPValueText(double p, bool exactTail) {
  if (exactTail && p < kSmallestWrittenTail) return "<1e-307";
  return readableNumberText(p);
}
