/*
 * Compresses text to gzip bytes with zlib, in a single call when the whole text is at hand, and
 * through a fixed buffer when a long run of one byte would be too large to build first.
 */
#include "study/prepare/gzip_support.h"

#include <zlib.h>

#include <cstring>
#include <stdexcept>

std::string gzipped(const std::string& text) {
  z_stream z;
  std::memset(&z, 0, sizeof z);
  // Adding 16 to the window bits asks zlib for a gzip header and trailer instead of its own.
  if (deflateInit2(&z, 6, Z_DEFLATED, 16 + MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK)
    throw std::runtime_error("deflateInit2");
  // Room for the worst case, so that one call with Z_FINISH can reach the stream's end.
  std::string out(deflateBound(&z, text.size()) + 32, '\0');
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.data()));
  z.avail_in = static_cast<uInt>(text.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = static_cast<uInt>(out.size());
  if (deflate(&z, Z_FINISH) != Z_STREAM_END) throw std::runtime_error("deflate");
  out.resize(z.total_out);
  deflateEnd(&z);
  return out;
}

std::string gzippedRepeat(const std::string& head, char byte, std::uint64_t count) {
  z_stream z;
  std::memset(&z, 0, sizeof z);
  if (deflateInit2(&z, 9, Z_DEFLATED, 16 + MAX_WBITS, 9, Z_DEFAULT_STRATEGY) != Z_OK)
    throw std::runtime_error("deflateInit2");
  std::string out;
  std::string block(std::size_t{1} << 20, byte);
  char buffer[1 << 16];
  auto feed = [&](const char* data, std::size_t size, int flush) {
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data));
    z.avail_in = static_cast<uInt>(size);
    // A full buffer may mean that more output is waiting, so deflate is called again until it
    // leaves room.
    do {
      z.next_out = reinterpret_cast<Bytef*>(buffer);
      z.avail_out = sizeof buffer;
      deflate(&z, flush);
      out.append(buffer, sizeof buffer - z.avail_out);
    } while (z.avail_out == 0);
  };
  feed(head.data(), head.size(), Z_NO_FLUSH);
  for (std::uint64_t left = count; left > 0;) {
    const std::size_t n = left < block.size() ? static_cast<std::size_t>(left) : block.size();
    feed(block.data(), n, Z_NO_FLUSH);
    left -= n;
  }
  // No input is left, but the held-back output and the gzip trailer are still to come.
  feed(nullptr, 0, Z_FINISH);
  deflateEnd(&z);
  return out;
}
