// The one reading of a whole number, shared by every entry: the engine's
// command line, prepare, analyze, merge, report and the packages' checks.
//
// Decimal only: an optional '-' and the digits 0-9, nothing else (no '+',
// no blank, no 0x). Leading zeros are allowed and change nothing: "042" is
// 42 and "08" is 8, never octal. "-0" is 0, refused or taken exactly as 0
// is. The bounds of each option are named here, so every entry holds the
// same ones.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "core/study_records.h"

struct WholeNumberBounds {
  std::int64_t lowest = 0;
  std::int64_t highest = 0;
};

// The most threads a run takes (core/parallel_loops.h names it too).
constexpr int kMostThreads = 4096;
inline constexpr WholeNumberBounds kThreadCountBounds{1, kMostThreads};
inline constexpr WholeNumberBounds kSeedBounds{1, 2147483646};
inline constexpr WholeNumberBounds kPermutationCountBounds{1, 999999999};
inline constexpr WholeNumberBounds kSetSizeBounds{1, kLargestSetSize};
// The sets of a shard (`--sets FROM:TO`): 1-based numbers.
inline constexpr WholeNumberBounds kSetNumberBounds{1, 2147483647};

// True, with `value`, when `text` is a whole number of that form within the
// bounds.
bool readWholeNumber(std::string_view text, WholeNumberBounds bounds, std::int64_t& value);
bool readWholeNumber(std::string_view text, WholeNumberBounds bounds, int& value);

// "give a whole number from L to H, not 'TEXT'".
std::string wholeNumberProblem(std::string_view text, WholeNumberBounds bounds);
