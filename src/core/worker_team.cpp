#include "core/worker_team.h"

#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>
#include <vector>

struct WorkerTeamState {
  explicit WorkerTeamState(pid_t process) : owner(process) {}
  const pid_t owner;
  // The parent's team a forked child replaced, kept so it is never a leak.
  WorkerTeamState* replaced = nullptr;
  std::atomic<bool> taken{false};  // one loop at a time holds the team
  std::mutex mutex;
  std::condition_variable wake, finished;
  std::vector<std::thread> threads;  // thread k (from 0) does task(k + 1)
  std::uint64_t generation = 0;      // one more for every loop handed out
  const std::function<void(int)>* task = nullptr;
  int helpers = 0;  // threads 1..helpers take part in this loop
  int running = 0;
  bool stopping = false;
};

namespace {

thread_local bool onTeamThread = false;
std::atomic<WorkerTeamState*> currentTeam{nullptr};

// The team is never freed: its threads wait on it until the process ends. A
// forked child holds a copy of its parent's team without the threads, so it
// makes a team of its own and leaves that copy untouched.
WorkerTeamState* teamOfThisProcess() {
  const pid_t self = getpid();
  WorkerTeamState* team = currentTeam.load();
  if (team != nullptr && team->owner == self) return team;
  auto* fresh = new (std::nothrow) WorkerTeamState(self);
  if (fresh == nullptr) return nullptr;
  fresh->replaced = team;
  if (currentTeam.compare_exchange_strong(team, fresh)) return fresh;
  delete fresh;  // another thread of this process made one first
  return team->owner == self ? team : nullptr;
}

void serve(WorkerTeamState* team, int index, std::uint64_t seen) {
  onTeamThread = true;
  std::unique_lock lock(team->mutex);
  for (;;) {
    team->wake.wait(lock, [&] { return team->stopping || team->generation != seen; });
    if (team->stopping) return;
    seen = team->generation;
    if (index > team->helpers) continue;
    const std::function<void(int)>* task = team->task;
    lock.unlock();
    (*task)(index);
    lock.lock();
    if (--team->running == 0) team->finished.notify_all();
  }
}

// The team's threads take no signal meant for the process: a host's (R's
// interrupt, say) or the command's own handlers run on the threads that
// asked for them, as when no team thread is waiting.
bool addThread(WorkerTeamState* team) {
  sigset_t all, before;
  sigfillset(&all);
  for (const int fault : {SIGSEGV, SIGBUS, SIGFPE, SIGILL}) sigdelset(&all, fault);
  const bool held = pthread_sigmask(SIG_BLOCK, &all, &before) == 0;
  bool added = true;
  try {
    const int index = static_cast<int>(team->threads.size()) + 1;
    team->threads.emplace_back(serve, team, index, team->generation);
  } catch (const std::system_error&) {
    added = false;
  } catch (const std::bad_alloc&) {
    added = false;
  }
  if (held) pthread_sigmask(SIG_SETMASK, &before, nullptr);
  return added;
}

}  // namespace

bool WorkerTeamLoop::start(int helpers, const std::function<void(int)>& task) {
  if (team_ != nullptr || helpers < 1 || onTeamThread) return false;
  WorkerTeamState* team = teamOfThisProcess();
  if (team == nullptr || team->taken.exchange(true)) return false;
  {
    const std::lock_guard lock(team->mutex);
    while (static_cast<int>(team->threads.size()) < helpers && addThread(team)) {
    }
    helpers_ = std::min(helpers, static_cast<int>(team->threads.size()));
    if (helpers_ > 0) {
      team->task = &task;
      team->helpers = helpers_;
      team->running = helpers_;
      ++team->generation;
    }
  }
  if (helpers_ == 0) {
    team->taken.store(false);
    return false;
  }
  team->wake.notify_all();
  team_ = team;
  return true;
}

void WorkerTeamLoop::wait() {
  if (team_ == nullptr) return;
  {
    std::unique_lock lock(team_->mutex);
    team_->finished.wait(lock, [this] { return team_->running == 0; });
    team_->task = nullptr;
  }
  team_->taken.store(false);
  team_ = nullptr;
  helpers_ = 0;
}

void stopWorkerTeam() {
  WorkerTeamState* team = currentTeam.load();
  if (team == nullptr || team->owner != getpid() || onTeamThread) return;
  // A loop in flight ends first.
  while (team->taken.exchange(true)) std::this_thread::yield();
  {
    const std::lock_guard lock(team->mutex);
    team->stopping = true;
  }
  team->wake.notify_all();
  for (std::thread& t : team->threads) t.join();
  team->threads.clear();
  team->stopping = false;
  team->taken.store(false);
}
