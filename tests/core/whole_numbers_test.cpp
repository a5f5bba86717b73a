// The one reading of a whole number: decimal only, leading zeros change
// nothing, -0 is 0, anything else refused.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "core/whole_numbers.h"

namespace {

struct Spelling {
  const char* text;
  bool read;
  std::int64_t value;
};

TEST(WholeNumbers, EverySpellingReadsOneWay) {
  const WholeNumberBounds bounds{-5, 4096};
  const Spelling cases[] = {
      {"7", true, 7},       {"010", true, 10},     {"08", true, 8},     {"042", true, 42},      {"-0", true, 0},
      {"0", true, 0},       {"-5", true, -5},      {"4096", true, 4096}, {"00004096", true, 4096}, {"4097", false, 0},
      {"-6", false, 0},     {"", false, 0},        {"-", false, 0},     {"+7", false, 0},       {" 7", false, 0},
      {"7 ", false, 0},     {"=7", false, 0},      {"0x10", false, 0},  {"1e3", false, 0},      {"7.0", false, 0},
      {"99999999999999999999999", false, 0},       {"--7", false, 0},
  };
  for (const Spelling& c : cases) {
    std::int64_t value = -99;
    EXPECT_EQ(readWholeNumber(c.text, bounds, value), c.read) << "'" << c.text << "'";
    if (c.read) {
      EXPECT_EQ(value, c.value) << "'" << c.text << "'";
    }
  }
  int narrow = 0;
  EXPECT_FALSE(readWholeNumber("2147483648", {0, 4294967296}, narrow)) << "an int cannot hold the bounds";
  EXPECT_TRUE(readWholeNumber("2147483646", kSeedBounds, narrow));
  EXPECT_EQ(narrow, 2147483646);
  EXPECT_EQ(wholeNumberProblem("08x", kSetSizeBounds), "give a whole number from 1 to 5000, not '08x'");
}

}  // namespace
