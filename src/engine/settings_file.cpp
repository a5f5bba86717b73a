/*
 * Reads the five settings of a run into a RunSettings and turns one back into the file's text.
 * Reading goes from an existence check through FreeFormReader to a range check of the two
 * switches, and each refusal prints its message before the Outcome is returned. The order of the
 * values is fixed in both readSettings and settingsFileText, so a change to one needs the same
 * change in the other.
 */
#include "engine/settings_file.h"

#include <sys/stat.h>

#include <cerrno>
#include <charconv>
#include <cstdint>
#include <string>

#include "engine/folder_contract.h"
#include "engine/free_form_reader.h"
#include "engine/output_format.h"

namespace {

bool isZeroOrOne(int value) { return value == 0 || value == 1; }

Outcome refuseSetting(std::ostream& console, std::int64_t line, const char* name, int value) {
  console << FreeFormLine()
                 .text("input error: class_perm_params.txt: line " + std::to_string(line) + ": " +
                       name + " is " + std::to_string(value) + ", it must be 0 or 1")
                 .str()
          << '\n';
  return Outcome::refusedInput;
}

}  // namespace

Outcome readSettings(const std::string& path, RunSettings& settings, std::ostream& console) {
  // A missing file gets the engine's own line; one that is there but is no
  // regular file (a folder, a FIFO) is refused by the reader.
  struct stat info {};
  // ENOTDIR means a component of the path above the file is no directory. Other stat errors, such
  // as a denied permission, fall through to the reader, which tells system failures from bad
  // input.
  if (stat(path.c_str(), &info) != 0 && (errno == ENOENT || errno == ENOTDIR)) {
    console << FreeFormLine().text(path + " file does not exist and execution stop.").str()
            << '\n';
    return Outcome::refusedInput;
  }
  FreeFormReader reader;
  if (!reader.open(path, kSettingsFileName)) {
    console << ' ' << reader.error() << '\n';
    return reader.failedBySystem() ? Outcome::readFailure : Outcome::refusedInput;
  }
  reader.beginRead("the five settings");
  auto failed = [&] {
    console << ' ' << reader.error() << '\n';
    return reader.failedBySystem() ? Outcome::readFailure : Outcome::refusedInput;
  };
  // The chain stops at the first value that fails, so the error printed is that value's; the
  // fields before it are already overwritten.
  if (!reader.readDouble(settings.alpha) || !reader.readInt(settings.randomizedVarianceModel) ||
      !reader.readInt(settings.survivalAnalysis))
    return failed();
  // Taken before the next read moves the reader on, since the range check that reports it comes
  // after all five values are read.
  const std::int64_t survivalLine = reader.line();
  if (!reader.readInt(settings.internalRandomSeed) || !reader.readInt(settings.linearApproximation))
    return failed();
  const std::int64_t approximationLine = reader.line();
  // Any other value selects no test (or no gene set mode), and the run would
  // end as if finished with every p-value 1.
  if (!isZeroOrOne(settings.survivalAnalysis))
    return refuseSetting(console, survivalLine, "survivalAnalysis", settings.survivalAnalysis);
  if (!isZeroOrOne(settings.linearApproximation))
    return refuseSetting(console, approximationLine, "linearApproximation",
                         settings.linearApproximation);
  return Outcome::finished;
}

std::string settingsFileText(const RunSettings& s) {
  char alpha[32];
  // Without a precision to_chars gives the shortest text that reads back to the same double, at
  // most 24 characters, so 32 are enough. An alpha of 0.05 with 1, 0, 0, 1 becomes "0.05 1 0 0 1".
  const auto written = std::to_chars(alpha, alpha + sizeof alpha, s.alpha);
  return std::string(alpha, written.ptr) + ' ' + std::to_string(s.randomizedVarianceModel) + ' ' +
         std::to_string(s.survivalAnalysis) + ' ' + std::to_string(s.internalRandomSeed) + ' ' +
         std::to_string(s.linearApproximation) + '\n';
}
