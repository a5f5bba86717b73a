// Size and SHA-256 of a file as it lies on disk (compressed or not), so a
// record of a run names exactly the inputs it read.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

struct FileDigest {
  std::uint64_t size = 0;
  std::string sha256;  // 64 lower-case hex digits
};

bool digestFile(const std::string& path, FileDigest& digest, std::string& error);
std::string sha256Hex(std::string_view bytes);
