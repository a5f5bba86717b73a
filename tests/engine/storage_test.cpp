#include <gtest/gtest.h>

#include <sys/mman.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <cstdint>
#include <memory>
#include <thread>
#include <vector>

#include "engine/storage.h"

namespace {

// The pages are populated on another thread while this one writes: every
// value written must survive, whichever side touched its page first, and
// an array dropped half-filled (a read failure) must not hold the caller up.
TEST(Storage, BackgroundPageFaultingKeepsWhatIsWritten) {
  const std::size_t count = std::size_t{32} << 20;  // 256 MB of doubles
  for (const std::size_t filled : {count, count / 16}) {
    auto values = std::make_unique_for_overwrite<double[]>(count);
    adviseHugePages(values.get(), count * sizeof(double));
    {
      BackgroundPageFaulter faulter;
      faulter.follow(values.get(), count * sizeof(double), 0);
      for (std::size_t i = 0; i < filled; ++i) {
        values[i] = static_cast<double>(i) + 0.5;
        if ((i & 0xFFFFF) == 0) faulter.reached(i * sizeof(double));
      }
    }
    std::size_t wrong = 0;
    for (std::size_t i = 0; i < filled; ++i) wrong += values[i] != static_cast<double>(i) + 0.5;
    EXPECT_EQ(wrong, 0u) << filled << " values written";
  }
}

// The helper stays a bounded distance ahead of what is filled: the pages of
// an array far larger than the values really written are not made resident.
TEST(Storage, BackgroundPageFaultingStaysCloseToTheFiller) {
  const std::uint64_t bytes = std::uint64_t{1} << 30;
  void* mapped = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  ASSERT_NE(mapped, MAP_FAILED);
  const std::uint64_t filled = std::uint64_t{16} << 20;
  {
    BackgroundPageFaulter faulter;
    faulter.follow(mapped, bytes, 0);
    std::memset(mapped, 1, filled);
    faulter.reached(filled);
    // Time for the helper to run as far as it may; the bound holds whatever it did.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
  }
  const long page = sysconf(_SC_PAGESIZE);
  std::vector<unsigned char> resident(bytes / static_cast<std::uint64_t>(page));
  ASSERT_EQ(mincore(mapped, bytes, resident.data()), 0);
  std::uint64_t residentBytes = 0;
  for (unsigned char r : resident) residentBytes += (r & 1) ? static_cast<std::uint64_t>(page) : 0;
  // Huge pages may round the helper's last step up by 2 MB.
  EXPECT_LE(residentBytes, filled + BackgroundPageFaulter::kPageFaultLead + (std::uint64_t{2} << 20));
  EXPECT_GE(residentBytes, filled);
  munmap(mapped, bytes);
}

}  // namespace
