// Checks of option values that every subcommand shares, with messages in words:
// each names the range or the choices and the value given.
#pragma once

#include <charconv>
#include <cstdint>
#include <string>
#include <vector>

#include <CLI/CLI.hpp>

#include "core/parallel_loops.h"
#include "core/whole_numbers.h"

// A whole number from `lowest` to `highest`, read as every entry reads one
// (core/whole_numbers.h: decimal, "042" is 42, "-0" is 0). The value is
// handed on in its plain decimal form, so CLI11's own conversion never
// reads a leading zero as octal.
inline CLI::Validator wholeNumberCheck(std::int64_t lowest, std::int64_t highest) {
  return CLI::Validator(
      [lowest, highest](std::string& value) -> std::string {
        std::int64_t n = 0;
        if (!readWholeNumber(value, {lowest, highest}, n)) return wholeNumberProblem(value, {lowest, highest});
        value = std::to_string(n);
        return "";
      },
      std::to_string(lowest) + ".." + std::to_string(highest));
}
inline CLI::Validator wholeNumberCheck(WholeNumberBounds bounds) { return wholeNumberCheck(bounds.lowest, bounds.highest); }

// The most rows a report's table of top gene sets may have.
constexpr std::int64_t kLargestTopCount = 1000000;

// A thread count: a whole number from 1 to 4096.
inline CLI::Validator threadCountCheck() { return wholeNumberCheck(kThreadCountBounds); }

// A number between 0 and 1; `endsAllowed` says whether 0 and 1 themselves are.
inline CLI::Validator fractionCheck(bool endsAllowed) {
  return CLI::Validator(
      [endsAllowed](std::string& value) -> std::string {
        double x = 0;
        const char* end = value.data() + value.size();
        const auto [ptr, ec] = std::from_chars(value.data(), end, x);
        const bool inside = endsAllowed ? x >= 0.0 && x <= 1.0 : x > 0.0 && x < 1.0;
        if (!value.empty() && ec == std::errc() && ptr == end && inside) return "";
        return std::string("give a number between 0 and 1") + (endsAllowed ? "" : " (0 and 1 themselves excluded)") +
               ", not '" + value + "'";
      },
      endsAllowed ? "0..1" : "(0, 1)");
}

// One of a fixed list of words.
inline CLI::Validator choiceCheck(std::vector<std::string> choices) {
  std::string list;
  for (const std::string& c : choices) list += (list.empty() ? "" : ", ") + c;
  return CLI::Validator(
      [choices, list](std::string& value) -> std::string {
        for (const std::string& c : choices)
          if (value == c) return "";
        return "give one of " + list + "; not '" + value + "'";
      },
      "{" + list + "}");
}
