// Critical-value tables of the approximate mode: null samples at the
// smallest and largest set size and the ladder sizes between them, then
// every size in use filled by linear interpolation over size.
#pragma once

#include <ostream>
#include <vector>

#include "genesets/gene_set_statistics.h"

// The calibration sizes: lo, the ladder sizes strictly between, hi; (m, m)
// when a single size occurs. Sets of size 0 are not sampled and not counted.
std::vector<int> chooseCalibrationSizes(int N, int maxSetSize, const int* setSizes);

// The 46 p-value levels, ascending, last 1.0.
void fillLevels(double* levels);

void calibrateNullTables(int nspot, const double* pValue, int N, int maxSetSize,
                         const int* setSizes, int nullDrawCount, int lsSwitch, int ksSwitch,
                         CalibrationTables& tables, std::ostream& console,
                         const GeneSetSamplingOptions& options = {});
