// The `report` subcommand of the gsengine command line.
#pragma once

#include <CLI/CLI.hpp>

// Adds `report FOLDER [--top N] [--threads N]` to `app`; when it runs, it
// sets exitStatus to writeReport's status (messages on standard error).
void addReportCommand(CLI::App& app, int& exitStatus);
