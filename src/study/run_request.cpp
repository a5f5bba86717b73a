/*
 * Turns checked study options into the engine's run request and into the equivalent command words,
 * and stores the run's log in the study folder.
 */
#include "study/run_request.h"

#include "study/prepare/output_folder.h"

void fillRunRequest(const StudyOptions& options, int threads, StudyRequest& request) {
  request.nullModeFromSettings = false;
  request.nullMode = options.nullMode;
  request.permutations = options.permutations;
  // Without an own seed this flag is true and the 0 below merely fills the field.
  request.seedFromSettings = !options.ownSeed.has_value();
  request.seed = options.ownSeed.value_or(0);
  request.threads = threads;
}

std::string engineRunWords(const StudyOptions& options) {
  std::string words;
  // An own seed of 7 with the exact null gives " --seed 7 --null exact".
  if (options.ownSeed) words += " --seed " + std::to_string(*options.ownSeed);
  if (options.nullMode == GeneSetNullMode::exact) words += " --null exact";
  if (options.nullMode == GeneSetNullMode::permutation)
    words += " --null permutation --permutations " + std::to_string(options.permutations);
  return words;
}

bool writeEngineLog(const std::string& folder, const std::string& lines, std::string& error) {
  return writeFolderFile(folder, "engine.log", lines, error);
}
