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
// the work is thrown again here.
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
  for (;;) {
    {
      std::unique_lock<std::mutex> lock(mutex);
      if (ended.wait_for(lock, interval, [&] { return finished; })) break;
    }
    if (!cancel && !poll()) cancel = true;
  }
  worker.join();
  if (failure) std::rethrow_exception(failure);
}
