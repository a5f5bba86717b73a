// The engine's run: from the working folder to the result files.
#pragma once

#include <ostream>

// Runs the engine as `gsengine FOLDER [--threads N]`; console lines go to
// `console`. Returns the process exit status: 0 when the run ended as
// designed, 2 when the engine's own checks refused it, 1 on a read, write
// or memory failure.
int runEngine(int argc, const char* const* argv, std::ostream& console);
