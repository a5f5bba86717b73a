#include "engine/folder_hold.h"

#include "engine/result_writers.h"
#include "engine/run_folder.h"
#include "engine/termination.h"

HeldFolder::~HeldFolder() {
  if (!guardedStatus.empty()) stopGuardingRunStatus(guardedStatus);
}

Outcome holdFolderUnchanged(const std::string& folder, HeldFolder& held, std::string& message) {
  held.folder = folder;
  bool busy = false;
  if (held.lock.acquire(folder, FolderLockMode::exclusive, busy, message)) return Outcome::finished;
  return busy ? Outcome::refusedInput : Outcome::writeFailure;
}

Outcome clearFolderHeldAlone(HeldFolder& held, std::string& message) {
  const std::string& folder = held.folder;
  std::string error;
  held.guardedStatus = folder + "/" + kRunStatusFileName;
  guardRunStatus(held.guardedStatus);
  const bool marked = markRunUnfinished(folder, error);
  // With Success.txt at 0 nothing of an earlier run may stay to be taken
  // for this run's, even when this run is refused next.
  removeLeftoverTemporaries(folder, held.kept);
  std::string removal;
  const bool removed = removeEarlierResults(folder, removal);
  if (!marked || !removed) {
    message = !marked ? error : removal;
    return Outcome::writeFailure;
  }
  return Outcome::finished;
}

Outcome holdFolder(const std::string& folder, HeldFolder& held, std::string& message) {
  const Outcome locked = holdFolderUnchanged(folder, held, message);
  if (locked == Outcome::writeFailure) {
    // A lock file that cannot be made: the folder still must not claim an
    // earlier run's finished results.
    std::string marking;
    if (!markRunUnfinished(folder, marking)) message += "; " + marking;
  }
  if (locked != Outcome::finished) return locked;
  return clearFolderHeldAlone(held, message);
}

Outcome holdFolderForShard(const std::string& folder, HeldFolder& held, std::string& message) {
  held.folder = folder;
  bool busy = false;
  if (held.lock.acquire(folder, FolderLockMode::shared, busy, message)) return Outcome::finished;
  return busy ? Outcome::refusedInput : Outcome::writeFailure;
}
