// Checks a count read from a file against the memory the process can have,
// before anything of that size is allocated.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <thread>

// Bytes the process may hold: physical memory, or the address-space limit
// when one is set and smaller.
std::uint64_t availableMemoryBytes();

// count * elementBytes without overflow and within availableMemoryBytes().
bool storageFits(std::uint64_t count, std::uint64_t elementBytes);

std::string outOfMemoryMessage(const std::string& what, std::uint64_t count,
                               std::uint64_t elementBytes);

// Asks the kernel to back a large array with huge pages where it can: the
// matrix is written once from end to end, and a fault per 4 KiB page is a
// good part of the reading time. Only advice; nothing changes if refused.
// Every page the array touches is advised, its first and last included: an
// array from malloc with a mapping of its own is then advised whole, and
// realloc can move its pages (a mapping advised in part is split in two,
// and realloc copies it instead).
void adviseHugePages(void* data, std::uint64_t bytes);

// Gets the pages of an array being filled from the kernel on a second
// thread, front to back, while the caller fills it: the kernel's zeroing of
// new memory then overlaps the parsing instead of adding to it. It keeps at
// most kPageFaultLead bytes ahead of what the caller reports as filled, so
// resident memory follows the values really read, not the array's size.
// Pages are populated, never written, so the caller's values are safe.
// Does nothing until follow() names an array, and stops when destroyed.
class BackgroundPageFaulter {
 public:
  static constexpr std::uint64_t kChunk = std::uint64_t{32} << 20;
  static constexpr std::uint64_t kPageFaultLead = 2 * kChunk;

  BackgroundPageFaulter() = default;
  ~BackgroundPageFaulter();
  BackgroundPageFaulter(const BackgroundPageFaulter&) = delete;
  BackgroundPageFaulter& operator=(const BackgroundPageFaulter&) = delete;

  // Works on [data, data + bytes), of which the first `filled` bytes are
  // written; forgets any array named before (call it again after the array
  // moved or grew). A null or small array gets no helper.
  void follow(void* data, std::uint64_t bytes, std::uint64_t filled);
  // The caller has written the array up to `filled` bytes.
  void reached(std::uint64_t filled);
  void stop();

 private:
  std::atomic<bool> stop_{false};
  std::atomic<std::uint64_t> filled_{0};
  std::thread worker_;
};
