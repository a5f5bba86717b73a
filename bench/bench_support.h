// Timing and memory readings shared by the benchmark programs.
#pragma once

#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <string>

inline double secondsSince(std::chrono::steady_clock::time_point since) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

// Peak resident memory of this process so far.
inline long peakResidentMegabytes() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss / 1024;
}

inline std::string perSecond(double count, double wall, const char* unit) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.3g %s/s", count / wall, unit);
  return buf;
}
