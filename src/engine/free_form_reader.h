// Free-form reading shared by the three input files. A read asks for a fixed
// list of values; it begins on the first line no earlier read has touched,
// takes values separated by blanks, tabs, commas or line ends across as many
// lines as it needs, and discards the rest of its last line.
//
// Failures are reported, not thrown: a method returns false and error() names
// the file, the line and the offending text.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <string_view>

class FreeFormReader {
 public:
  FreeFormReader() = default;
  ~FreeFormReader();
  FreeFormReader(const FreeFormReader&) = delete;
  FreeFormReader& operator=(const FreeFormReader&) = delete;

  // Opens `path`; `fileName` is how messages name the file.
  bool open(const std::string& path, const std::string& fileName);
  // Reads from memory (tests and fuzzing).
  void openText(std::string_view text, const std::string& fileName);
  void close();

  // Starts a read; `what` completes "the file ends in ..." (e.g. "the values of gene 3").
  void beginRead(std::string what);
  bool readInt(std::int32_t& value);
  bool readDouble(double& value);
  bool readDoubles(double* values, std::int64_t count);
  // Discards the rest of the read's last line.
  void endRead();
  // True when nothing but separators is left.
  bool atEnd();

  const std::string& error() const { return error_; }
  // The line (from 1) of the value read last.
  std::int64_t line() const { return line_; }

 private:
  bool fill(std::size_t keepFrom);
  // Skips separators up to the next value; false at the end of the file.
  bool skipToValue(const char* expected);
  bool nextToken(const char*& token, std::size_t& length, const char* expected);
  void failValue(const char* token, std::size_t length, const char* expected);
  void failEnd();

  std::FILE* file_ = nullptr;
  std::unique_ptr<char[]> buffer_;
  std::size_t capacity_ = 0;
  std::size_t pos_ = 0;
  std::size_t end_ = 0;
  bool eof_ = true;
  bool atFileStart_ = true;
  bool afterValue_ = false;
  std::int64_t line_ = 1;
  std::string fileName_;
  std::string what_;
  std::string error_;
  std::string memoryText_;
};
