// How a piece of work ended, in the words every floor uses, and the one
// place where that becomes the process exit status.
#pragma once

#include <string>
#include <vector>

enum class Outcome {
  finished,       // the work is done: exit 0
  noGeneSets,     // finished at a gene set file declaring no sets: exit 0
  // The input is at fault: an argument, a folder in use, a missing,
  // malformed, truncated or out-of-range input, a failed design or gene set
  // check, a mode this build does not have. Exit 2.
  refusedInput,
  // The system is at fault (exit 1): a read or a write the operating system
  // refused (a full disk, a permission), storage that cannot be had, a
  // signal or the caller's cancel flag, anything else the system refused
  // (threads).
  readFailure,
  writeFailure,
  outOfMemory,
  cancelled,
  systemFailure,
};

// 0 finished, 2 input at fault, 1 system at fault.
constexpr int kExitFinished = 0;
constexpr int kExitSystemFault = 1;
constexpr int kExitRefusedInput = 2;

constexpr int exitStatusOf(Outcome outcome) {
  switch (outcome) {
    case Outcome::finished:
    case Outcome::noGeneSets:
      return kExitFinished;
    case Outcome::refusedInput:
      return kExitRefusedInput;
    default:
      return kExitSystemFault;
  }
}

// What a step of the application (preparing a folder, writing a report)
// ended with, as values for a caller that hands them on instead of showing
// lines: the outcome, the one line that ended it (empty when it finished)
// and the warnings it gave.
struct StepOutcome {
  Outcome kind = Outcome::finished;
  std::string message;
  std::vector<std::string> warnings;
};
