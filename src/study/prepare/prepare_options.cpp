#include "study/prepare/prepare_options.h"

std::string chosenNullMode(const PrepareOptions& options) {
  if (!options.nullMode.empty()) return options.nullMode;
  // Exact by default: deterministic, no floor at 1e-5, and the fastest.
  return options.approximate ? "approximate" : "exact";
}

std::vector<std::string> engineNullWords(const PrepareOptions& options) {
  if (options.nullMode != "permutation") return {};
  return {"--null", "permutation", "--permutations", std::to_string(options.permutations)};
}
