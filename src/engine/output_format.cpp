/*
 * Builds output lines by appending to a string, in two independent ways. FreeFormLine chains its
 * calls and remembers whether the last item was a number, which decides the blank before text. The
 * append functions keep no state: each adds exactly the width asked for, so columns stay aligned
 * whatever the value.
 */
#include "engine/output_format.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <system_error>

FreeFormLine& FreeFormLine::text(std::string_view item) {
  if (line_.empty() || afterNumber_) line_ += ' ';
  line_ += item;
  afterNumber_ = false;
  return *this;
}

FreeFormLine& FreeFormLine::integer(std::int64_t value) {
  char buf[32];
  // 12 is a minimum: a longer integer is written whole and widens the line.
  std::snprintf(buf, sizeof buf, "%12lld", static_cast<long long>(value));
  line_ += buf;
  afterNumber_ = true;
  return *this;
}

FreeFormLine& FreeFormLine::real(double value) {
  char buf[48];
  std::snprintf(buf, sizeof buf, "%23.15G", value);
  line_ += buf;
  afterNumber_ = true;
  return *this;
}

void appendSkip(std::string& line, int n) { line.append(static_cast<std::size_t>(n), ' '); }

void appendInteger(std::string& line, std::int64_t value, int width) {
  char buf[32];
  const int len = static_cast<int>(std::to_chars(buf, buf + sizeof buf, value).ptr - buf);
  // 1234 in width 3 becomes ***, never a cut number.
  if (len > width) {
    line.append(static_cast<std::size_t>(width), '*');
    return;
  }
  line.append(static_cast<std::size_t>(width - len), ' ');
  line.append(buf, static_cast<std::size_t>(len));
}

void appendFixed(std::string& line, double value, int width, int decimals) {
  if (std::isnan(value)) {
    if (width >= 3) {
      line.append(static_cast<std::size_t>(width - 3), ' ');
      line += "NaN";
    } else {
      line.append(static_cast<std::size_t>(width), '*');
    }
    return;
  }
  if (std::isinf(value)) {
    line.append(static_cast<std::size_t>(width), '*');
    return;
  }
  // printf's "%.*f", written by std::to_chars at a fraction of the cost:
  // the result files write tens of thousands of these.
  char buf[400];
  // The largest doubles have 309 digits before the point; with too many decimals for the buffer
  // the conversion fails and the field becomes asterisks. One byte is held back for the
  // terminator.
  const std::to_chars_result written = std::to_chars(buf, buf + sizeof buf - 1, value, std::chars_format::fixed, decimals);
  if (written.ec != std::errc{}) {
    line.append(static_cast<std::size_t>(width), '*');
    return;
  }
  *written.ptr = '\0';
  int len = static_cast<int>(written.ptr - buf);
  const char* text = buf;
  std::string shortened;
  if (len > width) {
    // Without the leading zero ("-0.5" as "-.5") it may still fit.
    const bool negative = buf[0] == '-';
    const char* digits = buf + (negative ? 1 : 0);
    // 0.25 with two decimals in width 3 becomes .25; a bare 0, written without decimals, has no
    // point and stays.
    if (digits[0] == '0' && digits[1] == '.') {
      if (negative) shortened.push_back('-');
      shortened.append(digits + 1);
      text = shortened.c_str();
      len = static_cast<int>(shortened.size());
    }
  }
  if (len > width || len < 0) {
    line.append(static_cast<std::size_t>(width), '*');
    return;
  }
  line.append(static_cast<std::size_t>(width - len), ' ');
  line.append(text, static_cast<std::size_t>(len));
}
