#include "core/parallel_loops.h"

#include "core/worker_team.h"

#include <algorithm>
#include <atomic>
#include <charconv>
#include <cstring>
#include <exception>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

int hardwareThreadCount() {
  const unsigned n = std::thread::hardware_concurrency();
  return n == 0 ? 1 : static_cast<int>(n);
}

namespace {

// False when the system cannot give another thread (a process limit).
template <typename Body>
bool startThread(std::vector<std::thread>& pool, Body&& body) {
  try {
    pool.emplace_back(std::forward<Body>(body));
    return true;
  } catch (const std::system_error&) {
    return false;
  }
}

// The first failure of any thread of a loop, raised again on the calling
// thread once all have ended: an exception must not leave a worker thread
// (that ends the process) nor the caller while workers still run.
class FirstFailure {
 public:
  template <typename Body>
  void run(Body&& body) {
    try {
      body();
    } catch (...) {
      const std::lock_guard<std::mutex> lock(mutex_);
      if (!failure_) failure_ = std::current_exception();
    }
  }
  void raise() {
    if (failure_) std::rethrow_exception(failure_);
  }

 private:
  std::mutex mutex_;
  std::exception_ptr failure_;
};

int parseCount(const char* text, const char* source, std::string& error) {
  int value = 0;
  if (!readWholeNumber(text, kThreadCountBounds, value)) {
    error = std::string(source) + " must be a whole number from 1 to " + std::to_string(kMostThreads) + ", not '" + text + "'";
    return 0;
  }
  return value;
}
}  // namespace

int chooseThreadCount(const char* optionValue, const char* environmentValue, std::string& error) {
  if (optionValue != nullptr) return parseCount(optionValue, "--threads", error);
  if (environmentValue != nullptr && *environmentValue != '\0')
    return parseCount(environmentValue, "GSENGINE_THREADS", error);
  return hardwareThreadCount();
}

void parallelFor(std::int64_t count, int threads,
                 const std::function<void(std::int64_t, std::int64_t, int)>& body) {
  if (count <= 0) return;
  if (threads < 1) threads = 1;
  if (threads > count) threads = static_cast<int>(count);
  if (threads == 1) {
    body(0, count, 0);
    return;
  }
  const std::int64_t chunk = count / threads, extra = count % threads;
  // Chunk w covers [start(w), start(w + 1)).
  auto start = [&](int w) { return w * chunk + std::min<std::int64_t>(w, extra); };
  FirstFailure failure;
  const std::function<void(int)> chunkOf = [&](int w) { failure.run([&] { body(start(w), start(w + 1), w); }); };
  // A thread the system refuses leaves its chunks to this one: the chunks
  // stay the same, so the results do too.
  std::vector<std::thread> pool;
  int started = 1;
  {
    WorkerTeamLoop team;
    if (team.start(threads - 1, chunkOf)) {
      started = 1 + team.helpers();
    } else {
      pool.reserve(static_cast<std::size_t>(threads) - 1);
      for (; started < threads; ++started)
        if (!startThread(pool, [&chunkOf, w = started] { chunkOf(w); })) break;
    }
    failure.run([&] {
      body(0, start(1), 0);
      for (int w = started; w < threads; ++w) body(start(w), start(w + 1), w);
    });
  }
  for (auto& t : pool) t.join();
  failure.raise();
}

void parallelUnits(std::int64_t count, int threads,
                   const std::function<void(std::int64_t, int)>& body) {
  if (count <= 0) return;
  if (threads < 1) threads = 1;
  if (threads > count) threads = static_cast<int>(count);
  if (threads == 1) {
    for (std::int64_t u = 0; u < count; ++u) body(u, 0);
    return;
  }
  std::atomic<std::int64_t> next{0};
  auto worker = [&](int w) {
    for (;;) {
      const std::int64_t u = next.fetch_add(1, std::memory_order_relaxed);
      if (u >= count) return;
      body(u, w);
    }
  };
  FirstFailure failure;
  const std::function<void(int)> workerOf = [&](int w) { failure.run([&] { worker(w); }); };
  std::vector<std::thread> pool;
  {
    WorkerTeamLoop team;
    // A thread the system refuses just leaves more units to the others.
    if (!team.start(threads - 1, workerOf))
      for (int w = 1; w < threads; ++w)
        if (!startThread(pool, [&workerOf, w] { workerOf(w); })) break;
    workerOf(0);
  }
  for (auto& t : pool) t.join();
  failure.raise();
}
