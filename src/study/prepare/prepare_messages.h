// How prepare speaks: notes (left out when quiet), warnings (kept for
// prepare.json) and the one refusal or failure that ends it, a line each.
#pragma once

#include <cstdint>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "core/outcome.h"
#include "study/option_names.h"

struct PrepareMessages {
  std::ostream& out;
  bool quiet = false;
  std::vector<std::string>& warnings;
  // The refusal or failure as said, without "error: ", for a caller that
  // hands it on (the packages raise it) instead of showing the lines.
  std::string ending{};
  // How the lines name the options: the command line's, or a package's arguments.
  OptionSpelling spelling = OptionSpelling::commandLine;

  std::string option(std::string_view flag) const { return optionName(flag, spelling); }

  static constexpr int kRefused = exitStatusOf(Outcome::refusedInput);
  static constexpr int kFailed = exitStatusOf(Outcome::readFailure);

  int refuse(const std::string& text) {
    out << "error: " << text << '\n';
    ending = text;
    return kRefused;
  }
  int fail(const std::string& text) {
    out << "error: " << text << '\n';
    ending = text;
    return kFailed;
  }
  void warn(const std::string& text) {
    out << "warning: " << text << '\n';
    warnings.push_back(text);
  }
  void note(const std::string& text) {
    if (!quiet) out << text << '\n';
  }
};

inline std::string plural(std::int64_t n, const std::string& word) {
  return std::to_string(n) + " " + word + (n == 1 ? "" : "s");
}
