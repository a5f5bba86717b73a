/*
 * Takes SHA-256 digests through OpenSSL's EVP calls for a block in memory, for bytes fed piece by
 * piece, and for a whole file read in blocks; all three turn the raw digest into text with hexOf.
 * In the stream, a null context means either that set-up failed or that finish() has run.
 */
#include "engine/checksum.h"

#include <openssl/evp.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

namespace {

using DigestContext = std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)>;

// The high four bits come first and leading zeros stay, so byte 0x0f gives "0f" and a 32-byte
// digest gives 64 characters.
std::string hexOf(const unsigned char* digest, unsigned length) {
  static const char* const kDigits = "0123456789abcdef";
  std::string hex;
  hex.reserve(2 * length);
  for (unsigned i = 0; i < length; ++i) {
    hex.push_back(kDigits[digest[i] >> 4]);
    hex.push_back(kDigits[digest[i] & 15]);
  }
  return hex;
}

}  // namespace

std::string sha256OfBytes(const void* data, std::size_t size) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned length = 0;
  EVP_Digest(data, size, digest, &length, EVP_sha256(), nullptr);
  return hexOf(digest, length);
}

Sha256Stream::Sha256Stream() : context_(EVP_MD_CTX_new()) {
  if (context_ != nullptr && EVP_DigestInit_ex(context_, EVP_sha256(), nullptr) != 1) {
    EVP_MD_CTX_free(context_);
    context_ = nullptr;
  }
}

Sha256Stream::~Sha256Stream() { EVP_MD_CTX_free(context_); }

void Sha256Stream::add(const void* data, std::size_t size) {
  if (context_ == nullptr || size == 0) return;
  EVP_DigestUpdate(context_, data, size);
  bytes_ += size;
}

std::string Sha256Stream::finish() {
  if (context_ == nullptr) return {};
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned length = 0;
  EVP_DigestFinal_ex(context_, digest, &length);
  // Clearing the pointer keeps the destructor from freeing the context twice; a later add() is
  // ignored and a second finish() returns an empty string.
  EVP_MD_CTX_free(context_);
  context_ = nullptr;
  return hexOf(digest, length);
}

bool sha256OfFile(const std::string& path, std::string& hex, std::uint64_t& bytes, std::string& error) {
  std::unique_ptr<std::FILE, decltype(&std::fclose)> file(std::fopen(path.c_str(), "rb"), &std::fclose);
  if (!file) {
    error = path + ": cannot open: " + std::strerror(errno);
    return false;
  }
  DigestContext context(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
  if (!context || EVP_DigestInit_ex(context.get(), EVP_sha256(), nullptr) != 1) {
    error = path + ": SHA-256 is not available";
    return false;
  }
  std::vector<char> block(1 << 20);
  std::size_t got = 0;
  bytes = 0;
  while ((got = std::fread(block.data(), 1, block.size(), file.get())) > 0) {
    EVP_DigestUpdate(context.get(), block.data(), got);
    bytes += got;
  }
  // fread returns 0 at the end of the file and on an error alike, so only this test keeps a
  // partial read from passing as the whole file's checksum.
  if (std::ferror(file.get())) {
    error = path + ": cannot read: " + std::strerror(errno);
    return false;
  }
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned length = 0;
  EVP_DigestFinal_ex(context.get(), digest, &length);
  hex = hexOf(digest, length);
  return true;
}
