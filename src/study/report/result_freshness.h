// Whether a folder holds the finished results of its current inputs.
#pragma once

#include <string>
#include <vector>

#include "study/report/file_checksum.h"
#include "engine/folder_contract.h"

// The engine's three inputs and the result files every finished run leaves
// (GeneResults.txt only since it was added).
inline constexpr const auto& kEngineInputNames = kInputFileNames;
inline constexpr const char* kEngineResultNames[] = {kRunStatusFileName,    kRegparFileName,       kPvaluesFileName,
                                                     kGeneSetExactFileName, kGeneSetTableFileName, kRunRecordFileName};

// True when Success.txt holds 1 and no result file is older than an input.
// Otherwise false, with a message that says which file and what to do.
bool checkResultsAreCurrent(const std::string& folder, std::string& error);

// True when the listings' names (genes.tsv's identifiers by gene number,
// sets.tsv's names by set number) are those prepare.json records for the
// folder, or when it records none (a folder prepare did not write); a
// listing the folder lacks is not checked.
// Otherwise false, with a message naming the listing: a listing copied from
// another study would put its names on this one's results.
bool checkListingsBelongToTheFolder(const std::string& folder, const std::vector<std::string>& geneNames,
                                    const std::vector<std::string>& setNames, std::string& error);

// True unless the folder's run.json, which a report wrote for this run (a
// run removes it), records other checksums of the run's inputs or results
// than `inputs` and `results` now are: a file edited after the run. The one
// place that compares them, to move to the run's own record when it has one.
bool checkFilesAgainstTheRunRecord(const std::string& folder, const std::vector<FileChecksum>& inputs,
                                   const std::vector<FileChecksum>& results, std::string& error);
