// The engine's run: from the working folder to the result files.
#pragma once

#include <ostream>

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

// The per-gene tests of the study read into `data` (its first data.nspot
// columns), with the variance model `fit` when fit.KScond is 1.
GeneTestInput geneTestInputOf(const ExpressionData& data, int survivalAnalysis,
                              const VarianceModelFit& fit);
