// Fields and cells of the tab- and comma-separated files users bring.
#pragma once

#include <string>
#include <string_view>
#include <vector>

enum class Delimiter { tab, comma };

const char* delimiterName(Delimiter delimiter);

// Splits one line into fields. CSV fields may be quoted ("a,b", with "" for
// a quote); a TSV field loses one pair of enclosing quotes, as spreadsheets
// and R write them. Blanks around a field are dropped. `fields` is resized
// and its strings reused. False, with `problem` set, on a quote left open.
bool splitFields(std::string_view line, Delimiter delimiter, std::vector<std::string>& fields,
                 std::string& problem);

// Drops empty fields at the end beyond `wanted` (trailing tabs are common).
void dropTrailingEmptyFields(std::vector<std::string>& fields, std::size_t wanted);

enum class CellKind { number, missing, text };

// A cell of a table of values: a decimal number (with an optional exponent),
// a missing value (empty, NA, NaN, nan or null), or text.
CellKind classifyCell(std::string_view cell, double& value);

// "1,5" or "-0,25": a number written with a decimal comma.
bool looksLikeDecimalComma(std::string_view cell);

// A value shown in a message: quoted, cut at 60 characters, control bytes escaped.
std::string shownValue(std::string_view text);

bool isBlankLine(std::string_view line);

// Appends `item` to a list in `out`, after `separator` unless `out` is empty.
void appendItem(std::string& out, std::string_view separator, std::string_view item);
