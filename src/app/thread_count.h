// The thread count of a subcommand, resolved once where its command line is
// read: `--threads N` when given, else GSENGINE_THREADS, else all cores.
// Everything below gets the number.
#pragma once

#include <ostream>

// `given` is the --threads value, 0 when none was given. False, with the
// refusal written to `errors`, when GSENGINE_THREADS is no whole number
// from 1 to 4096.
bool resolveThreadCount(int given, int& threads, std::ostream& errors);
