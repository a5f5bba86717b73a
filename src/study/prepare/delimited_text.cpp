/*
 * Cuts lines of delimited text into fields and decides what a cell holds. The splitter walks a
 * line once, writes fields with text into strings reused from the previous line, and holds back
 * empty ones until a later field or the end of the line shows they are needed. The cell tests work
 * on a single field and share no state, and the remaining helpers build the text of messages.
 */
#include "study/prepare/delimited_text.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "core/plain_decimal.h"

namespace {

// The result is still a view into the caller's text, which splitFields relies on to find a field's
// offset in its line. Dropping the carriage return lets lines with Windows endings through.
std::string_view trimmed(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t' || s.front() == '\r')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
  return s;
}

}  // namespace

const char* delimiterName(Delimiter delimiter) { return delimiter == Delimiter::tab ? "TSV" : "CSV"; }

bool splitFields(std::string_view line, Delimiter delimiter, std::vector<std::string>& fields,
                 std::string& problem, const FieldLimits& limits, FieldsPast* past) {
  const char sep = delimiter == Delimiter::tab ? '\t' : ',';
  if (past != nullptr) *past = FieldsPast();
  std::size_t stored = 0;   // fields in `fields`
  std::size_t seen = 0;     // fields of the line so far
  // Returns the string for field `upTo` (0-based), clearing those skipped on the way. For "a,,b"
  // the third field calls store(2) with one field stored: index 1 is cleared, then index 2 is
  // handed out.
  auto store = [&](std::size_t upTo) -> std::string& {
    // The empty fields before this one first.
    while (stored < upTo) {
      if (stored == fields.size()) fields.emplace_back();
      fields[stored++].clear();
    }
    if (stored == fields.size()) fields.emplace_back();
    std::string& f = fields[stored++];
    f.clear();
    return f;
  };
  std::string quoted;
  std::size_t pos = 0;
  for (;;) {
    // For a quoted CSV field this separator may lie inside the quotes; `end` is then set again
    // once the closing quote is found.
    std::size_t end = line.find(sep, pos);
    if (end == std::string_view::npos) end = line.size();
    std::string_view raw = line.substr(pos, end - pos);
    std::string_view field = trimmed(raw);
    const std::size_t number = ++seen;  // 1-based
    if (delimiter == Delimiter::comma && !field.empty() && field.front() == '"') {
      // A quoted CSV field runs to its closing quote, past any commas.
      const std::size_t open = static_cast<std::size_t>(field.data() - line.data());
      std::size_t i = open + 1;
      bool closed = false;
      quoted.clear();
      while (i < line.size()) {
        if (line[i] == '"') {
          // A doubled quote stands for one quote and does not close the field, so both characters
          // are consumed together.
          if (i + 1 < line.size() && line[i + 1] == '"') {
            quoted += '"';
            i += 2;
            continue;
          }
          closed = true;
          ++i;
          break;
        }
        quoted += line[i++];
      }
      if (!closed) {
        problem = "a quote opened in field " + std::to_string(number) + " is not closed on this line";
        // Cuts off strings left over from an earlier, longer line before giving up.
        fields.resize(stored);
        return false;
      }
      while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
      if (i < line.size() && line[i] != sep) {
        problem = "text follows the closing quote of field " + std::to_string(number);
        fields.resize(stored);
        return false;
      }
      // The scan goes on from the separator after the closing quote. `field` now views `quoted`,
      // which stays unchanged until the next quoted field.
      end = i;
      field = quoted;
    } else if (field.size() >= 2 && field.front() == '"' && field.back() == '"') {
      field = field.substr(1, field.size() - 2);
    }
    if (field.empty()) {
      // Stored only when a field with text follows, or at the end.
    } else if (number <= limits.most) {
      store(number - 1).assign(field);
    } else if (past != nullptr) {
      past->lastText = number - limits.most;
    }
    // A separator at the very end still yields one more, empty field: "a," counts two. An empty
    // line counts one.
    if (end >= line.size()) break;
    pos = end + 1;
  }
  // Empty fields at the end, as far as they are kept.
  const std::size_t keepTo = std::min({seen, limits.most, std::max(stored, limits.emptyAtEndUpTo)});
  while (stored < keepTo) {
    if (stored == fields.size()) fields.emplace_back();
    fields[stored++].clear();
  }
  fields.resize(stored);
  if (past != nullptr && seen > limits.most) past->count = seen - limits.most;
  return true;
}

std::size_t fieldsWithText(const std::vector<std::string>& fields, const FieldsPast& past, std::size_t most) {
  return past.lastText > 0 ? most + past.lastText : fields.size();
}

void dropTrailingEmptyFields(std::vector<std::string>& fields, std::size_t wanted) {
  while (fields.size() > wanted && fields.back().empty()) fields.pop_back();
}

CellKind classifyCell(std::string_view cell, double& value) {
  if (cell.empty() || cell == "NA" || cell == "NaN" || cell == "nan" || cell == "null")
    return CellKind::missing;
  const char* first = cell.data();
  const char* last = first + cell.size();
  // from_chars takes no leading plus, so one is skipped; "+-5" keeps its plus and falls to text
  // below.
  if (*first == '+' && cell.size() > 1 && first[1] != '-' && first[1] != '+') ++first;
  // from_chars also takes "inf" and "nan": only digits may start a number.
  const char lead = *first == '-' ? (first + 1 < last ? first[1] : '\0') : *first;
  if (!((lead >= '0' && lead <= '9') || lead == '.')) return CellKind::text;
  if (parsePlainDecimal(first, last, value) == last) return CellKind::number;
  auto [ptr, ec] = std::from_chars(first, last, value, std::chars_format::general);
  if (ptr != last) return CellKind::text;
  // Out of range means too large or too small, and strtod tells them apart: 1e400 becomes infinite
  // and is text, while 1e-400 comes out finite and stays a number.
  if (ec == std::errc::result_out_of_range) {
    value = std::strtod(std::string(first, last).c_str(), nullptr);
    if (!std::isfinite(value)) return CellKind::text;
    return CellKind::number;
  }
  if (ec != std::errc() || !std::isfinite(value)) return CellKind::text;
  return CellKind::number;
}

bool isNumberBeyondDoubles(std::string_view cell) {
  if (!cell.empty() && cell.front() == '+') cell.remove_prefix(1);
  double value = 0;
  const auto [ptr, ec] = std::from_chars(cell.data(), cell.data() + cell.size(), value, std::chars_format::general);
  return ec == std::errc::result_out_of_range && ptr == cell.data() + cell.size() &&
         std::isinf(std::strtod(std::string(cell).c_str(), nullptr));
}

// A second comma fails the digit test, so "1,234,567" is refused, as are ",5" and "5,". "1,234"
// passes, since its form is the same as that of a decimal.
bool looksLikeDecimalComma(std::string_view cell) {
  if (!cell.empty() && cell.front() == '-') cell.remove_prefix(1);
  const std::size_t comma = cell.find(',');
  if (comma == 0 || comma == std::string_view::npos || comma + 1 == cell.size()) return false;
  for (std::size_t i = 0; i < cell.size(); ++i)
    if (i != comma && (cell[i] < '0' || cell[i] > '9')) return false;
  return true;
}

std::string shownValue(std::string_view text) {
  std::string out = "'";
  const std::size_t shown = text.size() > 60 ? 60 : text.size();
  for (std::size_t i = 0; i < shown; ++i) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    // The byte is unsigned here, so those above 127, as in UTF-8 text, pass through unescaped.
    if (c < 32 || c == 127) {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02x", c);
      out += hex;
    } else {
      out += static_cast<char>(c);
    }
  }
  if (shown < text.size()) out += "...";
  return out + "'";
}

bool isBlankLine(std::string_view line) { return trimmed(line).empty(); }

void appendItem(std::string& out, std::string_view separator, std::string_view item) {
  if (!out.empty()) out += separator;
  out += item;
}
