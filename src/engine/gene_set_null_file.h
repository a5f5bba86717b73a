// GeneSetNull.txt: which null made the p-values of DEGs.txt, written by a
// run whose p-values come from relabelling the arrays, with the random-set
// p-values of the same sets beside when the run computed them too. A run of
// the random-set null writes no such file (and removes an old one), so its
// absence means DEGs.txt holds random-set p-values.
#pragma once

#include <string>
#include <vector>

#include "engine/folder_contract.h"
#include "engine/permutation_null.h"

struct GeneSetNullRecord {
  PermutationNullOutcome outcome;
  // "direct", "approximate", or "none" when the run computed no random-set
  // p-values; then the columns below are empty.
  std::string randomSetNull = "none";
  std::string sentence;  // for the reader of the results
  std::string warning;   // empty when the p-values can get small enough
  // Per set in input order (set i + 1): the random-set p-values.
  std::vector<double> randomSetPLS, randomSetPKS;
};

std::string geneSetNullText(const GeneSetNullRecord& record);
bool writeGeneSetNullFile(const std::string& folder, const GeneSetNullRecord& record, std::string& error);
// Fills record from the file's text; false with the line and what is wrong.
bool parseGeneSetNullText(const std::string& path, const std::string& text, GeneSetNullRecord& record,
                          std::string& error);
const char* permutationDesignName(PermutationDesign design);

// Reads folder/GeneSetNull.txt when the folder has one: present is then
// true. False with a message when the file is there but cannot be read, or
// does not have one row per gene set.
bool readGeneSetNullFile(const std::string& folder, int setCount, GeneSetNullRecord& record,
                         bool& present, std::string& error);
