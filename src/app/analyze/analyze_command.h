// The command line of `gsengine analyze`.
#pragma once

#include <string>
#include <vector>

#include <CLI/CLI.hpp>

// Registers `analyze [prepare options] --out FOLDER [--quiet] [--threads N]`;
// when it runs, its exit status goes to `exitStatus`.
// `typedWords` (the command line as typed) outlives the parse.
void addAnalyzeCommand(CLI::App& app, const std::vector<std::string>& typedWords, int& exitStatus);
