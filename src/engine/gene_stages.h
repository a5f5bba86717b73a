// The per-gene stages of a run: the variance model fit with its judgement,
// the narrowing to the analysed genes with their tests, and the gene sets'
// members as positions among those genes, and their LS statistics. The run
// calls them, and so does whatever reads a finished folder: the report
// checks the set table with them, and rebuilds the per-gene results that no
// GeneResults.txt holds (a folder of an older run), so both give the same
// numbers.
#pragma once

#include <cstddef>
#include <ostream>
#include <string>
#include <vector>

#include "core/study_records.h"
#include "engine/gene_results_file.h"
#include "genetests/gene_tests.h"
#include "variance/variance_model_fit.h"

// The bound on KSstat is the single-precision value of 0.05.
constexpr double kKsBound = static_cast<double>(0.05f);

// When the settings ask for the variance model: fits it on all genes as
// read and judges KSstat against the bound; KScond says whether the tests
// use a and b. Prints the run's lines about the model on `console`. The
// model is off for the rest of the run when fit.fitFailed is 1.
void fitVarianceStage(const RunSettings& settings, const ExpressionData& data, int threads,
                      std::ostream& console, VarianceModelFit& fit);

// With the variance model asked for in the settings, only the genes flagged
// for use are analysed: the matrix is narrowed in place to their columns
// (data.nspot becomes their count). Then every analysed gene is tested and
// the matrix released, unless `keepMatrix` (the permutation null tests the
// genes again).
struct GeneTestNotes {
  int notFinite = 0;  // genes whose statistic or p-value was not finite: given 0 and 1
  GeneTestConditions beta;
};
GeneTestNotes testGenesStage(const RunSettings& settings, ExpressionData& data, const VarianceModelFit& fit,
                             int threads, AnalysedGenes& genes, bool keepMatrix = false);
// The warning lines a run shows for them (none when all is well).
std::vector<std::string> warningLinesOf(const GeneTestNotes& notes);

// Gene set members are gene numbers of the study; the statistics need
// positions among the analysed genes. A member whose gene is not analysed
// is left out of its set.
struct AnalysedSets {
  std::vector<int> sizes;            // per set
  std::vector<std::size_t> offsets;  // per set + 1, into members
  std::vector<int> members;          // 1-based positions
};
void remapSetMembers(const GeneSetList& sets, const AnalysedGenes& genes, AnalysedSets& out);

// Every set's LS statistic as the score stage computes it from the analysed
// genes' p-values (0 for a set without members): what a reader of a
// finished folder checks the set table against, computing no statistic of
// its own.
void computeSetLsStatistics(const std::vector<double>& pValue, const AnalysedSets& sets, std::vector<double>& statLS);

// The per-gene tests of `data` (its first data.nspot columns), with the
// variance model `fit` when fit.KScond is 1.
GeneTestInput geneTestInputOf(const ExpressionData& data, int survivalAnalysis,
                              const VarianceModelFit& fit);
