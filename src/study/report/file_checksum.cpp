/*
 * Hashes a file through sha256OfFile and sets the byte count only when that succeeds.
 */
#include "study/report/file_checksum.h"

#include "engine/checksum.h"

bool computeFileChecksum(const std::string& path, FileChecksum& checksum, std::string& error) {
  std::uint64_t bytes = 0;
  if (!sha256OfFile(path, checksum.sha256, bytes, error)) return false;
  checksum.bytes = bytes;
  return true;
}
