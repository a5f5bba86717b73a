/*
 * Hashes a file with OpenSSL's SHA-256 piece by piece, so memory use does not grow with the file;
 * the unique_ptrs close the file and free the context on every return.
 */
#include "app/report/file_checksum.h"

#include <openssl/evp.h>

#include <cstdio>
#include <memory>
#include <vector>

bool computeFileChecksum(const std::string& path, FileChecksum& checksum, std::string& error) {
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::fopen(path.c_str(), "rb"), std::fclose);
  if (!file) {
    error = path + ": cannot be read for its checksum";
    return false;
  }
  std::unique_ptr<EVP_MD_CTX, void (*)(EVP_MD_CTX*)> context(EVP_MD_CTX_new(), EVP_MD_CTX_free);
  if (!context || EVP_DigestInit_ex(context.get(), EVP_sha256(), nullptr) != 1) {
    error = path + ": SHA-256 is not available";
    return false;
  }
  std::vector<unsigned char> buffer(1 << 20);
  checksum.bytes = 0;
  while (true) {
    const std::size_t n = std::fread(buffer.data(), 1, buffer.size(), file.get());
    if (n > 0) {
      EVP_DigestUpdate(context.get(), buffer.data(), n);
      checksum.bytes += n;
    }
    // A short read means the end or an error, and ferror below tells which. A file of exactly one
    // buffer takes a second read, of 0 bytes.
    if (n < buffer.size()) break;
  }
  if (std::ferror(file.get())) {
    error = path + ": read failed while computing its checksum";
    return false;
  }
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  EVP_DigestFinal_ex(context.get(), digest, &length);
  static const char hex[] = "0123456789abcdef";
  checksum.sha256.clear();
  for (unsigned int i = 0; i < length; ++i) {
    // High four bits first: byte 0x3f adds 3, then f.
    checksum.sha256 += hex[digest[i] >> 4];
    checksum.sha256 += hex[digest[i] & 15];
  }
  return true;
}
