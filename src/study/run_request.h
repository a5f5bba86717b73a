// The one place a study's typed options become the run's request, and the
// engine.log a study folder keeps of the run.
#pragma once

#include <string>

#include "engine/study_run.h"
#include "study/study_options.h"

// The null mode and its relabellings (the settings file cannot say exact
// or permutation, so the run is always told), a seed of the caller's own
// (the settings file can say only fixed or the clock) and the threads,
// already resolved. The rest of `request` (the study, the folder, the
// sink, the cancel flag) is the caller's.
void fillRunRequest(const StudyOptions& options, int threads, StudyRequest& request);

// The words after `gsengine FOLDER` that run the folder prepare wrote as
// these options ask: " --seed N", " --null exact", " --null permutation
// --permutations B" or none, each with its leading blank.
std::string engineRunWords(const StudyOptions& options);

// engine.log: what `gsengine FOLDER` would have printed, console and
// warnings. False, with `error`, when it could not be written.
bool writeEngineLog(const std::string& folder, const std::string& lines, std::string& error);
