// gzip bytes of a text, made with zlib, for the readers' tests.
#pragma once

#include <string>

std::string gzipped(const std::string& text);
