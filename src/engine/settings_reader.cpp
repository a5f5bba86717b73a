/*
 * Maps a RunStop to the process exit status and reads the five settings with RunStop as the
 * result. readSettings prints the reason for a stop itself, so a caller has only the status left
 * to derive through exitStatusOf.
 */
#include <sys/stat.h>

#include <cerrno>

#include "engine/free_form_reader.h"
#include "engine/input_readers.h"
#include "engine/output_format.h"

int exitStatusOf(RunStop stop) {
  switch (stop) {
    case RunStop::none:
    case RunStop::noGeneSets:
      return 0;
    case RunStop::inputError:
      return 2;
    case RunStop::readFailure:
    case RunStop::outOfMemory:
      return 1;
  }
  // A value outside the enumerators ends as a system failure rather than as success.
  return 1;
}

RunStop readSettings(const std::string& path, RunSettings& settings, std::ostream& console) {
  // A missing file gets the engine's own line; one that is there but is no
  // regular file (a folder, a FIFO) is refused by the reader.
  struct stat info {};
  // Only these two errors mean the file is absent; after any other stat error the reader tries the
  // file and classifies the failure.
  if (stat(path.c_str(), &info) != 0 && (errno == ENOENT || errno == ENOTDIR)) {
    console << FreeFormLine().text(path + " file does not exist and execution stop.").str()
            << '\n';
    return RunStop::inputError;
  }
  FreeFormReader reader;
  if (!reader.open(path, "class_perm_params.txt")) {
    console << ' ' << reader.error() << '\n';
    return reader.failedBySystem() ? RunStop::readFailure : RunStop::inputError;
  }
  reader.beginRead("the five settings");
  // Evaluation stops at the first failed read, so reader.error() describes that value and the
  // fields after it keep what they held.
  if (!reader.readDouble(settings.alpha) || !reader.readInt(settings.randomizedVarianceModel) ||
      !reader.readInt(settings.survivalAnalysis) || !reader.readInt(settings.internalRandomSeed) ||
      !reader.readInt(settings.linearApproximation)) {
    console << ' ' << reader.error() << '\n';
    return reader.failedBySystem() ? RunStop::readFailure : RunStop::inputError;
  }
  return RunStop::none;
}
