// SHA-256 of a file, through OpenSSL's libcrypto.
#pragma once

#include <cstdint>
#include <string>

struct FileChecksum {
  std::string name;
  std::uintmax_t bytes = 0;
  std::string sha256;  // lower-case hex
};

// Fills `checksum` (name stays as given); false with a message when the
// file cannot be read.
bool computeFileChecksum(const std::string& path, FileChecksum& checksum, std::string& error);
