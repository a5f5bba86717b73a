// Fields and cells of the tab- and comma-separated files users bring.
#pragma once

#include <string>
#include <string_view>
#include <vector>

enum class Delimiter { tab, comma };

const char* delimiterName(Delimiter delimiter);

// How many fields of a line are kept. A line of millions of separators
// then costs no more than its text: fields past `most` are only counted,
// and empty fields at the end are kept only up to `emptyAtEndUpTo` fields
// (trailing tabs are common; a table row keeps its empty cells as missing
// values up to the header's width, a header keeps none).
struct FieldLimits {
  std::size_t most = static_cast<std::size_t>(-1);
  std::size_t emptyAtEndUpTo = static_cast<std::size_t>(-1);
};

// The fields of a line past FieldLimits::most.
struct FieldsPast {
  std::size_t count = 0;     // fields past `most`, empty or not
  std::size_t lastText = 0;  // 1-based position among them of the last that holds text; 0: all empty
};

// The most columns a header may name: far more samples than the engine can
// take with any useful number of genes.
constexpr std::size_t kMostColumns = std::size_t{1} << 20;

// The fields of a line as a message counts them: the stored ones, or, when
// a field past `most` holds text, all up to the last such field.
std::size_t fieldsWithText(const std::vector<std::string>& fields, const FieldsPast& past, std::size_t most);

// Splits one line into fields. CSV fields may be quoted ("a,b", with "" for
// a quote); a TSV field loses one pair of enclosing quotes, as spreadsheets
// and R write them. Blanks around a field are dropped. `fields` is resized
// and its strings reused. False, with `problem` set, on a quote left open.
bool splitFields(std::string_view line, Delimiter delimiter, std::vector<std::string>& fields,
                 std::string& problem, const FieldLimits& limits = {}, FieldsPast* past = nullptr);

// Drops empty fields at the end beyond `wanted` (trailing tabs are common).
void dropTrailingEmptyFields(std::vector<std::string>& fields, std::size_t wanted);

enum class CellKind { number, missing, text };

// A cell of a table of values: a decimal number (with an optional exponent),
// a missing value (empty, NA, NaN, nan or null), or text.
CellKind classifyCell(std::string_view cell, double& value);

// "1,5" or "-0,25": a number written with a decimal comma.
bool looksLikeDecimalComma(std::string_view cell);
// "1e400": a number too large for a double (classifyCell takes it for text).
bool isNumberBeyondDoubles(std::string_view cell);

// A value shown in a message: quoted, cut at 60 characters, control bytes escaped.
std::string shownValue(std::string_view text);

bool isBlankLine(std::string_view line);

// Appends `item` to a list in `out`, after `separator` unless `out` is empty.
void appendItem(std::string& out, std::string_view separator, std::string_view item);
