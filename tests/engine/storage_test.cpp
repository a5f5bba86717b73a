#include <gtest/gtest.h>

#include <cstdint>
#include <memory>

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
      const BackgroundPageFaulter faulter(values.get(), count * sizeof(double));
      for (std::size_t i = 0; i < filled; ++i) values[i] = static_cast<double>(i) + 0.5;
    }
    std::size_t wrong = 0;
    for (std::size_t i = 0; i < filled; ++i) wrong += values[i] != static_cast<double>(i) + 0.5;
    EXPECT_EQ(wrong, 0u) << filled << " values written";
  }
}

}  // namespace
