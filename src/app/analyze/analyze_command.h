// The command line of `gsengine analyze`.
#pragma once

#include <CLI/CLI.hpp>

// Registers `analyze [prepare options] --out FOLDER [--quiet] [--threads N]`;
// when it runs, its exit status goes to `exitStatus`.
void addAnalyzeCommand(CLI::App& app, int& exitStatus);
