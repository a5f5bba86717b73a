#include "engine/folder_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

FolderLock::~FolderLock() { release(); }

bool FolderLock::acquire(const std::string& folder, FolderLockMode mode, bool& busy,
                         std::string& error) {
  busy = false;
  release();
  const std::string path = folder + "/" + kFolderLockName;
  // O_NOFOLLOW: a link planted at the lock name must not make us create or
  // truncate a file elsewhere.
  const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0644);
  if (fd < 0) {
    error = path + ": cannot open the lock file: " + std::strerror(errno);
    return false;
  }
  const int operation = (mode == FolderLockMode::exclusive ? LOCK_EX : LOCK_SH) | LOCK_NB;
  while (::flock(fd, operation) != 0) {
    if (errno == EINTR) continue;
    busy = errno == EWOULDBLOCK;
    error = busy ? folder + " is in use by another gsengine run"
                 : path + ": cannot lock: " + std::strerror(errno);
    ::close(fd);
    return false;
  }
  fd_ = fd;
  return true;
}

void FolderLock::release() {
  if (fd_ < 0) return;
  ::close(fd_);  // closing the descriptor releases the lock
  fd_ = -1;
}
