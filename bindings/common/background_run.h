// The engine on a thread of its own while the caller's thread stays free
// for its interpreter: R and Python may only be called from their own
// thread, which checks for an interrupt (and shows progress) between waits.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "engine/study_run.h"

// Where a run is, as the progress sink last said; read from any thread.
struct RunProgressState {
  std::atomic<int> stage{-1};  // a RunStage, -1 before the first
  std::atomic<std::int64_t> done{0}, total{0};

  void attachTo(RunProgressSink& sink) {
    sink.stageStarted = [this](RunStage s) {
      done = 0;
      total = 0;
      stage = static_cast<int>(s);
    };
    sink.stageProgress = [this](RunStage s, std::int64_t d, std::int64_t t) {
      stage = static_cast<int>(s);
      total = t;
      done = d;
    };
  }

  // "scoring the gene sets: 45%", or the stage alone while it gives no count.
  std::string text() const {
    static const char* const names[] = {"reading the study",       "fitting the variance model",
                                        "testing the genes",       "calibrating the null tables",
                                        "scoring the gene sets",   "writing the results"};
    const int s = stage;
    if (s < 0 || s > 5) return "preparing the study";
    std::string out = names[s];
    const std::int64_t t = total, d = done;
    if (t > 0) out += ": " + std::to_string(100 * d / t) + "%";
    return out;
  }
};

// Runs `work` on a new thread; meanwhile `poll` is called on this thread
// every `interval` until the work ends, and when it returns false the
// `cancel` flag is set (the run stops at its next check). An exception of
// the work is thrown again here; one of `poll` cancels the work and is
// thrown again once the work has ended, so the thread is always joined.
inline void runWhilePolling(const std::function<void()>& work, const std::function<bool()>& poll,
                            std::atomic<bool>& cancel,
                            std::chrono::milliseconds interval = std::chrono::milliseconds(100)) {
  std::mutex mutex;
  std::condition_variable ended;
  bool finished = false;
  std::exception_ptr failure;
  std::thread worker([&] {
    try {
      work();
    } catch (...) {
      failure = std::current_exception();
    }
    std::lock_guard<std::mutex> lock(mutex);
    finished = true;
    ended.notify_all();
  });
  std::exception_ptr pollFailure;
  for (;;) {
    {
      std::unique_lock<std::mutex> lock(mutex);
      if (ended.wait_for(lock, interval, [&] { return finished; })) break;
    }
    if (cancel) continue;
    try {
      if (!poll()) cancel = true;
    } catch (...) {
      pollFailure = std::current_exception();
      cancel = true;
    }
  }
  worker.join();
  if (failure) std::rethrow_exception(failure);
  if (pollFailure) std::rethrow_exception(pollFailure);
}

// The runs of one process that are still going, so that the process can
// cancel them (Ctrl-C, the interpreter's exit) and wait for each to end
// before anything they use is destroyed. A run enters when its call starts
// and leaves when the call no longer touches the engine; once the registry
// is closed (the process is ending) no run enters.
class LiveRuns {
 public:
  // Why a run was stopped from outside, as its caller reports it.
  enum Reason : int { kNone = 0, kInterrupted = 1, kCancelled = 2, kExiting = 3 };

  struct Entry {
    std::atomic<bool> cancel{false};
    std::atomic<int> reason{kNone};
    void stop(Reason why) {
      int none = kNone;
      reason.compare_exchange_strong(none, why);
      cancel = true;
    }
  };

  // False once closed: the run must not start.
  bool enter(Entry& run) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (closed_) return false;
    runs_.push_back(&run);
    return true;
  }

  void leave(Entry& run) {
    std::lock_guard<std::mutex> lock(mutex_);
    for (std::size_t i = 0; i < runs_.size(); ++i)
      if (runs_[i] == &run) {
        runs_.erase(runs_.begin() + static_cast<std::ptrdiff_t>(i));
        break;
      }
    left_.notify_all();
  }

  void stopAll(Reason why) {
    std::lock_guard<std::mutex> lock(mutex_);
    for (Entry* run : runs_) run->stop(why);
  }

  // Closes the registry, stops every run and waits until each has left.
  void closeAndWait() {
    std::unique_lock<std::mutex> lock(mutex_);
    closed_ = true;
    for (Entry* run : runs_) run->stop(kExiting);
    left_.wait(lock, [this] { return runs_.empty(); });
  }

  std::size_t count() {
    std::lock_guard<std::mutex> lock(mutex_);
    return runs_.size();
  }

 private:
  std::mutex mutex_;
  std::condition_variable left_;
  std::vector<Entry*> runs_;
  bool closed_ = false;
};

// A run's place in the registry for the scope of its call.
class LiveRunScope {
 public:
  LiveRunScope(LiveRuns& runs, LiveRuns::Entry& run) : runs_(runs), run_(run), entered_(runs.enter(run)) {}
  ~LiveRunScope() {
    if (entered_) runs_.leave(run_);
  }
  LiveRunScope(const LiveRunScope&) = delete;
  LiveRunScope& operator=(const LiveRunScope&) = delete;
  bool entered() const { return entered_; }

 private:
  LiveRuns& runs_;
  LiveRuns::Entry& run_;
  bool entered_;
};
