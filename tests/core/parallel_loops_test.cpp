#include "core/parallel_loops.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <numeric>
#include <set>
#include <stdexcept>
#include <thread>
#include <vector>

#include "core/worker_team.h"

namespace {

// Each index's count of visits, by parallelFor or parallelUnits.
std::vector<int> visits(bool units, std::int64_t count, int threads) {
  std::vector<std::atomic<int>> seen(static_cast<std::size_t>(count));
  if (units)
    parallelUnits(count, threads, [&](std::int64_t u, int) { ++seen[static_cast<std::size_t>(u)]; });
  else
    parallelFor(count, threads, [&](std::int64_t begin, std::int64_t end, int) {
      for (std::int64_t i = begin; i < end; ++i) ++seen[static_cast<std::size_t>(i)];
    });
  std::vector<int> out;
  for (const auto& s : seen) out.push_back(s.load());
  return out;
}

std::int64_t sumBelow(std::int64_t count, int threads) {
  std::atomic<std::int64_t> sum{0};
  parallelFor(count, threads, [&](std::int64_t begin, std::int64_t end, int) {
    std::int64_t part = 0;
    for (std::int64_t i = begin; i < end; ++i) part += i;
    sum += part;
  });
  return sum.load();
}

}  // namespace

// Every index once, whatever the counts, on the kept threads or new ones.
TEST(ParallelLoops, EveryIndexIsVisitedOnce) {
  struct Case {
    std::int64_t count;
    int threads;
  };
  for (const Case c : {Case{1, 8}, Case{7, 3}, Case{1000, 16}, Case{5, 1}, Case{64, 64}})
    for (const bool units : {false, true}) {
      SCOPED_TRACE(std::to_string(c.count) + " on " + std::to_string(c.threads) + (units ? " (units)" : ""));
      const std::vector<int> seen = visits(units, c.count, c.threads);
      EXPECT_EQ(std::count(seen.begin(), seen.end(), 1), c.count);
    }
}

// The threads of one loop serve the next: starting them for every loop cost
// more than many loops' work. Worker w is the same thread in both loops.
TEST(ParallelLoops, LoopsShareTheirThreads) {
  auto workerThreads = [] {
    std::vector<std::thread::id> ids(6);
    parallelFor(6, 6, [&](std::int64_t, std::int64_t, int w) { ids[static_cast<std::size_t>(w)] = std::this_thread::get_id(); });
    return ids;
  };
  const std::vector<std::thread::id> first = workerThreads(), second = workerThreads();
  EXPECT_EQ(first, second);
  EXPECT_EQ(std::set<std::thread::id>(first.begin(), first.end()).size(), 6u);
  EXPECT_EQ(first[0], std::this_thread::get_id());
}

// A loop inside a loop, loops of two host threads at once, a loop after the
// threads were stopped and a loop in a forked child all end, with every index.
TEST(ParallelLoops, LoopsEndWhereverTheyAreStarted) {
  const std::int64_t n = 5000, expected = n * (n - 1) / 2;
  std::atomic<std::int64_t> nested{0};
  parallelFor(4, 4, [&](std::int64_t, std::int64_t, int) { nested += sumBelow(n, 3); });
  EXPECT_EQ(nested.load(), 4 * expected);

  std::int64_t a = 0, b = 0;
  {
    std::jthread other([&] {
      for (int k = 0; k < 50; ++k) a += sumBelow(n, 5);
    });
    for (int k = 0; k < 50; ++k) b += sumBelow(n, 5);
  }
  EXPECT_EQ(a, 50 * expected);
  EXPECT_EQ(b, 50 * expected);

  stopWorkerTeam();
  EXPECT_EQ(sumBelow(n, 8), expected);

  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    alarm(30);  // a loop waiting for the parent's threads would hang the test
    _exit(sumBelow(n, 8) == expected && visits(true, 300, 7) == std::vector<int>(300, 1) ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
}

// The first failure of any chunk reaches the caller, and the next loop runs.
TEST(ParallelLoops, AFailureReachesTheCallerAndTheThreadsServeOn) {
  EXPECT_THROW(parallelFor(12, 4,
                           [](std::int64_t begin, std::int64_t, int) {
                             if (begin >= 6) throw std::runtime_error("chunk");
                           }),
               std::runtime_error);
  EXPECT_THROW(parallelUnits(12, 4, [](std::int64_t u, int) { if (u == 3) throw std::runtime_error("unit"); }),
               std::runtime_error);
  EXPECT_EQ(sumBelow(100, 4), 4950);
}
