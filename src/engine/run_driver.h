// The engine's run: from the working folder to the result files.
#pragma once

#include <ostream>

#include "core/study_records.h"
#include "genetests/gene_tests.h"
#include "variance/variance_model_fit.h"

// Runs the engine as `gsengine FOLDER [--threads N]`; console lines go to
// `console`. Returns the process exit status: 0 when the run ended as
// designed, 2 when the engine's own checks refused it, 1 on a read, write
// or memory failure.
int runEngine(int argc, const char* const* argv, std::ostream& console);

// The per-gene tests of the study read into `data` (its first data.nspot
// columns), with the variance model `fit` when fit.KScond is 1.
GeneTestInput geneTestInputOf(const ExpressionData& data, int survivalAnalysis,
                              const VarianceModelFit& fit);
