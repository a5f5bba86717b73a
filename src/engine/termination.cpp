#include "engine/termination.h"

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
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
// Runs of one process (the packages may run several at once) each note
// their own names; a writer or a run takes a free slot for as long as it
// needs one.
constexpr std::size_t kSlotCount = 64;

// A slot's state: free, being filled by its owner, armed (the handler may
// use the name), taken by the handler (the process is ending; never freed).
enum SlotState : int { kFree = 0, kFilling = 1, kArmed = 2, kTakenBySignal = 3 };

struct CleanupSlot {
  std::atomic<int> state{kFree};
  char name[kLongestName];
};
static_assert(std::atomic<int>::is_always_lock_free, "the signal handler reads the slots' states");

CleanupSlot pendingTemporaries[kSlotCount];
CleanupSlot guardedStatuses[kSlotCount];

// Eleven blanks and 0: the run has not finished.
constexpr char kUnfinished[] = "           0\n";

int claimSlot(CleanupSlot (&slots)[kSlotCount], const char* name) {
  const std::size_t length = std::strlen(name);
  if (length >= kLongestName) return -1;  // too long to prepare: left unguarded
  for (std::size_t i = 0; i < kSlotCount; ++i) {
    int expected = kFree;
    if (!slots[i].state.compare_exchange_strong(expected, kFilling, std::memory_order_acquire)) continue;
    std::memcpy(slots[i].name, name, length + 1);
    slots[i].state.store(kArmed, std::memory_order_release);
    return static_cast<int>(i);
  }
  return -1;  // every slot in use: left unguarded
}

// A slot the handler has taken stays taken: the process is ending.
void releaseSlot(CleanupSlot (&slots)[kSlotCount], int slot) {
  if (slot < 0) return;
  int expected = kArmed;
  slots[static_cast<std::size_t>(slot)].state.compare_exchange_strong(expected, kFree, std::memory_order_release);
}

bool takeSlot(CleanupSlot& slot) {
  int expected = kArmed;
  return slot.state.compare_exchange_strong(expected, kTakenBySignal, std::memory_order_acquire);
}

sigset_t handledSet() {
  sigset_t set;
  sigemptyset(&set);
  for (int s : kHandled) sigaddset(&set, s);
  return set;
}

}  // namespace

void cleanUpAfterTerminationSignal() {
  for (CleanupSlot& slot : pendingTemporaries)
    if (takeSlot(slot)) ::unlink(slot.name);
  for (CleanupSlot& slot : guardedStatuses) {
    if (!takeSlot(slot)) continue;
    const int fd = ::open(slot.name, O_WRONLY | O_TRUNC | O_NOFOLLOW | O_CLOEXEC);
    if (fd >= 0) {
      [[maybe_unused]] const ssize_t n = ::write(fd, kUnfinished, sizeof kUnfinished - 1);
      ::close(fd);
    }
  }
}

void guardRunStatus(const std::string& successPath) {
  const TerminationSignalsHeld held;
  claimSlot(guardedStatuses, successPath.c_str());
}

void stopGuardingRunStatus(const std::string& successPath) {
  const TerminationSignalsHeld held;
  for (std::size_t i = 0; i < kSlotCount; ++i)
    if (guardedStatuses[i].state.load(std::memory_order_acquire) == kArmed && successPath == guardedStatuses[i].name)
      releaseSlot(guardedStatuses, static_cast<int>(i));
}

TerminationSignalsHeld::TerminationSignalsHeld() {
  const sigset_t set = handledSet();
  held_ = pthread_sigmask(SIG_BLOCK, &set, &before_) == 0;
}

TerminationSignalsHeld::~TerminationSignalsHeld() {
  if (held_) pthread_sigmask(SIG_SETMASK, &before_, nullptr);
}

int notePendingTemporary(const char* path) { return claimSlot(pendingTemporaries, path); }

void forgetPendingTemporary(int note) { releaseSlot(pendingTemporaries, note); }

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
  console.flush();
  return status;
}
