// The report's two tab-separated tables: the result tables the one builder
// made (result_tables.h), formatted.
#pragma once

#include <string>

#include "study/results/result_tables.h"

// results.tsv: one row per gene set in the tables' order. The set
// statistics read as DEGs.txt writes them; docs/results.md names every
// column. The same text on any number of threads.
std::string resultsTableText(const SetTable& sets, int threads);
// genes.tsv: one row per gene of the study in its order, then those the
// count filter left out; it keeps the number and identifier columns that
// `gsengine prepare` wrote, so it can be read again as the gene names of
// the folder. The same text on any number of threads.
std::string geneTableText(const GeneTable& genes, int threads);
