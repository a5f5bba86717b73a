// The order in which the report lists gene sets: by a set p-value, ties
// (a p-value of 0 is shared by every set that no random set reached) broken
// by the exact tail, then by the larger statistic, then by the engine's row.
#pragma once

#include <cstddef>
#include <vector>

struct ReportStudy;

enum class SetRanking { byLS, byKS };

// True when row a of study.table comes before row b.
bool setRowRanksBefore(const ReportStudy& study, SetRanking ranking, std::size_t a, std::size_t b);
// Fills `order` with every row of study.table, first ranked first.
void rankSetRows(const ReportStudy& study, SetRanking ranking, std::vector<std::size_t>& order);
