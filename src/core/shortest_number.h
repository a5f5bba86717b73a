// A double as the shortest text that reads back as the same double, exactly
// as std::to_chars(first, last, value) writes it, but a few times faster for
// the values studies hold (a few decimals, magnitudes 0.001 to 99999): the
// folder's tables are millions of them.
#pragma once

#include <cstddef>

// Room enough for any double's shortest text.
inline constexpr std::size_t kShortestNumberRoom = 32;

// Writes `value` at `out`, which has kShortestNumberRoom chars of room, and
// returns the end of the text.
char* writeShortestNumber(char* out, double value);
