/*
 * Computes SHA-256 checksums of files or bytes, at once or on a background thread.
 * DigestsUnderway::start runs digestFiles over its own copy of the paths, and wait joins before
 * comparing sizes. Between the two calls, ok, digests and error belong to that thread.
 */
#include "study/prepare/file_digest.h"

#include <exception>
#include <new>
#include <vector>

#include "core/parallel_loops.h"
#include "engine/checksum.h"

bool digestFile(const std::string& path, FileDigest& digest, std::string& error) {
  return sha256OfFile(path, digest.sha256, digest.size, error);
}

bool digestFiles(const std::vector<std::string>& paths, int threads, std::vector<FileDigest>& digests,
                 std::string& error) {
  digests.assign(paths.size(), FileDigest());
  std::vector<std::string> errors(paths.size());
  // Chars rather than vector<bool>, whose packed bits would make neighbouring writes from
  // different threads a data race.
  std::vector<char> ok(paths.size(), 0);
  parallelUnits(static_cast<std::int64_t>(paths.size()), threads, [&](std::int64_t i, int) {
    const std::size_t k = static_cast<std::size_t>(i);
    ok[k] = digestFile(paths[k], digests[k], errors[k]) ? 1 : 0;
  });
  // Scanning in index order after the loop makes the reported error independent of which thread
  // finished first.
  for (std::size_t k = 0; k < paths.size(); ++k)
    if (!ok[k]) {
      error = errors[k];
      return false;
    }
  return true;
}

std::string sha256Hex(std::string_view bytes) { return sha256OfBytes(bytes.data(), bytes.size()); }

void DigestsUnderway::start(const std::vector<std::string>& files) {
  paths = files;
  thread = std::thread([this] {
    // Nothing may escape a thread of its own: that would end the process.
    try {
      ok = digestFiles(paths, static_cast<int>(paths.size()), digests, error);
    } catch (const std::bad_alloc&) {
      error = "out of memory while taking the inputs' checksums";
    } catch (const std::exception& e) {
      error = std::string("the inputs' checksums failed: ") + e.what();
    }
  });
}

bool DigestsUnderway::wait() {
  // A repeated call, such as the destructor's, returns the stored result.
  if (!thread.joinable()) return ok;
  thread.join();
  // Stops at the first mismatch, as ok turns false: 100 bytes read against 120 digested fails, 0
  // against 120 is skipped.
  for (std::size_t i = 0; ok && i < sizesRead.size() && i < digests.size(); ++i)
    if (sizesRead[i] != 0 && sizesRead[i] != digests[i].size) {
      ok = false;
      changed = true;
      error = paths[i] + ": the file changed while it was read (" + std::to_string(sizesRead[i]) + " bytes read, " +
              std::to_string(digests[i].size) + " in its checksum); read it again once it is written whole";
    }
  return ok;
}
