// Size and SHA-256 of a file as it lies on disk (compressed or not), so a
// record of a run names exactly the inputs it read.
#pragma once

#include <cstdint>
#include <string>
#include <thread>
#include <string_view>
#include <vector>

struct FileDigest {
  std::uint64_t size = 0;
  std::string sha256;  // 64 lower-case hex digits
};

bool digestFile(const std::string& path, FileDigest& digest, std::string& error);
// Digests of several files, read side by side on up to `threads` threads.
// False with the first error, in the order of `paths`.
bool digestFiles(const std::vector<std::string>& paths, int threads, std::vector<FileDigest>& digests,
                 std::string& error);
std::string sha256Hex(std::string_view bytes);

// Digests of files taken on a thread of their own while the caller goes on,
// waited for where they are first needed.
struct DigestsUnderway {
  std::vector<std::string> paths;
  std::vector<FileDigest> digests;
  // The size each file had as its reader took it, where known (0: not
  // known); set while the digests are taken, looked at once they are.
  std::vector<std::uint64_t> sizesRead;
  std::string error;
  bool ok = false;
  // A file whose digest is of another size than its reading: it changed
  // between the two (the input's fault, not the system's).
  bool changed = false;
  std::thread thread;

  void start(const std::vector<std::string>& files);
  // Joins the thread; false with `error` when a digest could not be taken
  // or a file changed between its reading and its digest.
  bool wait();
  ~DigestsUnderway() { wait(); }
};
