// The matrix given back beside the report: only its own pages go, whether
// the allocator took it from the heap among others' blocks or mapped it alone.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "study/report/released_matrix.h"

namespace {

struct Block {
  std::unique_ptr<unsigned char[], FreeStorage> bytes;
  std::size_t size = 0;
};

Block filledBlock(std::size_t size, unsigned char value) {
  Block block{std::unique_ptr<unsigned char[], FreeStorage>(static_cast<unsigned char*>(std::malloc(size))), size};
  std::memset(block.bytes.get(), value, size);
  return block;
}

bool holdsOnly(const Block& block, unsigned char value) {
  for (std::size_t k = 0; k < block.size; ++k)
    if (block.bytes[k] != value) return false;
  return true;
}

TEST(ReleasedMatrix, LeavesTheBlocksAroundItAsTheyWere) {
  // 100 kB blocks lie side by side on the heap; 64 MB is mapped on its own.
  for (const std::size_t genes : {std::size_t{50}, std::size_t{32000}}) {
    for (const int threads : {1, 4}) {
      const Block before = filledBlock(100000, 0x5a);
      ExpressionData data;
      data.arrayCount = 250;
      data.nspot = static_cast<int>(genes);
      const std::size_t values = genes * 250;
      data.logRatios.reset(static_cast<double*>(std::malloc(values * sizeof(double))));
      ASSERT_NE(data.logRatios, nullptr);
      for (std::size_t k = 0; k < values; ++k) data.logRatios[k] = 1.5;
      const Block after = filledBlock(100000, 0xa5);
      { const ReleasedMatrix released(std::move(data), threads); }
      EXPECT_TRUE(holdsOnly(before, 0x5a)) << genes << " genes, " << threads << " threads";
      EXPECT_TRUE(holdsOnly(after, 0xa5)) << genes << " genes, " << threads << " threads";
      // The allocator still works on the freed space.
      const Block again = filledBlock(values * sizeof(double) / 2, 0x11);
      EXPECT_TRUE(holdsOnly(again, 0x11));
    }
  }
}

}  // namespace
