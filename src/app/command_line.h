// The gsengine command line: `gsengine SUBCOMMAND ...` runs a subcommand
// (prepare, analyze, ...); anything else is the engine's own command line,
// `gsengine FOLDER [--threads N] [--sets FROM:TO] [--seed N] [--null MODE]`,
// read by app/engine_command.h and run on the folder.
#pragma once

int runCommandLine(int argc, const char* const* argv);
