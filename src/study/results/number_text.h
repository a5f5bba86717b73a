// How the report writes its numbers: the shortest exact text, six
// significant digits, and an exact tail beyond a double as its bound.
#pragma once

#include <string>

// printf's "%.*f", "%.*g" and "%.*e" of a double (C locale), appended byte
// for byte as printf writes them, at a fraction of its cost: the report
// writes hundreds of thousands of numbers. Precisions from 0 to 40.
void appendFixedDigits(std::string& out, double value, int decimals);
void appendSignificantDigits(std::string& out, double value, int digits);
void appendScientificDigits(std::string& out, double value, int digits);

// A set statistic or p-value as DEGs.txt writes it: eight decimals, no padding.
std::string setTableNumberText(double value);

// Shortest text that reads back as the same double; "NA" for NaN.
std::string exactNumberText(double value);
// Six significant digits, in scientific notation below 1e-4 ("4.82e-05"),
// so that no small p-value is written as 0; "NA" for NaN.
std::string readableNumberText(double value);
void appendReadableNumber(std::string& out, double value);

// An exact tail below this is no normal double (it came out 0 or
// subnormal): the tables write it as the bound "<1e-307" and the q-values
// take the bound for it, which makes their q an upper bound.
constexpr double kSmallestWrittenTail = 1e-307;

// A p-value as BH takes it: an exact tail beyond a double as its bound.
double pForQValues(double p, bool exactTail);

// Text of a p-value in results.tsv: six significant digits, an exact tail
// beyond a double as "<1e-307".
std::string setPValueText(double p, bool exactTail);
void appendSetPValue(std::string& out, double p, bool exactTail);
