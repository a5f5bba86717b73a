#include "engine/run_driver.h"

#include <sys/stat.h>

#include <string>
#include <vector>

#include "core/outcome.h"
#include "engine/folder_contract.h"
#include "engine/folder_hold.h"
#include "engine/output_format.h"
#include "engine/study_run.h"
#include "engine/termination.h"

namespace {

constexpr std::size_t kFolderHeld = 500;
constexpr std::size_t kFolderLongest = 450;

void say(std::ostream& console, const std::string& text) {
  console << FreeFormLine().text(text).str() << '\n';
}

bool isFolder(const std::string& path) {
  struct stat info {};
  return !path.empty() && stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

std::string withoutTrailingBlanks(std::string text) {
  while (!text.empty() && text.back() == ' ') text.pop_back();
  return text;
}

int refuseCommandLine(std::ostream& console, const std::vector<std::string>& lines) {
  for (const std::string& line : lines) say(console, line);
  return 2;
}

// From the command line to the stages, with the folder locked and marked
// unfinished before any check that can refuse the run.
int startRun(const EngineCommand& command, std::ostream& console, std::ostream& warnings) {
  if (!command.folderGiven) {
    say(console, "No working path is supplied. Program stops.");
    return 2;
  }
  const std::string& first = command.folder;
  std::string folder = withoutTrailingBlanks(first.substr(0, kFolderHeld));
  // A name too long to be used still names a folder whose 1 must not stay.
  std::string named = folder.size() > kFolderLongest ? withoutTrailingBlanks(first) : folder;
  // Blanks at the end are part of a folder's name here: a folder named so is
  // used as given, and no other folder (the name without them) is ever
  // written for it.
  const bool endsInBlank = !first.empty() && first.back() == ' ';
  if (endsInBlank) {
    if (isFolder(first))
      folder = named = first;
    else
      named.clear();
  }

  // Shards of one folder run side by side and leave the folder's files to
  // the whole run and the merge, which hold it alone.
  HeldFolder held;
  if (isFolder(named)) {
    std::string message;
    const Outcome o =
        command.shard ? holdFolderForShard(named, held, message) : holdFolder(named, held, message);
    if (o != Outcome::finished) {
      say(console, message);
      return exitStatusOf(o);
    }
  }
  if (folder.size() > kFolderLongest) {
    say(console, "Workpath name is too long. Stop");
    return 2;
  }
  if (!held.lock.held()) {
    console << FreeFormLine().text("exists").integer(0).str() << '\n';
    console << ' ' << folder << " folder does not exist. Program terminated." << '\n';
    if (endsInBlank)
      say(console, "the folder name '" + first + "' ends in a blank, and no folder has that name; blanks are part of a "
                   "folder's name, so the run does not use '" + folder + "' in its place");
    return 2;
  }
  if (!command.refusal.empty()) return refuseCommandLine(console, command.refusal);

  StudyRequest request;
  request.folder = folder;
  request.callerHoldsFolder = true;
  request.firstSet = command.firstSet;
  request.lastSet = command.lastSet;
  request.firstRelabelling = command.firstRelabelling;
  request.lastRelabelling = command.lastRelabelling;
  request.threads = command.threads;
  // --seed N: seed N, whatever the seed setting says.
  request.seedFromSettings = !command.seedGiven;
  request.seed = command.seed;
  request.nullModeFromSettings = !command.nullGiven;
  request.nullMode = command.nullMode;
  if (command.permutations > 0) request.permutations = command.permutations;
  request.progress.consoleLine = [&console](const std::string& line) { console << line << '\n'; };
  request.progress.warningLine = [&warnings](const std::string& line) { warnings << line << '\n'; };
  StudyResults results;
  return exitStatusOf(runStudy(request, results).kind);
}

}  // namespace

int runEngineFolder(const EngineCommand& command, std::ostream& console, std::ostream& warnings) {
  return runToTheEnd(console, "run", "the storage for the study could not be had",
                     [&] { return startRun(command, console, warnings); });
}
