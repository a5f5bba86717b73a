// The working folder at the start of a run, under its lock: only this run's
// results may appear in it, so what an earlier run left is cleared away.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/folder_contract.h"

// Removes the result files of an earlier run and what the report made of
// them (the report's files; its statistics columns of genes.tsv, which goes
// back to prepare's listing). On failure (other than a file that is not
// there) returns false and sets error.
bool removeEarlierResults(const std::string& folder, std::string& error);

// True for a name the result writers give their temporary files:
// "." + Success.txt or a result file + "." + six letters or digits.
bool isEngineTemporaryName(const std::string& name);

// Which file a path names and when it last changed: equal states mean the
// file was neither replaced nor rewritten in between.
struct InputFileState {
  bool present = false;
  std::uint64_t device = 0, inode = 0, size = 0;
  std::int64_t modifiedNs = 0, changedNs = 0;
  bool operator==(const InputFileState&) const = default;
};
InputFileState inputFileStateOf(const std::string& path);

// Removes the temporary files a killed run of the engine left behind; only
// regular files with the engine's own names are touched, and never one of
// `kept` (an input that happens to be named like a temporary).
void removeLeftoverTemporaries(const std::string& folder, const std::vector<std::string>& kept = {});
