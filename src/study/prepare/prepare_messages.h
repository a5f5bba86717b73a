// How prepare speaks: notes (left out when quiet), warnings (kept for
// prepare.json) and the one refusal or failure that ends it, kept as a value.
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
  // The refusal or failure that ended the step, without "error: ", and its
  // kind: handed back as values, said by the command line alone.
  std::string ending{};
  // How the lines name the options: the command line's, or a package's arguments.
  OptionSpelling spelling = OptionSpelling::commandLine;
  Outcome endingKind = Outcome::finished;

  std::string option(std::string_view flag) const { return optionName(flag, spelling); }

  static constexpr int kRefused = exitStatusOf(Outcome::refusedInput);
  static constexpr int kFailed = exitStatusOf(Outcome::readFailure);

  int refuse(const std::string& text) {
    end(Outcome::refusedInput, text);
    return kRefused;
  }
  int fail(const std::string& text) {
    end(Outcome::readFailure, text);
    return kFailed;
  }
  int lackStorage(const std::string& text) {
    end(Outcome::outOfMemory, text);
    return kFailed;
  }
  void end(Outcome kind, const std::string& text) {
    endingKind = kind;
    ending = text;
  }
  // Warnings are said where they arise, among the notes, and kept as values.
  void warn(const std::string& text) {
    out << "warning: " << text << '\n';
    warnings.push_back(text);
  }
  void note(const std::string& text) {
    if (!quiet) out << text << '\n';
  }
  // The step's ending as values: the warnings so far and what ended it.
  StepOutcome outcome() const { return {endingKind, ending, warnings}; }
};

inline std::string plural(std::int64_t n, const std::string& word) {
  return std::to_string(n) + " " + word + (n == 1 ? "" : "s");
}
