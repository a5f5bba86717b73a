// The study folder written from a prepared study: the engine's three files,
// the listings that name every number in them, and prepare.json, the record
// of what was read and written.
#pragma once

#include <ostream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "study/prepare/file_digest.h"
#include "study/prepare/prepare_messages.h"
#include "study/prepare/prepare_records.h"

struct HeldFolder;
struct PrepareOptions;

// An input file as read, for prepare.json.
struct PreparedInput {
  std::string role;  // "expression", "samples", "gene_sets"
  std::string path;
  FileDigest digest;
};

// The files prepare writes before its record, in this order.
const std::vector<std::string>& preparedFileNames();

// class_perm_params.txt, LR_data.txt, GeneSet_data.txt, genes.tsv,
// sets.tsv and samples.tsv, each written whole or not at all. LR_data.txt's
// digest, taken as it is written, goes to `expressionDigest` when given.
bool writeStudyFiles(const PreparedStudy& study, const std::string& folder, int threads, std::string& error,
                     FileDigest* expressionDigest = nullptr);

// prepare.json, with the digests of `inputs` and of the files written (the
// files read back for them, but for LR_data.txt when `expressionDigest`
// holds its checksum); those go to `written` too when it is given.
bool writePrepareRecord(const PreparedStudy& study, const PrepareOptions& options, const std::string& folder,
                        const std::vector<PreparedInput>& inputs, std::string& error,
                        std::vector<RunFileChecksum>* written = nullptr,
                        const FileDigest* expressionDigest = nullptr);

// The whole folder: refused (2) when it is a file, holds files of other
// kinds (unless options.force) or would overwrite one of `inputs`; then
// created when missing and held as a run holds it (a folder in use by a
// run refused, 2), an earlier run's results removed (a prepared folder has
// no run status until it is run), the files above written and noted.
// `held` keeps holding it for the caller. The notes go to `messages`; the
// outcome, the line that ended the step and the warnings come back as
// values. For the bindings `inputs` may be empty. The files' checksums go
// to `written` when it is given. When `inputDigests` is given, the inputs'
// digests are still being taken there, in the order of `inputs`: they are
// waited for just before prepare.json, the first to need them (a digest
// not taken fails the step as a read failure, 1; a file whose digest is of
// another size than its reading is refused, 2).
StepOutcome writePreparedFolder(const PreparedStudy& study, const PrepareOptions& options, const std::string& folder,
                                const std::vector<PreparedInput>& inputs, HeldFolder& held, std::ostream& messages,
                                std::vector<RunFileChecksum>* written = nullptr,
                                DigestsUnderway* inputDigests = nullptr);

// Created when missing, held as a run holds it, an earlier run's results
// removed and named; finished, or the refusal or failure kept in `messages`.
Outcome readyStudyFolder(PrepareMessages& messages, const std::string& folder, HeldFolder& held);
// The output folder checked against the inputs (never one of them, nor a
// hand-made engine folder without --force), then readied and held, the
// inputs kept from any clearing.
Outcome holdOutputFolder(PrepareMessages& messages, const std::string& folder, bool force,
                         const std::vector<PreparedInput>& inputs, HeldFolder& held);
// An input's entry in prepare.json, and the time in its form there.
nlohmann::ordered_json preparedInputRecord(const PreparedInput& input);
// prepare.json's first fields: the program that wrote it, its version, when,
// the command as typed, where it ran and on how many threads.
nlohmann::ordered_json preparedRecordOpening(const char* program, const PrepareOptions& options);
// The refusal (or failure) of the first input that is not a regular file;
// 0 when all are.
int refuseIrregularInputs(PrepareMessages& messages, const std::vector<std::string>& inputs);
std::string utcNowText();

// What was prepared, in a few notes.
void notePrepared(const PreparedStudy& study, const PrepareOptions& options, PrepareMessages& messages);
