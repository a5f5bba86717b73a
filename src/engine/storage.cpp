#include "engine/storage.h"

#include <sys/mman.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <limits>
#include <system_error>

std::uint64_t availableMemoryBytes() {
  const long pages = sysconf(_SC_PHYS_PAGES);
  const long pageSize = sysconf(_SC_PAGESIZE);
  std::uint64_t bytes = std::numeric_limits<std::uint64_t>::max();
  if (pages > 0 && pageSize > 0)
    bytes = static_cast<std::uint64_t>(pages) * static_cast<std::uint64_t>(pageSize);
  rlimit limit{};
  if (getrlimit(RLIMIT_AS, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY &&
      limit.rlim_cur < bytes)
    bytes = limit.rlim_cur;
  return bytes;
}

bool storageFits(std::uint64_t count, std::uint64_t elementBytes) {
  if (elementBytes != 0 && count > std::numeric_limits<std::uint64_t>::max() / elementBytes)
    return false;
  return count * elementBytes <= availableMemoryBytes();
}

std::string outOfMemoryMessage(const std::string& what, std::uint64_t count,
                               std::uint64_t elementBytes) {
  return "out of memory: cannot hold " + what + " (" + std::to_string(count) + " values of " +
         std::to_string(elementBytes) + " bytes)";
}

namespace {

// The whole pages inside [data, data + bytes): advice may only name those.
void wholePagesWithin(const void* data, std::uint64_t bytes, std::uintptr_t& begin, std::uintptr_t& end) {
  constexpr std::uintptr_t kPage = 4096;
  begin = (reinterpret_cast<std::uintptr_t>(data) + kPage - 1) & ~(kPage - 1);
  end = (reinterpret_cast<std::uintptr_t>(data) + bytes) & ~(kPage - 1);
  if (end < begin) end = begin;
}

}  // namespace

void adviseHugePages(void* data, std::uint64_t bytes) {
  constexpr std::uintptr_t kPage = 4096;
  const std::uintptr_t begin = reinterpret_cast<std::uintptr_t>(data) & ~(kPage - 1);
  const std::uintptr_t end = (reinterpret_cast<std::uintptr_t>(data) + bytes + kPage - 1) & ~(kPage - 1);
  if (data != nullptr && end > begin) madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
}

void BackgroundPageFaulter::follow(void* data, std::uint64_t bytes, std::uint64_t filled) {
  stop();
#ifdef MADV_POPULATE_WRITE
  if (data == nullptr) return;
  std::uintptr_t begin, end;
  wholePagesWithin(data, bytes, begin, end);
  if (end - begin < 4 * kChunk) return;
  const std::uintptr_t base = reinterpret_cast<std::uintptr_t>(data);
  stop_.store(false, std::memory_order_relaxed);
  filled_.store(filled, std::memory_order_relaxed);
  try {
    worker_ = std::thread([this, base, begin, end] {
      std::uintptr_t at = std::max(begin, (base + filled_.load(std::memory_order_relaxed)) & ~std::uintptr_t{4095});
      while (at < end) {
        const std::uint64_t written = filled_.load(std::memory_order_acquire);
        // Looked at after `written`: stop() sets the flag before it changes
        // `filled_`, so a helper about to wait on a value sees the flag.
        if (stop_.load(std::memory_order_relaxed)) return;
        const std::uintptr_t limit = std::min<std::uintptr_t>(end, base + written + kPageFaultLead);
        if (at >= limit) {
          filled_.wait(written, std::memory_order_acquire);
          continue;
        }
        const std::uintptr_t length = std::min<std::uintptr_t>(limit - at, kChunk);
        // Older kernels refuse the advice; the pages then come at first write.
        if (madvise(reinterpret_cast<void*>(at), length, MADV_POPULATE_WRITE) != 0) return;
        at += length;
      }
    });
  } catch (const std::system_error&) {
    // No thread to be had: the array is filled as before.
  }
#else
  (void)data;
  (void)bytes;
  (void)filled;
#endif
}

void BackgroundPageFaulter::reached(std::uint64_t filled) {
  filled_.store(filled, std::memory_order_release);
  filled_.notify_one();
}

void BackgroundPageFaulter::stop() {
  if (!worker_.joinable()) return;
  stop_.store(true, std::memory_order_relaxed);
  // Wakes a helper waiting for the filler; any value other than its last will do.
  filled_.fetch_add(1, std::memory_order_release);
  filled_.notify_one();
  worker_.join();
}

BackgroundPageFaulter::~BackgroundPageFaulter() { stop(); }
