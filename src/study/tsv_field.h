// A value written into a column of a tab-separated table that prepare or
// the report writes: tabs, carriage returns and line feeds each become one
// blank, so the value cannot split a row or a column.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

inline void appendTsvField(std::string& out, std::string_view text) {
  const std::size_t from = out.size();
  out += text;
  for (std::size_t k = from; k < out.size(); ++k)
    if (out[k] == '\t' || out[k] == '\r' || out[k] == '\n') out[k] = ' ';
}

inline std::string tsvField(std::string_view text) {
  std::string out;
  appendTsvField(out, text);
  return out;
}
