/*
 * Writes and reads the two-line record of a run's seed. Both directions take the source's spelling
 * from seedSourceName, so a new source needs its name there and a place in the list readRunSeed
 * tries.
 */
#include "engine/run_seed_file.h"

#include <charconv>
#include <fstream>
#include <sstream>

#include "engine/folder_contract.h"
#include "engine/result_writers.h"

const char* seedSourceName(SeedSource source) {
  switch (source) {
    case SeedSource::fixed: return "fixed";
    case SeedSource::given: return "given";
    case SeedSource::clock: return "clock";
  }
  // Reached only by a value outside the enumerators; the switch has no default, so a compiler can
  // warn about a forgotten one.
  return "fixed";
}

std::string runSeedText(const RunSeed& seed) {
  return "seed\t" + std::to_string(seed.seed) + "\nsource\t" + seedSourceName(seed.source) + "\n";
}

bool writeRunSeed(const std::string& folder, const RunSeed& seed, std::string& error) {
  return replaceFile(folder, kRunSeedFileName, runSeedText(seed), error);
}

bool readRunSeed(const std::string& path, RunSeed& seed, std::string& error) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    error = path + ": cannot be read";
    return false;
  }
  std::string seedLine, sourceLine;
  std::getline(in, seedLine);
  std::getline(in, sourceLine);
  const std::string seedKey = "seed\t", sourceKey = "source\t";
  int value = 0;
  const char* end = seedLine.data() + seedLine.size();
  const bool number = seedLine.starts_with(seedKey) &&
                      std::from_chars(seedLine.data() + seedKey.size(), end, value).ptr == end;
  bool known = false;
  // The whole line must match, so a trailing blank or carriage return makes the source unknown.
  // The source is stored before the checks below, so `seed` may be changed even when false is
  // returned.
  for (const SeedSource s : {SeedSource::fixed, SeedSource::given, SeedSource::clock})
    if (sourceLine == sourceKey + seedSourceName(s)) {
      seed.source = s;
      known = true;
    }
  if (!number || !known) {
    error = path + ": not the seed record of a run (seed, then source)";
    return false;
  }
  seed.seed = value;
  return true;
}
