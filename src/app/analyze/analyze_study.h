// `gsengine analyze`: prepare, the engine run and the report in one command.
// The study is prepared in memory and its folder written; the engine runs on
// the prepared records in that folder; the report then reads the folder,
// which stays held from the first file prepare writes to the report's end.
#pragma once

#include <ostream>
#include <string>

#include "app/analyze/engine_progress.h"
#include "study/prepare/prepare_study.h"

struct AnalyzeOptions {
  PrepareOptions prepare;
  std::string out;
  int threads = 1;   // resolved where the command line is read
  int topCount = 50; // rows of the report's table of top sets
  int terminalFd = -1;  // the terminal a progress bar is drawn on (its width is asked), -1 none
};

// Finished when the folder holds the report; otherwise the outcome of the
// step that stopped and the one message that ended it, ready to be said
// after "error: ". Progress goes to `messages` in the given mode, warnings
// always, as they arise; the warnings of every step come back too.
StepOutcome analyzeStudy(const AnalyzeOptions& options, ProgressMode mode, std::ostream& messages);
