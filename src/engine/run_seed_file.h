// RunSeed.txt: the seed a run's random stream started from, and where it
// came from, so that any run can be repeated with `gsengine FOLDER --seed N`:
//
//   seed<TAB>42
//   source<TAB>given
//
// The source is "fixed" (a non-zero seed setting: 123456789), "given"
// (--seed N) or "clock" (a zero seed setting: drawn from the clock once).
#pragma once

#include <string>

enum class SeedSource { fixed, given, clock };

struct RunSeed {
  int seed = 0;
  SeedSource source = SeedSource::fixed;
};

const char* seedSourceName(SeedSource source);
std::string runSeedText(const RunSeed& seed);
bool writeRunSeed(const std::string& folder, const RunSeed& seed, std::string& error);
// False (with `error`) when the file is missing or not of this form.
bool readRunSeed(const std::string& path, RunSeed& seed, std::string& error);
