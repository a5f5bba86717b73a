// `gsengine prepare`: from a study's own files (expression table, sample
// sheet or CLS file, GMT gene sets) to a folder the engine runs on.
#pragma once

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

struct PrepareOptions {
  std::string expression;
  std::string samples;
  std::vector<std::string> geneSets;
  std::string design;  // two-class, multi-class, paired, survival
  std::string sampleColumn;
  std::string classColumn;
  std::vector<std::string> classes;
  std::string pairColumn;
  std::string timeColumn;
  std::string eventColumn;
  std::string idColumn;
  std::string duplicates;  // empty: refuse; "first" or "mean"
  bool ignoreCase = false;
  bool stripVersion = false;
  int minSize = 5;
  int maxSize = 500;
  double alpha = 0.05;
  std::int64_t seed = 123456789;
  bool approximate = false;
  // How the engine run gives the gene sets their p-values: empty (the
  // settings' mode), direct, approximate, or permutation with B relabellings.
  std::string null;
  int permutations = 1000;
  bool varianceModel = false;
  double minPresent = 0.5;
  bool force = false;
  int threads = 0;  // 0: GSENGINE_THREADS, or all cores
  // The command as typed, for prepare.json.
  std::vector<std::string> commandLine;
};

// The largest gene set the engine takes.
constexpr int kLargestEngineSet = 5000;

// Writes the study folder `outFolder`; messages, warnings and refusals go to
// `messages`. Returns 0 when the folder is written, 2 when the input or the
// options are refused, 1 when a file cannot be read or written.
int prepareStudy(const PrepareOptions& options, const std::string& outFolder, std::ostream& messages);

// The words after `gsengine FOLDER` that the options ask the engine run for:
// `--null permutation --permutations B`, or none.
std::vector<std::string> engineNullWords(const PrepareOptions& options);
