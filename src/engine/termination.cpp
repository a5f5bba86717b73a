#include "engine/termination.h"

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <cstring>
#include <exception>
#include <new>
#include <system_error>

#include "engine/output_format.h"

namespace {

// The signals that end a run, which the writers hold back while they note
// or forget a name.
constexpr int kHandled[] = {SIGTERM, SIGINT, SIGHUP};
constexpr std::size_t kLongestName = 4096;

// Written only while the handled signals are held back (or before any can
// matter), read by the handler.
char pendingTemporary[kLongestName];
volatile sig_atomic_t pendingArmed = 0;
char guardedStatus[kLongestName];
volatile sig_atomic_t statusGuarded = 0;

// Eleven blanks and 0: the run has not finished.
constexpr char kUnfinished[] = "           0\n";

void copyName(char* to, const char* from, volatile sig_atomic_t& armed) {
  armed = 0;
  const std::size_t length = std::strlen(from);
  if (length >= kLongestName) return;  // too long to prepare: left unguarded
  std::memcpy(to, from, length + 1);
  armed = 1;
}

sigset_t handledSet() {
  sigset_t set;
  sigemptyset(&set);
  for (int s : kHandled) sigaddset(&set, s);
  return set;
}

}  // namespace

void cleanUpAfterTerminationSignal() {
  if (pendingArmed) ::unlink(pendingTemporary);
  if (statusGuarded) {
    const int fd = ::open(guardedStatus, O_WRONLY | O_TRUNC | O_NOFOLLOW | O_CLOEXEC);
    if (fd >= 0) {
      [[maybe_unused]] const ssize_t n = ::write(fd, kUnfinished, sizeof kUnfinished - 1);
      ::close(fd);
    }
  }
}

void guardRunStatus(const std::string& successPath) {
  const TerminationSignalsHeld held;
  copyName(guardedStatus, successPath.c_str(), statusGuarded);
}

void stopGuardingRunStatus() { statusGuarded = 0; }

TerminationSignalsHeld::TerminationSignalsHeld() {
  const sigset_t set = handledSet();
  held_ = pthread_sigmask(SIG_BLOCK, &set, &before_) == 0;
}

TerminationSignalsHeld::~TerminationSignalsHeld() {
  if (held_) pthread_sigmask(SIG_SETMASK, &before_, nullptr);
}

void notePendingTemporary(const char* path) { copyName(pendingTemporary, path, pendingArmed); }

void forgetPendingTemporary() { pendingArmed = 0; }

int runToTheEnd(std::ostream& console, const std::string& noun, const std::string& storage,
                const std::function<int()>& body) {
  int status = 1;
  auto say = [&console](const std::string& text) { console << FreeFormLine().text(text).str() << '\n'; };
  try {
    status = body();
  } catch (const std::bad_alloc&) {
    say("out of memory: " + storage);
  } catch (const std::system_error& e) {
    say("the system refused the " + noun + ": " + e.what());
  } catch (const std::exception& e) {
    say("the " + noun + " failed: " + e.what());
  }
  stopGuardingRunStatus();
  console.flush();
  return status;
}
