// `gsengine FOLDER [--threads N] [--sets FROM:TO]`: the command line read
// into a StudyRequest (engine/study_run.h) and run.
#pragma once

#include <ostream>

// Runs the engine as `gsengine FOLDER [--threads N]`; console lines go to
// `console`, warnings about the input (content the layout discards, genes
// whose test gave no finite number) to `warnings` (standard error by
// default). Returns the process exit status: 0 when the run finished (or the
// gene set file declares no sets), 2 when the input is at fault, 1 when the
// system is (a read or write error, a full disk, a permission, memory,
// threads, a signal).
int runEngine(int argc, const char* const* argv, std::ostream& console);
int runEngine(int argc, const char* const* argv, std::ostream& console, std::ostream& warnings);
