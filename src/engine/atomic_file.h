// The one way any command writes a file: under a temporary name in the same
// folder, synced to the disk and renamed over the old file only when
// complete, so a write that dies leaves the old file or the new one, never a
// torn one. The temporary is removed when the write fails, when the writer
// is dropped uncommitted, and by a signal that ends the process
// (termination.h).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

class AtomicFileWriter {
 public:
  AtomicFileWriter() = default;
  ~AtomicFileWriter();
  AtomicFileWriter(const AtomicFileWriter&) = delete;
  AtomicFileWriter& operator=(const AtomicFileWriter&) = delete;

  // Each returns false on failure with `error` naming the file, the folder
  // and the reason; the temporary is then gone.
  bool open(const std::string& folder, const std::string& name, std::string& error);
  bool write(std::string_view text, std::string& error);
  bool commit(std::string& error);

 private:
  bool fail(int errorNumber, std::string& error);
  void discard();
  void startWriteback();

  int fd_ = -1;
  int signalNote_ = -1;  // this temporary's note for a terminating signal
  bool pending_ = false;  // the temporary exists and is not renamed
  std::uint64_t written_ = 0, writebackFrom_ = 0;  // bytes written; those before writebackFrom_ handed to the disk
  std::string temp_, target_, folder_, name_;
};

// Replaces folder/name with content.
bool replaceFile(const std::string& folder, const std::string& name, std::string_view content,
                 std::string& error);
