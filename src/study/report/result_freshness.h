// Whether a folder holds the finished results of its current inputs.
#pragma once

#include <string>
#include <vector>

#include "study/report/file_checksum.h"
#include "engine/folder_contract.h"
#include "engine/run_record_file.h"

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

// True unless prepare.json records other checksums of the files the
// listings name the numbers of (LR_data.txt for genes.tsv, GeneSet_data.txt
// for sets.tsv) than `inputs`, the folder's files now, hold: a prepare.json
// copied from another study with its listings would vouch for their names
// here. A folder without prepare.json, or one it records no such file of,
// is not checked.
bool checkPrepareRecordIsTheFolders(const std::string& folder, const std::vector<RunFileChecksum>& inputs,
                                    std::string& error);

// The checksums of the folder's files as the report found them: its
// recorded inputs (kRecordedInputNames) and its result files but
// RunRecord.txt, those it holds.
struct FolderFilesNow {
  std::vector<RunFileChecksum> inputs;
  std::vector<RunFileChecksum> results;
};
// `taken` holds those a reader checksummed as it read them (LR_data.txt):
// they are not opened again. False (with `error`) when one of the others
// cannot be read.
bool checksumFolderFilesNow(const std::string& folder, const std::vector<RunFileChecksum>& taken,
                            FolderFilesNow& now, std::string& error);

// True unless a file whose checksum the run recorded in its RunRecord.txt
// (`run`), or a report in the folder's run.json (a run removes it), is now
// another file: an input or a result edited after the run. run.json is
// compared with `reportedInputs` and `reportedResults`, what this report
// would record; the run's record with `now`. A result file the record does
// not list, when it lists some, is not the run's either. The one place that
// compares them.
bool checkFilesAgainstTheRunRecord(const std::string& folder, const RunRecord& run, const FolderFilesNow& now,
                                   const std::vector<FileChecksum>& reportedInputs,
                                   const std::vector<FileChecksum>& reportedResults, std::string& error);
