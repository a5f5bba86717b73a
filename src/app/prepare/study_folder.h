// The study folder written from a prepared study: the engine's three files,
// the listings that name every number in them, and prepare.json, the record
// of what was read and written.
#pragma once

#include <ostream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/prepare/file_digest.h"
#include "app/prepare/prepare_messages.h"
#include "app/prepare/prepare_records.h"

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
// sets.tsv and samples.tsv, each written whole or not at all.
bool writeStudyFiles(const PreparedStudy& study, const std::string& folder, int threads, std::string& error);

// prepare.json, with the digests of `inputs` and of the files written.
bool writePrepareRecord(const PreparedStudy& study, const PrepareOptions& options, const std::string& folder,
                        const std::vector<PreparedInput>& inputs, std::string& error);

// The whole folder: refused (2) when it is a file, holds files of other
// kinds (unless options.force) or would overwrite one of `inputs`; then
// created when missing and held as a run holds it (a folder in use by a
// run refused, 2), an earlier run's results removed (a prepared folder has
// no run status until it is run), the files above written and noted.
// `held` keeps holding it for the caller. 0 when written, 1 on a failure
// of the system. For the bindings `inputs` may be empty.
int writePreparedFolder(const PreparedStudy& study, const PrepareOptions& options, const std::string& folder,
                        const std::vector<PreparedInput>& inputs, HeldFolder& held, std::ostream& messages);

// Created when missing, held as a run holds it, an earlier run's results
// removed and named; 0, or the status of the refusal or failure said.
int readyStudyFolder(PrepareMessages& messages, const std::string& folder, HeldFolder& held);
// An input's entry in prepare.json, and the time in its form there.
nlohmann::ordered_json preparedInputRecord(const PreparedInput& input);
std::string utcNowText();

// What was prepared, in a few notes.
void notePrepared(const PreparedStudy& study, const PrepareOptions& options, PrepareMessages& messages);
