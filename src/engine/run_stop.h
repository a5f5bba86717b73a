// How a stage that refused its input ends the run.
#pragma once

enum class RunStop {
  none,
  inputError,        // the engine's own checks: exit 2, Success.txt 0
  noGeneSets,        // a gene set file declaring 0 sets: exit 0, Success.txt 1
  readFailure,       // malformed or truncated file, write failure: exit 1
  outOfMemory,       // storage for a declared count cannot be had: exit 1
};

int exitStatusOf(RunStop stop);
