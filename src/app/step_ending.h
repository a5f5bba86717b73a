// The one place where a step's ending, handed back as values, is said on
// the console and becomes the process exit status.
#pragma once

#include <ostream>
#include <string>

#include "core/outcome.h"

// The ending said as one error ("error: " and the message as it is, a
// quoted line below it included); the warnings were said where they arose.
inline int sayStepEnding(const StepOutcome& step, std::ostream& console) {
  if (!step.message.empty()) console << "error: " << step.message << '\n';
  return exitStatusOf(step.kind);
}

// An ending of several lines that are each an error (the report's, whose
// readers stop with their own lines), as one message said by sayStepEnding.
inline std::string eachLineAnError(const std::string& lines) {
  std::string said;
  for (const char c : lines) said += c == '\n' ? std::string("\nerror: ") : std::string(1, c);
  return said;
}

inline int sayEachLineAnError(StepOutcome step, std::ostream& console) {
  step.message = eachLineAnError(step.message);
  return sayStepEnding(step, console);
}
