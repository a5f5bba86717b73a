// class_perm_params.txt, the settings file: its reader (for a run) and its
// writer (for prepare) side by side, on one record, RunSettings.
//
//   alpha randomizedVarianceModel survivalAnalysis internalRandomSeed linearApproximation
#pragma once

#include <ostream>
#include <string>

#include "core/outcome.h"
#include "core/study_records.h"

// Fills `settings` or prints what is wrong and returns how the run must stop.
Outcome readSettings(const std::string& path, RunSettings& settings, std::ostream& console);

// The file's one line: alpha in its shortest exact form, then the four
// integers, blank-separated.
std::string settingsFileText(const RunSettings& settings);
