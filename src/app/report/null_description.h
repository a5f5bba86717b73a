// Which null made a study's gene set p-values, said for a biologist: the
// random-set null is competitive (do the set's genes stand out from the
// other genes?), the permutation null self-contained (do they respond at
// all?). GeneSetNull.txt in the folder says the second; without it the
// settings' mode holds.
#pragma once

#include <string>

#include "engine/gene_set_null_file.h"

// The sentence; `permutation` is null for a run of the random-set null.
std::string geneSetNullSentence(int linearApproximation, const GeneSetNullRecord* permutation);

// Reads folder/GeneSetNull.txt when the folder has one: present is then
// true. False with a message when the file is there but cannot be read, or
// does not have one row per gene set.
bool readGeneSetNullFile(const std::string& folder, int setCount, GeneSetNullRecord& record,
                         bool& present, std::string& error);
