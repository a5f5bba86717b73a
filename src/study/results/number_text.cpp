#include "study/results/number_text.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>

#include "engine/output_format.h"

std::string setTableNumberText(double value) {
  std::string text;
  appendFixed(text, value, 15, 8);
  return text.substr(std::min(text.find_first_not_of(' '), text.size()));
}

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
