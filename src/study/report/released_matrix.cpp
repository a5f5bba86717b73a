#include "study/report/released_matrix.h"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <system_error>
#include <utility>

#if defined(__linux__) && defined(__GLIBC__)
#include <malloc.h>
#define GSENGINE_SLICED_RELEASE 1
#endif

namespace {

// The whole pages inside the block (as the allocator sized it) are handed
// back a slice at a time, each call holding the memory map only briefly;
// the emptied block is then freed at little cost. Elsewhere it is freed whole.
void giveBackInSlices(double* values) {
#if defined(GSENGINE_SLICED_RELEASE)
  if (values == nullptr) return;
  const std::uintptr_t page = static_cast<std::uintptr_t>(sysconf(_SC_PAGESIZE));
  const std::uintptr_t begin = reinterpret_cast<std::uintptr_t>(values);
  const std::uintptr_t end = begin + malloc_usable_size(values);
  constexpr std::uintptr_t kSlice = std::uintptr_t{4} << 20;
  for (std::uintptr_t from = (begin + page - 1) / page * page; from + page <= end;) {
    const std::uintptr_t to = std::min(from + kSlice, end / page * page);
    // The block is being freed, so its values may go; a refusal leaves the
    // pages to free().
    (void)madvise(reinterpret_cast<void*>(from), to - from, MADV_DONTNEED);
    from = to;
  }
#else
  (void)values;
#endif
}

}  // namespace

ReleasedMatrix::ReleasedMatrix(ExpressionData data, bool beside) {
  if (!beside) return;
  try {
    thread_ = std::thread([released = std::move(data)]() mutable {
      giveBackInSlices(released.logRatios.get());
      released = ExpressionData{};
    });
  } catch (const std::system_error&) {
  }
}

ReleasedMatrix::~ReleasedMatrix() {
  if (thread_.joinable()) thread_.join();
}
