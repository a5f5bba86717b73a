// How every gene set gets its p-values, as a value and as the one word that
// names it on every command line, in the run record and in run.json.
#pragma once

#include <string>

enum class GeneSetNullMode {
  direct,       // 100000 random sets drawn for every set
  approximate,  // critical-value tables calibrated once, interpolated
  exact,        // the null tails computed, no random sets (genesets/exact_null.h)
  // the arrays relabelled B times, every gene tested and every set scored
  // again; the random-set p-values of the settings' mode are kept beside
  permutation,
};

// "direct", "approximate", "exact" or "permutation".
const char* nullModeName(GeneSetNullMode mode);
// The mode a word names; false for any other word.
bool nullModeOfName(const std::string& word, GeneSetNullMode& mode);
// "direct, approximate, exact or permutation", for messages.
const char* nullModeChoices();
