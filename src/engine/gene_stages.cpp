/*
 * Takes the expression data from the variance model fit through the per-gene tests to gene sets
 * expressed as positions among the tested genes. fitVarianceStage has to come before
 * testGenesStage, because the fit uses all genes as read while the tests narrow the matrix in
 * place and, by default, release it. AnalysedGenes then links the two numberings: remapSetMembers
 * inverts its gene numbers to translate the set members. Both stages describe the data to the test
 * code through geneTestInputOf.
 */
#include "engine/gene_stages.h"

#include <cstring>
#include <string>

#include "engine/output_format.h"
#include "genetests/covariate_tests.h"

namespace {

void say(std::ostream& console, const std::string& text) {
  console << FreeFormLine().text(text).str() << '\n';
}

}  // namespace

void fitVarianceStage(const RunSettings& settings, const ExpressionData& data, int threads,
                      std::ostream& console, VarianceModelFit& fit) {
  fit = VarianceModelFit{};
  bool used = settings.randomizedVarianceModel == 1;
  if (used && data.covariateCount > 0 && settings.survivalAnalysis != 1) {
    // With covariates the model is fitted to the residual variances of each
    // gene's linear model, with their degrees of freedom.
    const std::size_t G = static_cast<std::size_t>(data.nspot);
    std::vector<double> s2(G), d(G);
    // No a and b exist yet, so a default fit is passed; the residual variances computed here are
    // the input of the fit that follows.
    computeResidualVariances(geneTestInputOf(data, settings.survivalAnalysis, VarianceModelFit{}),
                             data.logRatios.get(), data.nspot, s2.data(), d.data(), threads);
    fitVarianceModelToVariances(s2.data(), d.data(), data.nspot, fit, threads);
  } else if (used) {
    // Also taken for survival analysis with covariates: this fit works from the class sizes and
    // labels and is given no covariates.
    fitVarianceModel(data.classSizes.data(), data.ngroup, data.classLabels.data(), data.arrayCount,
                     data.nspot, data.logRatios.get(), fit, threads);
  }
  if (used) {
    if (fit.fitFailed == 1) {
      say(console, "Estimation failed and RVM will not be used.");
      // Clearing the flag leads to the last branch below, which sets KScond to 0 and prints no a
      // and b.
      used = false;
    }
  }
  // A KSstat equal to the bound still keeps the model. Above it, a and b stay in the fit, but
  // KScond 0 tells the tests not to use them.
  if (used && fit.KSstat > kKsBound) {
    say(console, "KSstat exceeds the bound. Randomized variance model will not be used");
    fit.KScond = 0;
  } else if (used) {
    console << FreeFormLine()
                   .text("Regularization: a=")
                   .real(fit.a)
                   .text("b=")
                   .real(fit.b)
                   .text("KSstat=")
                   .real(fit.KSstat)
                   .str()
            << '\n';
    fit.KScond = 1;
  } else {
    fit.KScond = 0;
  }
}

GeneTestNotes testGenesStage(const RunSettings& settings, ExpressionData& data, const VarianceModelFit& fit,
                             int threads, AnalysedGenes& genes, bool keepMatrix) {
  genes = AnalysedGenes{};
  // Taken before the narrowing, which overwrites nspot with the number of kept genes.
  genes.genesRead = data.nspot;
  // The setting decides, not the outcome of the fit: the genes are narrowed even when the model
  // failed or exceeded the bound.
  if (settings.randomizedVarianceModel == 1) {
    // Kept genes are in file order: each column moves to the same or an
    // earlier place, so the matrix is narrowed in place.
    const std::size_t A = static_cast<std::size_t>(data.arrayCount);
    double* matrix = data.logRatios.get();
    // With keptGenes 1, 3, 4 the first column stays, column 3 moves to place 2 and column 4 to
    // place 3. keptGenes keeps the file's numbers, so a second pass over the same data would pick
    // wrong columns; this stage must run once per data read.
    for (std::size_t g = 0; g < data.keptGenes.size(); ++g) {
      const std::size_t from = static_cast<std::size_t>(data.keptGenes[g] - 1);
      if (from != g) std::memmove(matrix + g * A, matrix + from * A, A * sizeof(double));
    }
    data.nspot = static_cast<int>(data.keptGenes.size());
    genes.geneNumbers = data.keptGenes;
  } else {
    genes.geneNumbers.resize(static_cast<std::size_t>(data.nspot));
    for (int g = 0; g < data.nspot; ++g) genes.geneNumbers[static_cast<std::size_t>(g)] = g + 1;
  }
  const std::size_t G = static_cast<std::size_t>(data.nspot);
  genes.results.statistic.assign(G, 0.0);
  genes.results.pValue.assign(G, 1.0);
  GeneTestNotes notes;
  // The input copies nspot and the matrix pointer, so it has to be built after the narrowing.
  notes.notFinite = testGenes(geneTestInputOf(data, settings.survivalAnalysis, fit), genes.results.statistic.data(),
                              genes.results.pValue.data(), threads, &notes.beta);
  // After this the matrix pointer is null, and the data can no longer be tested or fitted.
  if (!keepMatrix) data.logRatios.reset();
  return notes;
}

std::vector<std::string> warningLinesOf(const GeneTestNotes& notes) {
  std::vector<std::string> lines;
  auto genes = [](int n) { return std::to_string(n) + (n == 1 ? " gene" : " genes"); };
  if (notes.beta.betaUnconverged > 0)
    lines.push_back("warning: " + genes(notes.beta.betaUnconverged) +
                    ": a or b too big, or MAXIT too small in betacf; their p-values are the incomplete "
                    "beta function's last approximation");
  if (notes.beta.betaArgumentOutside > 0)
    lines.push_back("warning: " + genes(notes.beta.betaArgumentOutside) +
                    ": bad argument x in betaii (outside 0 to 1)");
  if (notes.notFinite > 0)
    lines.push_back("warning: " + genes(notes.notFinite) +
                    " got a test statistic or p-value that is not a finite number; "
                    "they are given the statistic 0 and the p-value 1");
  return lines;
}

void remapSetMembers(const GeneSetList& sets, const AnalysedGenes& genes, AnalysedSets& out) {
  // Indexed by gene number less 1, with 0 for a gene not analysed. For 5 genes read and genes 2
  // and 5 analysed it holds 0, 1, 0, 0, 2, so a set of genes 1, 2, 5 becomes positions 1, 2 with
  // size 2. Set members must lie in 1 to genesRead, since they index this table directly.
  std::vector<int> positionOfGene(static_cast<std::size_t>(genes.genesRead), 0);
  for (std::size_t g = 0; g < genes.geneNumbers.size(); ++g)
    positionOfGene[static_cast<std::size_t>(genes.geneNumbers[g] - 1)] = static_cast<int>(g + 1);
  const std::size_t N = static_cast<std::size_t>(sets.setCount);
  out.sizes.assign(N, 0);
  out.offsets.assign(N + 1, 0);
  out.members.clear();
  out.members.reserve(sets.setMembers.size());
  for (std::size_t s = 0; s < N; ++s) {
    for (std::size_t k = sets.setOffsets[s]; k < sets.setOffsets[s + 1]; ++k) {
      const int position = positionOfGene[static_cast<std::size_t>(sets.setMembers[k] - 1)];
      if (position > 0) out.members.push_back(position);
    }
    // Written for an emptied set too: its two offsets are then equal and its size is 0, so later
    // sets keep their index.
    out.offsets[s + 1] = out.members.size();
    out.sizes[s] = static_cast<int>(out.offsets[s + 1] - out.offsets[s]);
  }
}

GeneTestInput geneTestInputOf(const ExpressionData& data, int survivalAnalysis,
                              const VarianceModelFit& fit) {
  // The pointers are borrowed from data, so data must outlive the input, and its vectors and
  // matrix must not be resized or released while the input is in use.
  GeneTestInput input;
  input.classSizes = data.classSizes.data();
  input.ngroup = data.ngroup;
  input.classLabels = data.classLabels.data();
  input.paired = data.paired;
  input.nspot = data.nspot;
  input.arrayCount = data.arrayCount;
  input.logRatios = data.logRatios.get();
  input.survivalTimes = data.survivalTimes.data();
  input.survivalAnalysis = survivalAnalysis;
  input.KScond = fit.KScond;
  input.a = fit.a;
  input.b = fit.b;
  input.singleClassEvent = data.singleClassEvent;
  input.covariateCount = data.covariateCount;
  input.covariates = data.covariateCount > 0 ? data.covariates.data() : nullptr;
  return input;
}
