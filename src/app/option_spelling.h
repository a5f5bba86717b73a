// A misspelt option named as such: `--expresion` is an unknown option (did
// you mean --expression?), not a missing --expression.
#pragma once

#include <string>
#include <vector>

#include <CLI/CLI.hpp>

// The problem with the first word after the subcommand's name in `words`
// that looks like a long option and names none of `command`'s options;
// empty when there is none. Words after "--" are not looked at.
std::string unknownOptionProblem(const CLI::App& command, const std::vector<std::string>& words);
