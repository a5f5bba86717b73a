// A study's options as typed values, made from the options as given (a
// command line's words or a package's arguments, PrepareOptions) by one
// check: prepare, analyze and the packages all go through it, and what it
// refuses comes back as a value, named as the caller names its options.
#pragma once

#include <optional>
#include <string>

#include "core/outcome.h"
#include "engine/null_mode.h"
#include "study/option_names.h"
#include "study/prepare/design_mapping.h"
#include "study/prepare/gene_identifiers.h"

struct PrepareOptions;

struct StudyOptions {
  DesignKind design = DesignKind::twoClass;
  DuplicateRule duplicates = DuplicateRule::refuse;
  GeneSetNullMode nullMode = GeneSetNullMode::exact;
  // The settings' random-set mode: approximate for the approximate null,
  // and for a permutation run that keeps the approximate p-values beside.
  bool approximateTables = false;
  int permutations = 1000;
  // The seed as given, for the settings file, which says only the fixed
  // seed (non-zero) or one drawn from the clock (0); a seed of the caller's
  // own, neither 0 nor the fixed seed, is told to the run.
  int settingsSeed = 0;
  std::optional<int> ownSeed;
  int minSize = 5;
  int maxSize = 500;
  double alpha = 0.05;
};

struct OptionCheck {
  Outcome kind = Outcome::finished;  // finished or refusedInput
  std::string message;               // why refused; empty otherwise
};

// The design's name, the duplicate rule, the size limits, alpha, the seed,
// the null mode and its relabellings, the threads: refused out of range,
// else `typed` filled.
OptionCheck checkStudyOptions(const PrepareOptions& given, StudyOptions& typed);
