// Timing and memory readings shared by the benchmark programs.
#pragma once

#include <sys/resource.h>

#include <charconv>
#include <chrono>
#include <cstdio>
#include <cstdlib>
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

// Buffered text into a file, for the benchmarks' large generated studies:
// numbers by to_chars, written out a megabyte at a time.
class TextOut {
 public:
  explicit TextOut(const std::string& path) : file_(std::fopen(path.c_str(), "wb")) {
    if (!file_) {
      std::perror(path.c_str());
      std::exit(1);
    }
    buffer_.reserve(1 << 20);
  }
  ~TextOut() {
    flush();
    std::fclose(file_);
  }
  TextOut(const TextOut&) = delete;
  TextOut& operator=(const TextOut&) = delete;
  TextOut& fixed(double v) {
    char s[32];
    auto r = std::to_chars(s, s + sizeof s, v, std::chars_format::fixed, 6);
    buffer_.append(s, r.ptr);
    return *this;
  }
  TextOut& integer(long v) {
    char s[24];
    auto r = std::to_chars(s, s + sizeof s, v);
    buffer_.append(s, r.ptr);
    return *this;
  }
  TextOut& text(const std::string& t) {
    buffer_ += t;
    if (buffer_.size() > (1u << 20) - 4096) flush();
    return *this;
  }

 private:
  void flush() {
    std::fwrite(buffer_.data(), 1, buffer_.size(), file_);
    buffer_.clear();
  }
  std::FILE* file_;
  std::string buffer_;
};
