#include "study/report/released_matrix.h"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <system_error>
#include <utility>

#include "core/parallel_loops.h"

#if defined(__linux__) && defined(__GLIBC__)
#include <malloc.h>
#define GSENGINE_SLICED_RELEASE 1
#endif

namespace {

// The system frees a few slices side by side faster than one after another;
// beyond about four they mostly wait for each other.
constexpr int kMostReleasingThreads = 4;

// The whole pages inside the block (as the allocator sized it) are handed
// back a slice at a time, each call holding the memory map only briefly;
// the emptied block is then freed at little cost. Elsewhere it is freed whole.
void giveBackInSlices(double* values, int threads) {
#if defined(GSENGINE_SLICED_RELEASE)
  if (values == nullptr) return;
  const std::uintptr_t page = static_cast<std::uintptr_t>(sysconf(_SC_PAGESIZE));
  const std::uintptr_t first = (reinterpret_cast<std::uintptr_t>(values) + page - 1) / page * page;
  const std::uintptr_t end = (reinterpret_cast<std::uintptr_t>(values) + malloc_usable_size(values)) / page * page;
  if (end <= first) return;
  constexpr std::uintptr_t kSlice = std::uintptr_t{4} << 20;
  const std::int64_t slices = static_cast<std::int64_t>((end - first + kSlice - 1) / kSlice);
  parallelFor(slices, std::min(threads, kMostReleasingThreads), [&](std::int64_t begin, std::int64_t stop, int) {
    for (std::int64_t k = begin; k < stop; ++k) {
      const std::uintptr_t from = first + static_cast<std::uintptr_t>(k) * kSlice;
      // The block is being freed, so its values may go; a refusal leaves
      // the pages to free().
      (void)madvise(reinterpret_cast<void*>(from), std::min(from + kSlice, end) - from, MADV_DONTNEED);
    }
  });
#else
  (void)values;
  (void)threads;
#endif
}

}  // namespace

ReleasedMatrix::ReleasedMatrix(ExpressionData data, int threads) {
  if (threads <= 1) return;
  try {
    thread_ = std::thread([released = std::move(data), threads]() mutable {
      giveBackInSlices(released.logRatios.get(), threads);
      released = ExpressionData{};
    });
  } catch (const std::system_error&) {
  }
}

ReleasedMatrix::~ReleasedMatrix() {
  if (thread_.joinable()) thread_.join();
}
