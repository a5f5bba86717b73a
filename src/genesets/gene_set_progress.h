// How the gene set stages report progress: the run driver hands them these
// callbacks and decides what a person sees. An empty callback is skipped.
#pragma once

#include <functional>

struct GeneSetProgress {
  std::function<void()> calibrationStarted;
  // After calibration size `done` (1-based) of `total`, in ascending order.
  std::function<void(int done, int total)> sizeCalibrated;
  // Direct mode: after set `done` (1-based) of `total`, in set order.
  std::function<void(int done, int total)> setScored;
};
