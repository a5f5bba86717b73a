// Checks of option values that every subcommand shares, with messages in words.
#pragma once

#include <charconv>
#include <string>

#include <CLI/CLI.hpp>

// A thread count: a whole number from 1 to 4096.
inline CLI::Validator threadCountCheck() {
  return CLI::Validator(
      [](std::string& value) -> std::string {
        int n = 0;
        const char* end = value.data() + value.size();
        const auto [ptr, ec] = std::from_chars(value.data(), end, n);
        if (ec == std::errc() && ptr == end && n >= 1 && n <= 4096) return "";
        return "give a whole number from 1 to 4096, not '" + value + "'";
      },
      "1..4096");
}
