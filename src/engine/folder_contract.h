// The working folder's contract: the names of its files, which of them a run
// writes, and the constants that every writer and reader of the folder
// shares (the settings file's record is RunSettings, core/study_records.h).
#pragma once

#include "core/study_records.h"

// The inputs, in the order a run reads them (and a shard records their checksums).
inline constexpr const char* kSettingsFileName = "class_perm_params.txt";
inline constexpr const char* kExpressionFileName = "LR_data.txt";
inline constexpr const char* kGeneSetFileName = "GeneSet_data.txt";
constexpr int kInputFileCount = 3;
inline constexpr const char* kInputFileNames[kInputFileCount] = {kSettingsFileName, kExpressionFileName,
                                                                 kGeneSetFileName};

// Read when the folder holds it: covariates that enter every gene's model
// beside the class. A folder without it runs the tests without covariates.
inline constexpr const char* kCovariateFileName = "Covariates.txt";
// The inputs a run's record holds the checksums of (Covariates.txt when
// present), which the run checks again at its end and the report against
// the folder.
inline constexpr const char* kRecordedInputNames[] = {kSettingsFileName, kExpressionFileName, kGeneSetFileName,
                                                      kCovariateFileName};

// 0 while a run is unfinished, 1 when it finished.
inline constexpr const char* kRunStatusFileName = "Success.txt";
inline constexpr const char* kRegparFileName = "Regpar.txt";
inline constexpr const char* kPvaluesFileName = "Pvalues.txt";
// Every gene's number, statistic, p-value and whether it was analysed.
inline constexpr const char* kGeneResultsFileName = "GeneResults.txt";
// Every set's exact null tails, whatever mode made its p-values, in input
// order (engine/exact_tails_file.h).
inline constexpr const char* kGeneSetExactFileName = "GeneSetExact.txt";
// What the run was: its null mode, seed, threads, inputs (engine/run_record_file.h).
inline constexpr const char* kRunRecordFileName = "RunRecord.txt";
inline constexpr const char* kGeneSetTableFileName = "DEGs.txt";
// Written only by a run of the permutation null: how its p-values were
// made, and the random-set p-values beside them.
inline constexpr const char* kGeneSetNullFileName = "GeneSetNull.txt";
// The result files a run writes, in the order it writes them; a run or a
// merge clears them all from the folder before it starts.
inline constexpr const char* kResultFiles[] = {kRegparFileName,       kPvaluesFileName,      kGeneResultsFileName,
                                               kGeneSetExactFileName, kGeneSetNullFileName,  kGeneSetTableFileName,
                                               kRunRecordFileName};

// What the report (and analyze) write from a run's results: they describe
// that run, so a run start clears them with the result files.
inline constexpr const char* kReportFiles[] = {"results.tsv", "report.html", "run.json", "engine.log"};
// The gene listing prepare writes (number, identifier); the report adds an
// earlier run's statistics to it, which a run start takes off again.
inline constexpr const char* kGeneListFileName = "genes.tsv";
// A study of read counts: the genes of the table the count filter left out
// (identifier, table line, reason), which the report adds to genes.tsv
// without a number.
inline constexpr const char* kFilteredGeneListName = "filtered_genes.tsv";

// The seed every non-zero seed setting selects.
constexpr int kFixedSeed = 123456789;
// The largest gene set the engine takes: kLargestSetSize (core/study_records.h).
