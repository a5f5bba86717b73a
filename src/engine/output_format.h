// Line layouts of the console and the result files.
//
// Free-form lines: a text item is written unchanged, preceded by one blank
// when it starts the line or follows a number; an integer is right-aligned in
// 12 characters; a double in a general form with 15 significant digits,
// right-aligned in 23.
//
// Fixed-layout fields: integers and fixed-point doubles right-aligned in a
// given width, asterisks when they do not fit.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

class FreeFormLine {
 public:
  FreeFormLine& text(std::string_view item);
  FreeFormLine& integer(std::int64_t value);
  FreeFormLine& real(double value);
  const std::string& str() const { return line_; }

 private:
  std::string line_;
  bool afterNumber_ = false;
};

void appendSkip(std::string& line, int n);
void appendInteger(std::string& line, std::int64_t value, int width);
// Rounded to `decimals` decimals, with a zero before the point when there is room.
void appendFixed(std::string& line, double value, int width, int decimals);
