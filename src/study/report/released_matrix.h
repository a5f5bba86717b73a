// The matrix the heat maps' values came from, given back to the system on a
// thread of its own while the report goes on: unmapping a large study's
// pages takes tens of milliseconds, and done in one call it holds up every
// other thread that maps memory meanwhile.
#pragma once

#include <thread>

#include "core/study_records.h"

class ReleasedMatrix {
 public:
  // `beside`: on a thread of its own (when the system gives one); otherwise,
  // or without one, at once.
  ReleasedMatrix(ExpressionData data, bool beside);
  // Waits for the release.
  ~ReleasedMatrix();
  ReleasedMatrix(const ReleasedMatrix&) = delete;
  ReleasedMatrix& operator=(const ReleasedMatrix&) = delete;

 private:
  std::thread thread_;
};
