// A step's ending as the command line says it, for tests that read a
// step's lines: "error: " before each line of the message, after the lines
// the step said itself. Returns the exit status the step ends with.
#pragma once

#include <ostream>
#include <sstream>
#include <string>

#include "core/outcome.h"

inline int sayEndingAsTheCommandLine(const StepOutcome& step, std::ostream& said) {
  std::istringstream lines(step.message);
  for (std::string line; std::getline(lines, line);) said << "error: " << line << '\n';
  return exitStatusOf(step.kind);
}
