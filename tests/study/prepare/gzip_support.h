// gzip bytes of a text, made with zlib, for the readers' tests.
#pragma once

#include <cstdint>
#include <string>

std::string gzipped(const std::string& text);

// gzip bytes of `head`, then `count` copies of `byte`: a small file that
// inflates to a huge one.
std::string gzippedRepeat(const std::string& head, char byte, std::uint64_t count);
