#include "engine/storage.h"

#include <sys/mman.h>
#include <sys/resource.h>
#include <unistd.h>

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
  std::uintptr_t begin, end;
  wholePagesWithin(data, bytes, begin, end);
  if (end > begin) madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
}

BackgroundPageFaulter::BackgroundPageFaulter(void* data, std::uint64_t bytes) {
#ifdef MADV_POPULATE_WRITE
  constexpr std::uintptr_t kChunk = std::uintptr_t{32} << 20;
  if (data == nullptr) return;
  std::uintptr_t begin, end;
  wholePagesWithin(data, bytes, begin, end);
  if (end - begin < 4 * kChunk) return;
  try {
    worker_ = std::thread([this, begin, end] {
      for (std::uintptr_t at = begin; at < end && !stop_.load(std::memory_order_relaxed); at += kChunk) {
        const std::uintptr_t length = end - at < kChunk ? end - at : kChunk;
        // Older kernels refuse the advice; the pages then come at first write.
        if (madvise(reinterpret_cast<void*>(at), length, MADV_POPULATE_WRITE) != 0) return;
      }
    });
  } catch (const std::system_error&) {
    // No thread to be had: the array is filled as before.
  }
#else
  (void)data;
  (void)bytes;
#endif
}

BackgroundPageFaulter::~BackgroundPageFaulter() {
  stop_.store(true, std::memory_order_relaxed);
  if (worker_.joinable()) worker_.join();
}
