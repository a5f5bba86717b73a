// The order in which the report lists gene sets: by a set p-value, ties
// (a p-value of 0 is shared by every set that no random set reached) broken
// by the exact tail, then by the larger statistic, then by the engine's row.
#pragma once

#include <cstddef>
#include <vector>

// One ranking's keys per row, rows in the engine's order; `exact` may be null
// (no exact tails to break ties with).
struct SetRankKeys {
  const double* p = nullptr;
  const double* exact = nullptr;
  const double* statistic = nullptr;
  std::size_t rows = 0;
};

// Fills `order` with every row, first ranked first.
void rankSetKeys(const SetRankKeys& keys, std::vector<std::size_t>& order);
