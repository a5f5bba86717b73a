// The engine's run as a call: one request record in, an outcome and the
// results it holds out. `gsengine FOLDER`, `analyze` and the bindings all
// run a study through runStudy; the stages talk through these records only.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "core/outcome.h"
#include "core/study_records.h"
#include "engine/exact_tails_file.h"
#include "engine/gene_set_null_file.h"
#include "engine/null_mode.h"
#include "engine/run_record_file.h"
#include "variance/variance_model_fit.h"

// The stages of a run, in the order they start; a stage a run does not
// need (fit without the variance model, calibrate in direct mode) is
// skipped without being started.
// permute: the permutation null's relabelled studies, after the random-set score.
enum class RunStage { read, fit, test, calibrate, score, permute, write };

// Where a run's messages go; an empty callback is skipped. Calls come one at
// a time and in order, but progress of the gene set stages may come from a
// worker thread of the run.
struct RunProgressSink {
  std::function<void(RunStage stage)> stageStarted;
  // calibrate: sizes done of total; score: sets done of total, counted among
  // the sets this run scores (a shard's own).
  std::function<void(RunStage stage, std::int64_t done, std::int64_t total)> stageProgress;
  // One line of the engine's console, without its line end, exactly as
  // `gsengine FOLDER` prints it (progress lines included); a run that
  // writes no files leaves out the lines about writing them.
  std::function<void(const std::string& line)> consoleLine;
  // One warning about the input (content the layout discards, genes whose
  // test gave no finite number or only an approximate p-value), without
  // its line end.
  std::function<void(const std::string& line)> warningLine;
};

struct StudyRequest {
  // The working folder. The study is read from its three files unless
  // `records` is given; the result files are written into it when
  // `writeResultFiles` is set.
  std::string folder;
  // The study in memory instead of the folder's files. The run uses and
  // changes these records (the matrix is narrowed in place to the analysed
  // genes and released after the tests): a caller that needs them
  // afterwards passes a copy. The records' settings are used as read.
  StudyRecords* records = nullptr;
  // The gene results given instead of the gene tests (a gene table made by
  // another tool): a statistic and a p-value in [0, 1] for each of the
  // records' data.nspot genes, every one analysed. Needs `records`, whose
  // data then holds no matrix; the fit and the tests are skipped, and the
  // permutation null is refused, since there are no samples to relabel.
  const GeneTestResults* givenGenes = nullptr;
  // With `records`: the matrix is left in records->data after the run
  // instead of released, as the gene tests used it (column g the g-th
  // analysed gene, data.nspot of them), for a caller that shows the values
  // afterwards (the report's heat maps) without reading LR_data.txt back.
  bool keepMatrix = false;
  bool writeResultFiles = true;
  // True when the caller already holds the folder (holdFolder): the run then
  // neither locks it nor marks or clears it. Otherwise a whole run holds it
  // alone and a shard shares it with the other shards.
  bool callerHoldsFolder = false;
  // Checksums of inputs the caller wrote into the folder it holds and hashed
  // as it wrote them (needs `records` and callerHoldsFolder): those inputs
  // are recorded by them instead of being read again. Any input not named
  // here is read and hashed as usual.
  std::vector<RunFileChecksum> writtenInputs;

  // The null mode; with `nullModeFromSettings` linearApproximation decides
  // (1 approximate, else direct).
  bool nullModeFromSettings = true;
  GeneSetNullMode nullMode = GeneSetNullMode::direct;
  // The permutation null: B, the random relabellings (every distinct one
  // instead when the design has at most B).
  int permutations = kDefaultPermutationCount;
  // The random seed; with `seedFromSettings` a non-zero internalRandomSeed
  // gives the fixed seed 123456789 and 0 the clock's. Otherwise `seed`
  // (1..2147483646) is used as given.
  bool seedFromSettings = true;
  int seed = 0;

  // A shard: only gene sets firstSet..lastSet (1-based, inclusive) are
  // scored, and only their part file is written; 0, 0 for every set.
  int firstSet = 0;
  int lastSet = 0;
  // A shard of the permutation null's relabelled studies: only numbers
  // firstRelabelling..lastRelabelling (1-based, inclusive, of B) are run,
  // for every set, and only their part file is written; 0, 0 for all.
  int firstRelabelling = 0;
  int lastRelabelling = 0;

  // The threads to use, already resolved (1 or more); nothing below
  // resolves it again.
  int threads = 1;

  RunProgressSink progress;
  // Checked between stages and, in the gene set stages, between windows of
  // sets (or calibration sizes); when it is true the run ends there with
  // Outcome::cancelled, Success.txt left at 0.
  const std::atomic<bool>* cancel = nullptr;
};

struct StudyRunOutcome {
  Outcome kind = Outcome::finished;
  // What stopped the run, as the console said it; empty when it finished.
  std::string message;
};

// What a run holds at its end; every part is filled as far as the run got.
struct StudyResults {
  RunSettings settings;  // as used: the seed setting as used, the variance model as switched off
  int seed = 0;          // the seed the random stream started from
  GeneSetNullMode nullMode = GeneSetNullMode::direct;  // as record.nullMode

  int genesRead = 0;                // G0, the genes of the study
  std::vector<int> analysedGenes;   // per position 1..G: the 1-based gene number
  GeneTestResults genes;            // per position: statistic and pValue
  VarianceModelFit fit;             // KScond 1 when the tests used a and b

  int setCount = 0;   // N, the sets of the study
  int firstSet = 1;   // sets[i] is set firstSet + i (a shard's first set)
  std::vector<int> setSizes;  // per set scored: members among the analysed genes
  GeneSetResults sets;        // per set scored, in input order
  // With the permutation null (sets then holds its p-values): how it went
  // and the random-set p-values of the same sets.
  GeneSetNullRecord permutation;
  ExactTails exact;  // per set scored: the exact null tails, whatever the mode
  // What the run was, as RunRecord.txt says it; the inputs' checksums only
  // when it ran on a folder's files.
  RunRecord record;
};

// Runs the study the request names. The results record is the caller's;
// it is cleared first.
StudyRunOutcome runStudy(const StudyRequest& request, StudyResults& results);
