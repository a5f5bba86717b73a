/*
 * Maps each null mode to its one word and back; parsing compares against the words the naming
 * function gives, so the two directions cannot disagree.
 */
#include "engine/null_mode.h"

namespace {

// A mode left out of this list would still have a name, but its word would be refused.
constexpr GeneSetNullMode kModes[] = {GeneSetNullMode::direct, GeneSetNullMode::approximate, GeneSetNullMode::exact,
                                      GeneSetNullMode::permutation};

}  // namespace

const char* nullModeName(GeneSetNullMode mode) {
  switch (mode) {
    case GeneSetNullMode::direct: return "direct";
    case GeneSetNullMode::approximate: return "approximate";
    case GeneSetNullMode::exact: return "exact";
    case GeneSetNullMode::permutation: return "permutation";
  }
  return "direct";
}

bool nullModeOfName(const std::string& word, GeneSetNullMode& mode) {
  for (const GeneSetNullMode m : kModes)
    if (word == nullModeName(m)) {
      mode = m;
      return true;
    }
  return false;
}

const char* nullModeChoices() { return "direct, approximate, exact or permutation"; }
