// A set's members as the report lists them: distinct positions of analysed
// genes, from the smallest p-value up.
#pragma once

#include <cstddef>
#include <vector>

struct ReportStudy;

// Distinct leading members of row r, as positions, from the smallest p up.
void leadingMembers(const ReportStudy& study, std::size_t row, std::vector<int>& positions);
// Distinct members of row r, as positions, from the smallest p up.
void distinctMembers(const ReportStudy& study, std::size_t row, std::vector<int>& positions);
