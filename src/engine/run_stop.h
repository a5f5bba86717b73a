// How a stage that refused its input ends the run.
#pragma once

enum class RunStop {
  none,
  // The input is at fault: a missing, malformed, truncated or out-of-range
  // input, or a failed design or gene set check. Exit 2, Success.txt 0.
  inputError,
  noGeneSets,   // a gene set file declaring 0 sets: exit 0, Success.txt 1
  // The system is at fault: a read or write error of the operating system,
  // a full disk, a permission. Exit 1, Success.txt 0.
  readFailure,
  outOfMemory,  // storage for the data read cannot be had: exit 1
};

int exitStatusOf(RunStop stop);
