// The common number of a table: an optional minus, digits and an optional
// fraction, 15 digits at most, no exponent ("-7.123456"), read without
// from_chars. Its digits form a whole number below 10^15 and the value is
// that over a power of ten up to 10^15, both exact doubles, so the one
// correctly rounded division gives the double from_chars gives.
#pragma once

// Parses from `first` up to the first character that is not part of such a
// decimal and returns where it stopped, or nullptr when the text does not
// begin so (more digits, ".5", "5." are left to from_chars); an exponent
// after the digits is for the caller to see at the returned place.
const char* parsePlainDecimal(const char* first, const char* end, double& value);
