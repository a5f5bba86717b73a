/*
 * Turns the options about the null into a mode name and the extra engine words, where an explicit
 * mode outranks the approximate flag.
 */
#include "app/prepare/prepare_options.h"

std::string chosenNullMode(const PrepareOptions& options) {
  if (!options.nullMode.empty()) return options.nullMode;
  return options.approximate ? "approximate" : "direct";
}

std::vector<std::string> engineNullWords(const PrepareOptions& options) {
  if (options.nullMode != "permutation") return {};
  return {"--null", "permutation", "--permutations", std::to_string(options.permutations)};
}
