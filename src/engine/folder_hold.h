// Holding a working folder for one piece of work (a whole run, a merge,
// prepare, analyze): its lock taken, Success.txt marked unfinished and
// guarded against signals, and whatever an earlier run left cleared away,
// so that only this work's results can appear in it.
#pragma once

#include <string>
#include <vector>

#include "core/outcome.h"
#include "engine/folder_lock.h"

// Dropping it lets the folder go: the lock released and Success.txt no
// longer guarded.
struct HeldFolder {
  FolderLock lock;
  std::string folder;
  std::string guardedStatus;  // Success.txt while a signal must mark it 0
  // Files the hold's clearing leaves alone: the inputs of prepare or analyze
  // when they lie in the folder itself. Filled by the caller before the hold.
  std::vector<std::string> kept;

  HeldFolder() = default;
  ~HeldFolder();
  HeldFolder(const HeldFolder&) = delete;
  HeldFolder& operator=(const HeldFolder&) = delete;
};

// Takes `folder` alone: the lock (refusedInput when another run holds it),
// Success.txt = 0 under the signal guard, then the earlier result files and
// leftover temporaries removed. On anything but Outcome::finished `message`
// says why, as the console line of the run; the lock may be held even then
// (the folder is marked, or could not be), so that nothing else races in.
Outcome holdFolder(const std::string& folder, HeldFolder& held, std::string& message);

// holdFolder in two steps, for a merge, which checks its parts first so
// that a refused merge changes nothing: the lock alone (nothing marked or
// cleared; refusedInput when another run holds it), then the marking and
// clearing holdFolder does after it.
Outcome holdFolderUnchanged(const std::string& folder, HeldFolder& held, std::string& message);
Outcome clearFolderHeldAlone(HeldFolder& held, std::string& message);

// A shard's hold: the lock shared with the other shards of the folder, and
// nothing marked or cleared (the folder's own files belong to the whole
// run and the merge).
Outcome holdFolderForShard(const std::string& folder, HeldFolder& held, std::string& message);
