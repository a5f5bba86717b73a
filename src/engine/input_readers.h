// Readers of the three input files. Each fills its record or prints what is
// wrong and returns how the run must stop.
#pragma once

#include <ostream>
#include <string>

#include "core/study_records.h"
#include "engine/run_stop.h"

RunStop readSettings(const std::string& path, RunSettings& settings, std::ostream& console);
// With threadCount > 1 a second thread gets the matrix pages from the
// kernel while this one parses.
RunStop readExpressionData(const std::string& path, const RunSettings& settings,
                           ExpressionData& data, std::ostream& console, int threadCount = 1);
RunStop readGeneSets(const std::string& path, int geneCount, GeneSetList& sets,
                     std::ostream& console);
