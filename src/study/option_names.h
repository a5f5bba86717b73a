// How a caller names an option in what it is told: the command line's
// "--min-size" or a package's argument "min_size". Messages are built with
// the caller's names, never rewritten afterwards.
#pragma once

#include <string>
#include <string_view>

enum class OptionSpelling { commandLine, arguments };

// `flag` as the command line spells it without its dashes ("min-size").
std::string optionName(std::string_view flag, OptionSpelling spelling);
