// One run per working folder: an advisory lock on a file in the folder.
// A whole run and a merge hold it alone; shards of one folder share it.
// The kernel releases it when the process ends, so a killed run never
// blocks the next one.
#pragma once

#include <string>

enum class FolderLockMode { exclusive, shared };

// Name of the lock file inside the working folder.
constexpr const char* kFolderLockName = ".gsengine.lock";

class FolderLock {
 public:
  FolderLock() = default;
  ~FolderLock();
  FolderLock(const FolderLock&) = delete;
  FolderLock& operator=(const FolderLock&) = delete;

  // Takes the lock without waiting. On failure returns false and sets
  // `error`; `busy` tells a lock held by another process (the folder is in
  // use) from a lock file that could not be opened.
  bool acquire(const std::string& folder, FolderLockMode mode, bool& busy, std::string& error);
  void release();
  bool held() const { return fd_ >= 0; }

 private:
  int fd_ = -1;
};
