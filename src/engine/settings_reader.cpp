#include <sys/stat.h>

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
  return 1;
}

RunStop readSettings(const std::string& path, RunSettings& settings, std::ostream& console) {
  struct stat info {};
  if (stat(path.c_str(), &info) != 0 || S_ISDIR(info.st_mode)) {
    console << FreeFormLine().text(path + " file does not exist and execution stop.").str()
            << '\n';
    return RunStop::inputError;
  }
  FreeFormReader reader;
  if (!reader.open(path, "class_perm_params.txt")) {
    console << ' ' << reader.error() << '\n';
    return RunStop::readFailure;
  }
  reader.beginRead("the five settings");
  if (!reader.readDouble(settings.alpha) || !reader.readInt(settings.randomizedVarianceModel) ||
      !reader.readInt(settings.survivalAnalysis) || !reader.readInt(settings.internalRandomSeed) ||
      !reader.readInt(settings.linearApproximation)) {
    console << ' ' << reader.error() << '\n';
    return RunStop::readFailure;
  }
  return RunStop::none;
}
