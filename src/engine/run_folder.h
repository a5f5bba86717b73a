// The working folder at the start of a run, under its lock: only this run's
// results may appear in it, so what an earlier run left is cleared away.
#pragma once

#include <string>

#include "engine/folder_contract.h"

// Removes the result files of an earlier run and what the report made of
// them (the report's files; its statistics columns of genes.tsv, which goes
// back to prepare's listing). On failure (other than a file that is not
// there) returns false and sets error.
bool removeEarlierResults(const std::string& folder, std::string& error);

// True for a name the result writers give their temporary files:
// "." + Success.txt or a result file + "." + six letters or digits.
bool isEngineTemporaryName(const std::string& name);

// Removes the temporary files a killed run of the engine left behind; only
// regular files with the engine's own names are touched.
void removeLeftoverTemporaries(const std::string& folder);
