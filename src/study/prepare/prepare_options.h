// The options of `gsengine prepare` (and of analyze and the packages, which
// prepare a study the same way), as typed values, with the choices made
// from them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/study_records.h"
#include "engine/folder_contract.h"
#include "study/option_names.h"

struct PrepareOptions {
  std::string expression;
  // A gene table from another tool instead of the expression table and the
  // sample sheet (analyze --ranked), and the columns that hold its p-values
  // and statistics when the header is not recognised.
  std::string ranked;
  std::string pColumn;
  std::string statisticColumn;
  std::string samples;
  std::vector<std::string> geneSets;
  std::string design;  // two-class, multi-class, paired, survival
  std::string sampleColumn;
  std::string classColumn;
  std::vector<std::string> classes;
  std::string pairColumn;
  // Sheet columns beside the class in every gene's model, in this order;
  // `factors` are taken as factors whatever their values (and are
  // covariates too when `covariates` does not name them).
  std::vector<std::string> covariates;
  std::vector<std::string> factors;
  std::string timeColumn;
  std::string eventColumn;
  std::string idColumn;
  std::string duplicates;  // empty: refuse; "first" or "mean"
  bool ignoreCase = false;
  bool stripVersion = false;
  int minSize = 5;
  int maxSize = 500;
  double alpha = 0.05;
  std::int64_t seed = kFixedSeed;
  bool approximate = false;
  // --null: direct, approximate, exact or permutation; empty: --approximate
  // decides (approximate, else exact). Typed by checkStudyOptions.
  std::string nullMode;
  // --null permutation: B, the relabellings of the arrays.
  int permutations = 1000;
  bool varianceModel = false;
  // The table holds RNA-seq read counts: filtered, TMM-normalised and
  // tested as log2-CPM.
  bool counts = false;
  double minPresent = 0.5;
  bool force = false;
  // The threads that read, match and write: a count resolved where the
  // command line is read (1 or more).
  int threads = 1;
  // Notes left out: only warnings and the refusal are shown.
  bool quiet = false;
  // How the messages name the options: the command line's, or a package's
  // arguments.
  OptionSpelling spelling = OptionSpelling::commandLine;
  // The command as typed, for prepare.json.
  std::vector<std::string> commandLine;
};

// The largest gene set the engine takes.
constexpr int kLargestEngineSet = kLargestSetSize;
