// Whether a folder holds the finished results of its current inputs.
#pragma once

#include <string>

// The engine's three inputs and the result files a finished run leaves.
inline constexpr const char* kEngineInputNames[] = {"class_perm_params.txt", "LR_data.txt",
                                                    "GeneSet_data.txt"};
inline constexpr const char* kEngineResultNames[] = {"Success.txt", "Regpar.txt", "Pvalues.txt",
                                                     "DEGs.txt"};

// True when Success.txt holds 1 and no result file is older than an input.
// Otherwise false, with a message that says which file and what to do.
bool checkResultsAreCurrent(const std::string& folder, std::string& error);
