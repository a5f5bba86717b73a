// The storage a table grows its matrix in and hands on as the engine's:
// values kept through every growth and shrink (large ones moved by the
// kernel, small ones copied by malloc), copies deep, the hand-over leaving
// it empty with the values where the engine's matrix frees them.
#include <gtest/gtest.h>

#include <cstddef>

#include "core/value_storage.h"

namespace {

double valueAt(std::size_t i) { return static_cast<double>(i) * 0.25 - 3.0; }

TEST(ValueStorage, KeepsItsValuesThroughGrowthShrinkCopyAndHandOver) {
  ValueStorage storage;
  std::size_t filled = 0;
  // From a few values to 48 MB, past the size malloc maps on its own.
  for (const std::size_t size : {std::size_t{3}, std::size_t{1000}, std::size_t{1} << 16, std::size_t{6} << 20}) {
    ASSERT_TRUE(storage.growUnfilled(size));
    EXPECT_EQ(storage.size(), size);
    EXPECT_GE(storage.capacity(), size);
    for (std::size_t i = filled; i < size; ++i) storage[i] = valueAt(i);
    filled = size;
  }
  std::size_t wrong = 0;
  for (std::size_t i = 0; i < filled; ++i) wrong += storage[i] != valueAt(i);
  EXPECT_EQ(wrong, 0u);

  storage.resize(filled / 2);
  storage.shrinkToFit();
  EXPECT_EQ(storage.capacity(), filled / 2);
  const ValueStorage copy = storage;
  EXPECT_NE(copy.data(), storage.data());
  storage.resize(filled / 2 + 2);  // new values are 0, as a vector's
  EXPECT_EQ(storage[filled / 2 + 1], 0.0);

  const std::unique_ptr<double[], FreeStorage> matrix = storage.release();
  EXPECT_TRUE(storage.empty());
  EXPECT_EQ(storage.capacity(), 0u);
  wrong = 0;
  for (std::size_t i = 0; i < filled / 2; ++i) wrong += matrix[i] != valueAt(i) || copy[i] != valueAt(i);
  EXPECT_EQ(wrong, 0u);
}

}  // namespace
