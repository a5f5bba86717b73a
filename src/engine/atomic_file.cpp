#include "engine/atomic_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#include "engine/termination.h"

namespace {

mode_t processUmask() {
  static const mode_t mask = [] {
    // umask can be read only by setting it, so the old value is put back at once.
    const mode_t m = umask(0);
    umask(m);
    return m;
  }();
  return mask;
}

}  // namespace

AtomicFileWriter::~AtomicFileWriter() { discard(); }

void AtomicFileWriter::discard() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  if (!pending_) return;
  const TerminationSignalsHeld held;
  ::unlink(temp_.c_str());
  forgetPendingTemporary(signalNote_);
  signalNote_ = -1;
  pending_ = false;
}

// The error number comes by value because the close and unlink in discard may change errno.
bool AtomicFileWriter::fail(int errorNumber, std::string& error) {
  discard();
  error = name_ + ": cannot write the file in " + folder_ + " (" + std::strerror(errorNumber) + ")";
  return false;
}

bool AtomicFileWriter::open(const std::string& folder, const std::string& name, std::string& error) {
  discard();
  folder_ = folder;
  name_ = name;
  target_ = folder + "/" + name;
  std::string pattern = folder + "/." + name + ".XXXXXX";
  std::vector<char> path(pattern.begin(), pattern.end());
  path.push_back('\0');
  {
    // A signal that ends the process removes the temporary file: its name
    // is noted together with its creation.
    const TerminationSignalsHeld held;
    fd_ = mkstemp(path.data());
    if (fd_ >= 0) signalNote_ = notePendingTemporary(path.data());
  }
  if (fd_ < 0) {
    error = name + ": cannot write the file in " + folder + " (" + std::strerror(errno) + ")";
    return false;
  }
  temp_ = path.data();
  pending_ = true;
  written_ = writebackFrom_ = 0;
  // mkstemp makes the file private; give it the mode a plain create would.
  (void)fchmod(fd_, 0666 & ~processUmask());
  return true;
}

bool AtomicFileWriter::write(std::string_view text, std::string& error) {
  while (!text.empty()) {
    const ssize_t n = ::write(fd_, text.data(), text.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail(errno, error);
    }
    text.remove_prefix(static_cast<std::size_t>(n));
    written_ += static_cast<std::uint64_t>(n);
  }
  startWriteback();
  return true;
}

void AtomicFileWriter::startWriteback() {
#if defined(SYNC_FILE_RANGE_WRITE)
  // The disk takes a large file's text as it comes, so that the sync before
  // the rename has little left to do. Only a hint: the sync reports failures.
  constexpr std::uint64_t kWritebackBytes = 8u << 20;
  if (written_ - writebackFrom_ < kWritebackBytes) return;
  (void)sync_file_range(fd_, static_cast<off_t>(writebackFrom_), static_cast<off_t>(written_ - writebackFrom_),
                        SYNC_FILE_RANGE_WRITE);
  writebackFrom_ = written_;
#endif
}

bool AtomicFileWriter::commit(std::string& error) {
  if (fsync(fd_) != 0) return fail(errno, error);
  const int fd = fd_;
  fd_ = -1;
  if (::close(fd) != 0) return fail(errno, error);
  const TerminationSignalsHeld held;
  if (std::rename(temp_.c_str(), target_.c_str()) != 0) return fail(errno, error);
  forgetPendingTemporary(signalNote_);
  signalNote_ = -1;
  pending_ = false;
  return true;
}

bool replaceFile(const std::string& folder, const std::string& name, std::string_view content,
                 std::string& error) {
  AtomicFileWriter file;
  return file.open(folder, name, error) && file.write(content, error) && file.commit(error);
}
