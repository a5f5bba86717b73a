/*
 * Fits each gene by least squares to a design with covariates beside the class, and derives test
 * statistics, residual variances or covariates-only residuals from the fits. covariateDesignOf
 * puts the tested columns last; fitGenes orthonormalises that design once and passes each gene's
 * fit to a callback on several threads. Genes that cannot be fitted never reach the callback, so
 * outputs must hold their defaults beforehand. testCovariateGenes leaves that to its caller, while
 * the other two entry points fill theirs first.
 */
#include "genetests/covariate_tests.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>

#include "core/missing_values.h"
#include "core/parallel_loops.h"
#include "genetests/degenerate_genes.h"
#include "genetests/linear_model.h"
#include "genetests/student_tail.h"
#include "numeric/numerical_library.h"

namespace {

// The defaults are the answer for a gene that cannot be tested, so an empty initialiser returns
// (0, 1) with no conditions.
struct Result {
  double statistic = 0.0;
  double p = 1.0;
  unsigned conditions = 0;
};

// Paired values are differences and may be negative, so their size is tested, not their sign. NaN
// fails either comparison and counts as missing.
bool present(double x, bool paired) {
  return paired ? std::fabs(x) < kPairedPresentBelow : x > kPresentAbove;
}

// Each thread's scratch for the genes fitted on their own rows.
struct FitScratch {
  // y and design hold only the gene's present rows, while residual has room for a value per array.
  std::vector<double> y, residual, design;
  DesignBasis own;
};

// Fits one gene: on the shared basis when every value is present, else on
// a basis of the rows it has. False when it has no row left to fit on.
bool fitOneGene(const double* x, const GeneTestInput& in, const std::vector<double>& design,
                int columns, int tested, const DesignBasis& shared, FitScratch& w, GeneFit& fit,
                bool residualsWanted) {
  const bool paired = in.paired == 1;
  const std::size_t A = static_cast<std::size_t>(in.arrayCount);
  std::size_t n = 0;
  for (std::size_t j = 0; j < A; ++j)
    if (present(x[j], paired)) ++n;
  w.residual.resize(A);
  // With nothing missing the rows match the shared basis, which saves orthonormalising a design
  // for this gene.
  if (n == A) {
    fitGene(shared, x, w.residual.data(), fit, residualsWanted);
    return true;
  }
  if (n == 0) return false;
  w.y.resize(n);
  w.design.resize(n * static_cast<std::size_t>(columns));
  std::size_t row = 0;
  for (std::size_t j = 0; j < A; ++j) {
    if (!present(x[j], paired)) continue;
    w.y[row] = x[j];
    // Columns shrink from A to n entries, so both offsets change. With A = 6 and arrays 0 and 3
    // missing, n is 4 and array 4 becomes row 2: column 1 moves from design[10] to w.design[6].
    for (std::size_t c = 0; c < static_cast<std::size_t>(columns); ++c)
      w.design[c * n + row] = design[c * A + j];
    ++row;
  }
  // The rank must be found anew, because dropping rows can make a column zero or dependent on the
  // others. The degrees of freedom and tested rank then follow the rows that are left.
  orthonormaliseDesign(w.design.data(), static_cast<int>(n), columns, tested, w.own);
  fitGene(w.own, w.y.data(), w.residual.data(), fit, residualsWanted);
  return true;
}

// The class column is the design's last. If it was dropped as dependent, the last projection
// belongs to another column, so lastInBasis has to be checked before it is used.
Result studentOf(const GeneFit& fit, const GeneTestInput& in) {
  if (!fit.lastInBasis || fit.df < 1) return {};
  const double df = fit.df;
  double t, nu;
  if (in.KScond != 1) {
    if (fit.rss / df <= kZeroVariance) {
      if (std::fabs(fit.lastEffect) <= kZeroEffect) return {};
      return {fit.lastEffect < 0 ? -kHugeStatistic : kHugeStatistic, 0.0, 0};
    }
    // The projection is the coefficient times the length of its orthogonalised column, so its
    // standard error is just the residual deviation. With rss 8, df 4 and projection 3, t = 3 /
    // sqrt(2) = 2.12.
    t = fit.lastProjection / std::sqrt(fit.rss / df);
    nu = df;
  } else {
    // The posterior variance: df s^2 grown by 2/b over df + 2a.
    nu = df + 2.0 * in.a;
    t = fit.lastProjection / std::sqrt((fit.rss + 2.0 / in.b) / nu);
  }
  Result r{t, 1.0, 0};
  r.p = studentTwoSidedP(t, nu, &r.conditions);
  return r;
}

// The numerator's degrees of freedom are the tested columns that stayed in the basis, not K - 1.
// With four classes, one of them without values for this gene, df1 is 2.
Result fisherOf(const GeneFit& fit, const GeneTestInput& in) {
  if (fit.testedRank < 1 || fit.df < 1) return {};
  const double df1 = fit.testedRank, df2 = fit.df;
  if (in.KScond != 1) {
    // The limit applies to rss itself, as multiClassGene does with ssw, whereas studentOf compares
    // rss / df.
    if (fit.rss <= kZeroVariance) {
      if (std::fabs(fit.testedSquares) <= kZeroEffect) return {};
      return {kHugeStatistic, 0.0, 0};
    }
    const double F = (fit.testedSquares * df2) / (fit.rss * df1);
    return {F, upperTailFDF(F, df1, df2), 0};
  }
  const double nu2 = df2 + 2.0 * in.a;
  const double F = fit.testedSquares / (df1 * (fit.rss + 2.0 / in.b) / nu2);
  return {F, upperTailFDF(F, df1, nu2), 0};
}

// Calls body(gene, fit, residuals) for every gene that could be fitted.
// Without `withTested` the design's tested columns are left out and the
// residuals of its present values, in order, are worked out.
template <typename Body>
void fitGenes(const GeneTestInput& in, const double* matrix, int geneCount, int threadCount, Body body,
              bool withTested = true) {
  std::vector<double> design;
  int tested = 0;
  int columns = covariateDesignOf(in, design, tested);
  if (!withTested) {
    // Columns are stored one after another with the tested ones last, so shortening the array
    // removes exactly those.
    columns -= tested;
    tested = 0;
    design.resize(static_cast<std::size_t>(columns) * static_cast<std::size_t>(in.arrayCount));
  }
  DesignBasis shared;
  orthonormaliseDesign(design.data(), in.arrayCount, columns, tested, shared);
  const std::size_t A = static_cast<std::size_t>(in.arrayCount);
  // The body runs concurrently for different genes and must write only to its own gene's slots.
  parallelFor(geneCount, threadCount, [&](std::int64_t begin, std::int64_t end, int) {
    FitScratch scratch;
    GeneFit fit;
    for (std::int64_t g = begin; g < end; ++g) {
      const double* x = matrix + static_cast<std::size_t>(g) * A;
      // Residuals are requested only without the tested columns. Otherwise fitGene may take its
      // one-pass route and leave scratch.residual stale, so such a body must not read it.
      if (!fitOneGene(x, in, design, columns, tested, shared, scratch, fit, !withTested)) continue;
      body(g, fit, scratch.residual.data());
    }
  });
}

}  // namespace

int covariateDesignOf(const GeneTestInput& in, std::vector<double>& design, int& tested) {
  const std::size_t A = static_cast<std::size_t>(in.arrayCount);
  const bool paired = in.paired == 1;
  const int classColumns = paired ? 1 : (in.ngroup == 2 ? 1 : in.ngroup - 1);
  const int columns = (paired ? 0 : 1) + in.covariateCount + classColumns;
  design.assign(A * static_cast<std::size_t>(columns), 0.0);
  std::size_t c = 0;
  auto column = [&](std::size_t k) { return design.data() + k * A; };
  if (!paired) {
    for (std::size_t j = 0; j < A; ++j) column(c)[j] = 1.0;
    ++c;
  }
  for (int k = 0; k < in.covariateCount; ++k, ++c)
    for (std::size_t j = 0; j < A; ++j) column(c)[j] = in.covariates[static_cast<std::size_t>(k) * A + j];
  if (paired) {
    // For pairs the constant column is itself tested and comes last, so its projection is the mean
    // difference after the covariates.
    for (std::size_t j = 0; j < A; ++j) column(c)[j] = 1.0;
  } else if (in.ngroup == 2) {
    // Marking class 1 gives a positive t when class 1 is the higher one.
    for (std::size_t j = 0; j < A; ++j) column(c)[j] = in.classLabels[j] == 1 ? 1.0 : 0.0;
  } else {
    // Class 1 has no indicator because the intercept already covers it; K indicators beside an
    // intercept would be dependent.
    for (int k = 2; k <= in.ngroup; ++k, ++c)
      for (std::size_t j = 0; j < A; ++j) column(c)[j] = in.classLabels[j] == k ? 1.0 : 0.0;
  }
  tested = classColumns;
  return columns;
}

void testCovariateGenes(const GeneTestInput& in, double* statistic, double* pValue,
                        unsigned char* betaConditions, int threadCount) {
  const bool fisher = in.paired != 1 && in.ngroup >= 3;
  fitGenes(in, in.logRatios, in.nspot, threadCount, [&](std::int64_t g, const GeneFit& fit, const double*) {
    const Result r = fisher ? fisherOf(fit, in) : studentOf(fit, in);
    statistic[g] = r.statistic;
    pValue[g] = r.p;
    if (betaConditions != nullptr) betaConditions[g] = static_cast<unsigned char>(r.conditions);
  });
}

void computeResidualVariances(const GeneTestInput& in, const double* matrix, int geneCount,
                              double* s2, double* d, int threadCount) {
  // Skipped genes and those with no degrees of freedom left keep these zeros.
  for (int g = 0; g < geneCount; ++g) s2[g] = d[g] = 0.0;
  fitGenes(in, matrix, geneCount, threadCount, [&](std::int64_t g, const GeneFit& fit, const double*) {
    if (fit.df < 1) return;
    s2[g] = fit.rss / fit.df;
    d[g] = fit.df;
  });
}

void computeCovariateResiduals(const GeneTestInput& in, const double* matrix, int geneCount,
                               double* residuals, int threadCount) {
  const std::size_t A = static_cast<std::size_t>(in.arrayCount);
  const bool paired = in.paired == 1;
  // The copy keeps missing markers and the values of genes that are not fitted, and the loop below
  // reads it to tell which entries are present.
  std::copy(matrix, matrix + A * static_cast<std::size_t>(geneCount), residuals);
  fitGenes(
      in, matrix, geneCount, threadCount,
      [&](std::int64_t g, const GeneFit&, const double* r) {
        double* out = residuals + static_cast<std::size_t>(g) * A;
        std::size_t row = 0;
        // The residuals are packed without gaps, so row advances only on present values. For (5,
        // missing, 7), r[0] goes to entry 0 and r[1] to entry 2.
        for (std::size_t j = 0; j < A; ++j)
          if (present(out[j], paired)) out[j] = r[row++];
      },
      false);
}
