// The use flag of each gene when the variance model is asked for: the engine
// fits the model on all genes and then analyses only the flagged ones. A
// gene is flagged 1 when it is present on at least `minPresent` of the arrays
// (in a paired design: pairs with both members present) and its present
// values are not all equal.
#pragma once

#include <cstdint>
#include <vector>

#include "study/prepare/design_mapping.h"
#include "study/prepare/expression_table.h"

struct UseFilterCounts {
  std::int64_t used = 0;
  std::int64_t tooFewPresent = 0;
  std::int64_t constant = 0;
};

void computeUseFlags(const ExpressionTable& table, const DesignMapping& design, double minPresent,
                     std::vector<char>& flags, UseFilterCounts& counts);
