// The matrix the heat maps' values came from, given back to the system on a
// thread of its own while the report goes on: unmapping a large study's
// pages takes tens of milliseconds, and done in one call it holds up every
// other thread that maps memory meanwhile.
#pragma once

#include <thread>

#include "core/study_records.h"

class ReleasedMatrix {
 public:
  // With more than one thread, on threads of its own (when the system
  // gives them); otherwise at once.
  ReleasedMatrix(ExpressionData data, int threads);
  // Waits for the release.
  ~ReleasedMatrix();
  ReleasedMatrix(const ReleasedMatrix&) = delete;
  ReleasedMatrix& operator=(const ReleasedMatrix&) = delete;

 private:
  std::thread thread_;
};
