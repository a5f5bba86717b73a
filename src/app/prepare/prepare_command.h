// The command line of `gsengine prepare`, and its options, which `analyze`
// takes too.
#pragma once

#include <string>
#include <vector>

#include <CLI/CLI.hpp>

#include "study/prepare/prepare_study.h"

// Adds the options of a study's preparation to `command`, filling `options`.
void addPrepareOptions(CLI::App& command, PrepareOptions& options);

// Registers `prepare`; when it runs, its exit status goes to `exitStatus`.
// `typedWords` (the command line as typed) outlives the parse.
void addPrepareCommand(CLI::App& app, const std::vector<std::string>& typedWords, int& exitStatus);
