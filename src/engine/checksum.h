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

struct evp_md_ctx_st;

// A SHA-256 taken of bytes as they pass, for a reader that checksums the
// file it reads without opening it a second time.
class Sha256Stream {
 public:
  Sha256Stream();
  ~Sha256Stream();
  Sha256Stream(const Sha256Stream&) = delete;
  Sha256Stream& operator=(const Sha256Stream&) = delete;

  // False when SHA-256 is not available.
  bool ready() const { return context_ != nullptr; }
  void add(const void* data, std::size_t size);
  std::uint64_t bytes() const { return bytes_; }
  // The checksum of every byte added, as lower-case hexadecimal text; the
  // stream is spent after it.
  std::string finish();

 private:
  evp_md_ctx_st* context_ = nullptr;
  std::uint64_t bytes_ = 0;
};

// A file's checksum and size as a reader took them.
struct TakenChecksum {
  std::uint64_t bytes = 0;
  std::string sha256;
};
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
