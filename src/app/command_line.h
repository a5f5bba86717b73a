// The gsengine command line: `gsengine SUBCOMMAND ...` runs a subcommand
// (prepare, analyze, ...); anything else is the engine's own command line,
// `gsengine FOLDER [--threads N]`, which goes to the engine unchanged.
#pragma once

#include <string>
#include <vector>

int runCommandLine(int argc, const char* const* argv);

// The words of the command line being run, for the records of a run.
const std::vector<std::string>& typedCommandLine();
