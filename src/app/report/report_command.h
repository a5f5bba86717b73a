// The `report` subcommand of the gsengine command line.
#pragma once

#include <CLI/CLI.hpp>

// Adds `report FOLDER [--top N] [--threads N]` to `app`; when it runs, it
// says writeReport's ending on standard error and sets exitStatus from it.
void addReportCommand(CLI::App& app, int& exitStatus);
