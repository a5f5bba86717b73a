// RunRecord.txt: what a run was, written by the run itself beside its other
// results, so that no reader has to guess it from the numbers: the null
// mode used, the relabellings asked for and used, the seed and where it came
// from (any run can be repeated with `gsengine FOLDER --seed N`), the
// threads, the engine's version, the design, the inputs' checksums and
// those of the results written before it.
//
//   seed<TAB>42
//   source<TAB>given
//   null<TAB>permutation
//   permutations_asked<TAB>1000
//   permutations_used<TAB>1000
//   permutations_all<TAB>0
//   threads<TAB>4
//   design<TAB>two-class
//   version<TAB>1.0.0
//   input<TAB>class_perm_params.txt<TAB>BYTES<TAB>SHA256   (one line per input)
//   result<TAB>DEGs.txt<TAB>BYTES<TAB>SHA256               (one line per result)
//
// The seed source is "fixed" (a non-zero seed setting: 123456789), "given"
// (--seed N) or "clock" (a zero seed setting: drawn from the clock once).
// permutations_* are 0 unless the permutation null made the p-values;
// permutations_all is 1 when every distinct relabelling was used. threads
// is 0 for a merge of shards, which ran on threads of their own. A study
// handed over in memory has no input lines. The inputs are the three files
// and Covariates.txt when the folder holds it, their checksums taken before
// they were read; the results are every other result file the run left,
// so that a reader can tell a file edited after the run. A record of an
// older run has no result lines.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/study_records.h"
#include "engine/null_mode.h"

enum class SeedSource { fixed, given, clock };

struct RunSeed {
  int seed = 0;
  SeedSource source = SeedSource::fixed;
};

struct RunFileChecksum {
  std::string name;
  std::uint64_t bytes = 0;
  std::string sha256;
};

struct RunRecord {
  RunSeed seed;
  GeneSetNullMode nullMode = GeneSetNullMode::direct;
  int permutationsAsked = 0;
  int permutationsUsed = 0;
  bool permutationsAll = false;
  int threads = 0;
  std::string design;   // designName below
  std::string version;  // the engine's
  std::vector<RunFileChecksum> inputs;
  std::vector<RunFileChecksum> results;
};

const char* seedSourceName(SeedSource source);
// "two-class", "multi-class", "paired" or "survival", as the study's data
// and settings declare it.
std::string designName(const ExpressionData& data, const RunSettings& settings);

std::string runRecordText(const RunRecord& record);
bool writeRunRecord(const std::string& folder, const RunRecord& record, std::string& error);
// False (with `error`) when the text is not of this form.
bool parseRunRecord(const std::string& path, const std::string& text, RunRecord& record, std::string& error);
// False (with `error`) when the file is missing, unreadable or not of this form.
bool readRunRecord(const std::string& path, RunRecord& record, std::string& error);

// The checksums of the files of `names` the folder holds as regular files
// (a missing one is left out), in that order. False (with `error`) when one
// cannot be read.
bool checksumFolderFiles(const std::string& folder, const std::vector<std::string>& names,
                         std::vector<RunFileChecksum>& checksums, std::string& error);
// Those of the result files a run or a merge wrote before its record: every
// result file but the record itself, in the order they are written.
bool checksumResultFiles(const std::string& folder, std::vector<RunFileChecksum>& checksums, std::string& error);
