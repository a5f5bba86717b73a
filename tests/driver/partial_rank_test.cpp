#include <gtest/gtest.h>
#include "driver/partial_rank.h"
TEST(PartialRank, Placeholder) { SUCCEED(); }
