/*
 * Packs a text into gzip bytes in memory with zlib: the whole text is deflated in one call, then
 * the buffer is cut to the bytes written.
 */
#include "app/prepare/gzip_support.h"

#include <zlib.h>

#include <cstring>
#include <stdexcept>

std::string gzipped(const std::string& text) {
  z_stream z;
  std::memset(&z, 0, sizeof z);
  // Adding 16 to the window bits asks zlib for a gzip header and trailer.
  if (deflateInit2(&z, 6, Z_DEFLATED, 16 + MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK)
    throw std::runtime_error("deflateInit2");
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
