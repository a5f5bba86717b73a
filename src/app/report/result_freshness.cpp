/*
 * Judges the results by modification times: it finds the newest input, reads the run status, then
 * holds each result file against that input. The first check to fail ends the work with its
 * message in error, so the order decides which problem is named. Apart from the status, no content
 * is compared, so touching an input is enough to make the results count as old.
 */
#include "app/report/result_freshness.h"

#include <sys/stat.h>

#include "app/report/engine_result_files.h"
#include "app/report/ranked_folder.h"

namespace {

// A directory or other non-regular file counts as missing, and then `when` keeps its former value.
bool modificationTime(const std::string& path, timespec& when) {
  struct stat info {};
  if (stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return false;
  when = info.st_mtim;
  return true;
}

bool earlier(const timespec& x, const timespec& y) {
  return x.tv_sec < y.tv_sec || (x.tv_sec == y.tv_sec && x.tv_nsec < y.tv_nsec);
}

}  // namespace

bool checkResultsAreCurrent(const std::string& folder, std::string& error) {
  // A gene table's folder has no matrix for the engine to run on alone.
  RankedFolderRecord ranked;
  const std::string rerun = readRankedFolderRecord(folder, ranked)
                                ? "; run `gsengine analyze --ranked " + ranked.table + " ... --out " + folder + "` again"
                                : "; run `gsengine " + folder + "` first";
  timespec newestInput{0, 0};
  std::string newestInputName;
  for (const char* name : engineInputNamesOf(folder)) {
    timespec when{};
    if (!modificationTime(folder + "/" + name, when)) {
      error = folder + "/" + name + " does not exist: this is not an engine working folder";
      return false;
    }
    // The empty name marks the first input, which is taken whatever its time, so the zero start
    // value never competes.
    if (newestInputName.empty() || earlier(newestInput, when)) {
      newestInput = when;
      newestInputName = name;
    }
  }
  int status = 0;
  timespec when{};
  if (!modificationTime(folder + "/Success.txt", when)) {
    error = folder + "/Success.txt does not exist: the engine has not run in this folder" + rerun;
    return false;
  }
  if (!readRunStatusFile(folder + "/Success.txt", status, error)) return false;
  if (status != 1) {
    error = folder + "/Success.txt holds " + std::to_string(status) +
            ": the engine run in this folder did not finish" + rerun;
    return false;
  }
  for (const char* name : kEngineResultNames) {
    if (!modificationTime(folder + "/" + name, when)) {
      error = folder + "/" + name + " does not exist: the engine run in this folder wrote no " +
              "results" + rerun;
      return false;
    }
    // Equal times pass, since a coarse file system clock can give an input and a result the same
    // stamp.
    if (earlier(when, newestInput)) {
      error = folder + "/" + name + " is older than " + folder + "/" + newestInputName +
              ": the results are from an earlier run" + rerun;
      return false;
    }
  }
  return true;
}
