// Free-form reading shared by the three input files. A read asks for a fixed
// list of values; it begins on the first line no earlier read has touched,
// takes values separated by blanks, tabs, commas or line ends across as many
// lines as it needs, and discards the rest of its last line.
//
// Failures are reported, not thrown: a method returns false and error() names
// the file, the line and the offending text; failedBySystem() tells a read
// error of the operating system from a fault of the file's content.
//
// A file is read up to the size it had when opened, so that size bounds how
// many values it can give: every value takes a character and a separator.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <string_view>

#include "engine/checksum.h"

class FreeFormReader {
 public:
  FreeFormReader() = default;
  ~FreeFormReader();
  FreeFormReader(const FreeFormReader&) = delete;
  FreeFormReader& operator=(const FreeFormReader&) = delete;

  // Opens `path`; `fileName` is how messages name the file. Anything but a
  // regular file (a folder, a FIFO, a device) is refused without waiting on it.
  bool open(const std::string& path, const std::string& fileName);
  // Reads from memory (tests and fuzzing).
  void openText(std::string_view text, const std::string& fileName);
  void close();
  // Checksums the file's bytes as the reads fetch them; called right after
  // open (or openText), before the first read.
  void startChecksum();
  // Reads what the reads left of the file to its end and gives the checksum
  // and size of all its bytes. False, with error(), when no checksum was
  // started or the rest cannot be read.
  bool finishChecksum(TakenChecksum& taken);

  // Starts a read; `what` completes "the file ends in ..." (e.g. "the values of gene 3").
  void beginRead(std::string what);
  bool readInt(std::int32_t& value);
  bool readDouble(double& value);
  bool readDoubles(double* values, std::int64_t count);
  // Like readDoubles, refusing a value above `largest` (naming its line).
  bool readDoublesAtMost(double* values, std::int64_t count, double largest, const char* what);
  // Discards the rest of the read's last line. Returns true when that rest
  // began with a number: a value the layout does not ask for.
  bool endRead();
  // True when nothing but separators is left.
  bool atEnd();
  // Lines from here on that hold anything but separators, and the number of
  // the first of them (0 when there is none). Reads to the end of the file.
  std::int64_t countLinesWithContent(std::int64_t& firstLine);

  // Line of the last value read (or of the read's last line after endRead).
  std::int64_t line() const { return line_; }
  // Line of the read's first value, and how many of its values were on that
  // line: a read that ran on to a further line took values of a row it was
  // not meant to take (a row cut short). 0 before the read's first value.
  std::int64_t readFirstLine() const { return readFirstLine_; }
  std::int64_t valuesOnReadFirstLine() const { return valuesOnFirstLine_; }
  // The most values the rest of the file can hold.
  std::uint64_t valuesLeftAtMost() const;
  // Bytes of the file taken so far, and those left before its end.
  std::uint64_t bytesTaken() const { return bytesFetched_ - (end_ - pos_); }
  std::uint64_t bytesLeft() const { return sizeAtOpen_ - bytesTaken(); }

  const std::string& error() const { return error_; }
  bool failedBySystem() const { return failedBySystem_; }

 private:
  bool fill(std::size_t keepFrom);
  // Skips separators up to the next value; false at the end of the file.
  bool skipToValue(const char* expected);
  bool nextToken(const char*& token, std::size_t& length, const char* expected);
  void failValue(const char* token, std::size_t length, const char* expected);
  void failEnd();
  // Counts a value read at line_ among the read's lines.
  void noteValue() {
    if (readFirstLine_ == 0) readFirstLine_ = line_;
    valuesOnFirstLine_ += line_ == readFirstLine_;
  }

  std::FILE* file_ = nullptr;
  std::uint64_t sizeAtOpen_ = 0;
  std::uint64_t bytesFetched_ = 0;
  bool readError_ = false;
  std::string readErrorText_;
  bool failedBySystem_ = false;
  std::unique_ptr<char[]> buffer_;
  std::size_t capacity_ = 0;
  std::size_t pos_ = 0;
  std::size_t end_ = 0;
  bool eof_ = true;
  bool atFileStart_ = true;
  bool afterValue_ = false;
  std::int64_t line_ = 1;
  std::int64_t readFirstLine_ = 0;
  std::int64_t valuesOnFirstLine_ = 0;
  std::string fileName_;
  std::string what_;
  std::string error_;
  std::string memoryText_;
  std::unique_ptr<Sha256Stream> checksum_;
};
