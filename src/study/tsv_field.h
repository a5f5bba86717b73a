// A value written into a column of a tab-separated table that prepare or
// the report writes: tabs, carriage returns and line feeds each become one
// blank, so the value cannot split a row or a column.
#pragma once

#include <string>
#include <string_view>

inline std::string tsvField(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (c == '\t' || c == '\r' || c == '\n') c = ' ';
  return out;
}
