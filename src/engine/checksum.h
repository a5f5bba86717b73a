// SHA-256 checksums (OpenSSL's libcrypto), as lower-case hexadecimal text:
// what a shard records of its inputs and results, so the merge can tell
// parts of one study and one run from any others; prepare and the report
// record their files with the same routines.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

std::string sha256OfBytes(const void* data, std::size_t size);
inline std::string sha256OfText(const std::string& text) { return sha256OfBytes(text.data(), text.size()); }

// The checksum of a list of names, one a line: prepare records those of the
// genes and sets it names, the report checks the listings it reads by them.
inline std::string sha256OfNames(const std::vector<std::string>& names) {
  std::string text;
  for (const std::string& name : names) text += name + '\n';
  return sha256OfText(text);
}

// The checksum of a whole file and its size in bytes. On failure returns
// false and sets error.
bool sha256OfFile(const std::string& path, std::string& hex, std::uint64_t& bytes, std::string& error);
inline bool sha256OfFile(const std::string& path, std::string& hex, std::string& error) {
  std::uint64_t bytes = 0;
  return sha256OfFile(path, hex, bytes, error);
}
