/*
 * Explains two command-line mistakes in words the user can act on. Each entry point compares the
 * typed words with the options registered on the CLI11 command, changes neither, and returns an
 * empty string when it has nothing to say. A misspelt long option is measured by edit distance
 * against the registered names, and the nearest is offered.
 */
#include "app/option_spelling.h"

#include <algorithm>

namespace {

// Edits (insertions, deletions, substitutions, swaps of neighbours) that
// turn one name into the other.
std::size_t editDistance(const std::string& a, const std::string& b) {
  std::vector<std::vector<std::size_t>> d(a.size() + 1, std::vector<std::size_t>(b.size() + 1));
  for (std::size_t i = 0; i <= a.size(); ++i) d[i][0] = i;
  for (std::size_t j = 0; j <= b.size(); ++j) d[0][j] = j;
  for (std::size_t i = 1; i <= a.size(); ++i)
    for (std::size_t j = 1; j <= b.size(); ++j) {
      d[i][j] = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + (a[i - 1] == b[j - 1] ? 0 : 1)});
      // Two neighbours swapped count as one edit, not two substitutions: "alhpa" is 1 away from
      // "alpha".
      if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1]) d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
    }
  return d[a.size()][b.size()];
}

}  // namespace

std::string unknownOptionProblem(const CLI::App& command, const std::vector<std::string>& words) {
  std::vector<std::string> names;
  for (const CLI::Option* option : command.get_options())
    for (const std::string& name : option->get_lnames()) names.push_back(name);
  for (const std::string& word : words) {
    if (word == "--") break;
    if (word.size() < 3 || word[0] != '-' || word[1] != '-') continue;
    // The name ends at '=': in "--seed=5" the sign is at 6, so 6 - 2 = 4 characters give "seed".
    const std::string name = word.substr(2, word.find('=') == std::string::npos ? std::string::npos : word.find('=') - 2);
    if (std::find(names.begin(), names.end(), name) != names.end()) continue;
    std::string closest;
    std::size_t best = 3;  // suggest only a name within two edits
    for (const std::string& candidate : names) {
      const std::size_t distance = editDistance(name, candidate);
      if (distance < best) {
        best = distance;
        closest = candidate;
      }
    }
    return "unknown option --" + name + (closest.empty() ? "" : " (did you mean --" + closest + "?)");
  }
  return "";
}

std::string classesWordsProblem(const CLI::App& command, const std::vector<std::string>& words) {
  if (command.get_option_no_throw("--classes") == nullptr) return "";
  bool positional = false;
  for (const CLI::Option* option : command.get_options()) positional = positional || !option->nonpositional();
  for (std::size_t k = 0; k + 2 < words.size(); ++k) {
    if (words[k] == "--") break;
    if (words[k] != "--classes") continue;
    // The scan starts after the one value the option takes. For `--classes 77 0 --seed 5` it stops
    // at `--seed`, and the message offers 77,0.
    std::size_t end = k + 2;
    while (end < words.size() && !words[end].empty() && words[end][0] != '-') ++end;
    // A bare word that ends the line is the command's folder, when it takes one.
    if (positional && end == words.size()) --end;
    // A single value is the correct form, so this occurrence is not the cause and the search goes
    // on.
    if (end <= k + 2) continue;
    std::string joined = words[k + 1];
    for (std::size_t w = k + 2; w < end; ++w) joined += "," + words[w];
    return "--classes takes the classes as one comma-separated word: --classes " + joined;
  }
  return "";
}
