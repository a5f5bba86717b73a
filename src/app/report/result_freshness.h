// Whether a folder holds the finished results of its current inputs.
#pragma once

#include <string>

#include "engine/folder_contract.h"

// The engine's three inputs and the result files every finished run leaves
// (GeneResults.txt only since it was added).
inline constexpr const auto& kEngineInputNames = kInputFileNames;
inline constexpr const char* kEngineResultNames[] = {kRunStatusFileName,    kRegparFileName,       kPvaluesFileName,
                                                     kGeneSetExactFileName, kGeneSetTableFileName, kRunRecordFileName};

// True when Success.txt holds 1 and no result file is older than an input.
// Otherwise false, with a message that says which file and what to do.
bool checkResultsAreCurrent(const std::string& folder, std::string& error);
