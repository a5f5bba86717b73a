// SHA-256 checksums (OpenSSL's libcrypto), as lower-case hexadecimal text:
// what a shard records of its inputs and results, so the merge can tell
// parts of one study and one run from any others; prepare and the report
// record their files with the same routines.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

struct evp_md_ctx_st;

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

// The checksum of bytes taken as they pass, in order: a file as its writer
// writes it, so the file need not be read back for its record.
class Sha256Stream {
 public:
  Sha256Stream();
  ~Sha256Stream();
  Sha256Stream(const Sha256Stream&) = delete;
  Sha256Stream& operator=(const Sha256Stream&) = delete;

  void add(std::string_view bytes);
  // The checksum of everything added, and its size in bytes; false when
  // SHA-256 was not available (the caller then reads the file instead).
  bool finish(std::string& hex, std::uint64_t& bytes);

 private:
  evp_md_ctx_st* context_ = nullptr;
  std::uint64_t bytes_ = 0;
};
