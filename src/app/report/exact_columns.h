// The exact null tails of every gene set (genesets/exact_null.h) beside the
// p-values of the engine's mode: computed from the analysed genes' p-values
// and the sets' members, whatever mode the run used.
#pragma once

#include <cstddef>
#include <vector>

struct ReportStudy;

// Fills study.pLSExact and study.pKSExact (per row of study.table) from the
// sets' members: set s has sizes[s] members, 1-based gene positions, from
// members + offsets[s]. When DEGs.txt holds these very tails (an exact run,
// told apart by every value agreeing at its 8 decimals, some not a multiple
// of 1e-5, which a direct run's counts always are), the rows' pLS and pKS
// take the exact values in full and study.exactRun is set.
void addExactColumns(ReportStudy& study, const std::vector<std::size_t>& offsets, const std::vector<int>& members,
                     int threads);
