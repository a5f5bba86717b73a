// The engine's own command line, `gsengine FOLDER [--threads N] [--sets
// FROM:TO] [--seed N] [--null MODE] [--permutations B]`, read with CLI11 like
// every other subcommand's, its numbers by the one whole-number reading
// (core/whole_numbers.h), and run on the folder (engine/run_driver.h).
#pragma once

#include <ostream>
#include <string>
#include <vector>

#include "engine/run_driver.h"

// The words after the program's name, read into the engine's command. A
// refusal of the options is kept in command.refusal for the engine to say
// once it holds the folder.
void readEngineCommand(const std::vector<std::string>& words, const char* threadsFromEnvironment,
                       EngineCommand& command);

// `gsengine FOLDER ...`, --help and --version included; returns the exit status.
int runEngineCommand(const std::vector<std::string>& words, std::ostream& console, std::ostream& warnings);
