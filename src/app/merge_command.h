// The `merge` subcommand of the gsengine command line.
#pragma once

#include <CLI/CLI.hpp>

// Adds `merge FOLDER [--parts PART...]` to `app`; when it runs, it sets exitStatus to
// runMerge's status (messages on standard output, as the engine's).
void addMergeCommand(CLI::App& app, int& exitStatus);
