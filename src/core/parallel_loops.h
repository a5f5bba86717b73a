// How many threads the engine's parallel loops use, and the loop itself.
// Every parallel loop splits work into pieces whose results do not depend on
// which thread computed them, so the output is the same for every count.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "core/whole_numbers.h"

// All cores by default; GSENGINE_THREADS overrides that, `--threads N` both.
// Returns 0 and sets error when a given value is not a whole number >= 1.
// The most threads a run takes: kMostThreads (core/whole_numbers.h).

int chooseThreadCount(const char* optionValue, const char* environmentValue, std::string& error);
int hardwareThreadCount();

// Calls body(begin, end, worker) over [0, count) in contiguous chunks, on at
// most `threads` threads; worker numbers run from 0 to threads - 1.
void parallelFor(std::int64_t count, int threads,
                 const std::function<void(std::int64_t, std::int64_t, int)>& body);

// Runs units 0..count-1, handed out in ascending order to at most `threads`
// threads as each becomes free; body(unit, worker).
void parallelUnits(std::int64_t count, int threads,
                   const std::function<void(std::int64_t, int)>& body);
