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

// The classes given as separate words (`--classes 77 0`), for a command
// line the parser found words too many in: the problem names the comma
// form (`--classes 77,0`); empty when --classes is not the cause or
// `command` has no such option.
std::string classesWordsProblem(const CLI::App& command, const std::vector<std::string>& words);
