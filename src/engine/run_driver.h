// The engine's run: from the working folder to the result files.
#pragma once

#include <ostream>
#include <string>
#include <vector>

#include "core/study_records.h"
#include "genetests/gene_tests.h"
#include "variance/variance_model_fit.h"

// Runs the engine as `gsengine FOLDER [--threads N]`; console lines go to
// `console`, warnings about the input (content the layout discards, genes
// whose test gave no finite number) to `warnings` (standard error by
// default). Returns the process exit status: 0 when the run finished (or the
// gene set file declares no sets), 2 when the input is at fault, 1 when the
// system is (a read or write error, a full disk, a permission, memory,
// threads, a signal).
int runEngine(int argc, const char* const* argv, std::ostream& console);
int runEngine(int argc, const char* const* argv, std::ostream& console, std::ostream& warnings);

// Ranks the gene sets by pLS (all N of `results`, in input order) and
// writes DEGs.txt, with the console lines of a run; a whole run and the
// merge of shards share it, so both write the same bytes.
bool rankAndWriteGeneSetTable(const std::string& folder, double alpha, const GeneSetResults& results,
                              const std::vector<int>& setSizes, std::ostream& console, std::string& error);

// The per-gene tests of the study read into `data` (its first data.nspot
// columns), with the variance model `fit` when fit.KScond is 1.
GeneTestInput geneTestInputOf(const ExpressionData& data, int survivalAnalysis,
                              const VarianceModelFit& fit);
