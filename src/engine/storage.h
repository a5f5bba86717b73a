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
void adviseHugePages(void* data, std::uint64_t bytes);

// Gets the pages of a freshly allocated array from the kernel on a second
// thread, front to back, while the caller fills the array: the kernel's
// zeroing of new memory then overlaps the parsing instead of adding to it.
// Pages are populated, never written, so the caller's values are safe.
// Stops early when destroyed; does nothing for a null array.
class BackgroundPageFaulter {
 public:
  BackgroundPageFaulter(void* data, std::uint64_t bytes);
  ~BackgroundPageFaulter();
  BackgroundPageFaulter(const BackgroundPageFaulter&) = delete;
  BackgroundPageFaulter& operator=(const BackgroundPageFaulter&) = delete;

 private:
  std::atomic<bool> stop_{false};
  std::thread worker_;
};
