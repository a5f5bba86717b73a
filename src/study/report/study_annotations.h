// The names a prepared folder gives to the engine's gene and set numbers:
// genes.tsv (number, identifier) and sets.tsv (number, name, source,
// description). Both are read by their header, so extra columns (such as
// those the report adds to genes.tsv) are passed over.
#pragma once

#include <string>
#include <vector>

struct SetDescription {
  std::string name, source, description;
};

// Fills identifiers[g - 1] for gene numbers g = 1..geneCount. Returns false
// with a message naming the file and line when the file is malformed or does
// not name every gene exactly once. Rows without a number (genes the count
// filter left out, as the report lists them) are passed over.
bool readGeneIdentifiers(const std::string& path, int geneCount,
                         std::vector<std::string>& identifiers, std::string& error);
// A gene of a table of read counts that the count filter left out
// (filtered_genes.tsv), which the engine never saw.
struct FilteredGene {
  std::string identifier, reason;
};
bool readFilteredGenes(const std::string& path, std::vector<FilteredGene>& genes, std::string& error);

// Fills sets[s - 1] for set numbers s = 1..setCount, likewise.
bool readSetDescriptions(const std::string& path, int setCount, std::vector<SetDescription>& sets,
                         std::string& error);
