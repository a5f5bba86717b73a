/*
 * Computes SHA-256 digests with OpenSSL, of files and of bytes in memory, as lower-case hex. A
 * file is streamed through a fixed buffer, so its size does not affect memory use. Several files
 * are digested in parallel, each into its own slot, and the errors are looked at after the loop.
 */
#include "app/prepare/file_digest.h"

#include <openssl/evp.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include "core/parallel_loops.h"

namespace {

// Owns the OpenSSL context, so every return frees it, the one after a read error included.
struct DigestContext {
  EVP_MD_CTX* ctx = EVP_MD_CTX_new();
  ~DigestContext() { EVP_MD_CTX_free(ctx); }
};

std::string hexOf(const unsigned char* bytes, unsigned int length) {
  static const char* const kDigits = "0123456789abcdef";
  std::string out;
  for (unsigned int i = 0; i < length; ++i) {
    // High half first, always two digits: byte 10 becomes "0a".
    out += kDigits[bytes[i] >> 4];
    out += kDigits[bytes[i] & 15];
  }
  return out;
}

}  // namespace

bool digestFile(const std::string& path, FileDigest& digest, std::string& error) {
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) {
    error = path + ": cannot open the file (" + std::strerror(errno) + ")";
    return false;
  }
  DigestContext context;
  EVP_DigestInit_ex(context.ctx, EVP_sha256(), nullptr);
  std::vector<unsigned char> buffer(std::size_t{1} << 20);
  digest.size = 0;
  for (;;) {
    const std::size_t got = std::fread(buffer.data(), 1, buffer.size(), file);
    if (got > 0) EVP_DigestUpdate(context.ctx, buffer.data(), got);
    digest.size += got;
    // A short read means the end of the file or an error; ferror tells them apart and must be
    // asked before fclose.
    if (got < buffer.size()) break;
  }
  const bool failed = std::ferror(file) != 0;
  std::fclose(file);
  if (failed) {
    error = path + ": cannot read the file";
    return false;
  }
  unsigned char out[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  EVP_DigestFinal_ex(context.ctx, out, &length);
  digest.sha256 = hexOf(out, length);
  return true;
}

bool digestFiles(const std::vector<std::string>& paths, int threads, std::vector<FileDigest>& digests,
                 std::string& error) {
  digests.assign(paths.size(), FileDigest());
  std::vector<std::string> errors(paths.size());
  // Chars rather than vector<bool>, whose packed bits would make threads write to the same byte.
  std::vector<char> ok(paths.size(), 0);
  parallelUnits(static_cast<std::int64_t>(paths.size()), threads, [&](std::int64_t i, int) {
    const std::size_t k = static_cast<std::size_t>(i);
    ok[k] = digestFile(paths[k], digests[k], errors[k]) ? 1 : 0;
  });
  // Reports the first failure in the order of `paths`, whichever thread failed first.
  for (std::size_t k = 0; k < paths.size(); ++k)
    if (!ok[k]) {
      error = errors[k];
      return false;
    }
  return true;
}

std::string sha256Hex(std::string_view bytes) {
  DigestContext context;
  EVP_DigestInit_ex(context.ctx, EVP_sha256(), nullptr);
  EVP_DigestUpdate(context.ctx, bytes.data(), bytes.size());
  unsigned char out[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  EVP_DigestFinal_ex(context.ctx, out, &length);
  return hexOf(out, length);
}
