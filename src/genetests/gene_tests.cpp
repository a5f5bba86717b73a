/*
 * Computes a statistic and p-value for each gene with the test its design calls for: two-class t,
 * one-way F, paired t, a covariate fit or the survival model. testGenes first gives every gene (0,
 * 1), then lets the chosen test overwrite what it can compute, and last resets and counts results
 * that are not finite. Genes are split among threads, and each writes only its own slots. With
 * KScond = 1 the variance is blended with the model's a and b, which also adds 2a degrees of
 * freedom.
 */
#include "genetests/gene_tests.h"

#include <cmath>
#include <limits>
#include <vector>

#include "core/missing_values.h"
#include "core/parallel_loops.h"
#include "core/sample_moments.h"
#include "genetests/covariate_tests.h"
#include "genetests/degenerate_genes.h"
#include "numeric/beta_gamma_functions.h"
#include "genetests/survival_model.h"
#include "numeric/numerical_library.h"

namespace {

struct Result {
  double statistic = 0.0;
  double p = 1.0;
  unsigned conditions = 0;  // of the incomplete beta function (BetaCondition)
};

Result studentResult(double t, double nu) {
  Result r{t, 1.0, 0};
  r.p = studentTwoSidedP(t, nu, &r.conditions);
  return r;
}

// A variance too small to divide by: the sign of the effect decides.
Result degenerate(double effect) {
  // An effect within kZeroEffect of zero counts as none and gives (0, 1); an effect of -0.3 gives
  // (-1e7, 0).
  if (std::fabs(effect) <= kZeroEffect) return {};
  return {effect < 0 ? -kHugeStatistic : kHugeStatistic, 0.0};
}

// Classes are taken by position: the first c1 values of the column are class 1 and the next c2
// class 2. The class labels are not read here, so the matrix must already be in that order.
Result twoClassGene(const double* x, int c1, int c2, const GeneTestInput& in) {
  SampleMoments class1, class2;
  measureSample(x, 0, c1, PresentValues::logRatio, class1);
  measureSample(x, c1, c1 + c2, PresentValues::logRatio, class2);
  const int m1 = class1.count, m2 = class2.count;
  // A product of 0 means an empty class, and 1 means one value in each, which leaves no degrees of
  // freedom. One value against two passes with df = 1.
  if (static_cast<long long>(m1) * m2 <= 1) return {};
  const double df = m1 + m2 - 2;
  const double s2 = (class1.squaredDeviations + class2.squaredDeviations) / df;
  const double d = meanDifference(class1, class2);
  const double scale = 1.0 / m1 + 1.0 / m2;
  double t, nu;
  if (in.KScond != 1) {
    if (s2 <= kZeroVariance) return degenerate(d);
    t = d / std::sqrt(s2 * scale);
    nu = df;
  } else {
    // This equals (df * s2 + 2/b) / (df + 2a) times scale. With df 10, s2 3, a 5 and b 0.2, the
    // variance becomes (3 + 1) / 2 = 2, the same as (30 + 10) / 20.
    const double V = (s2 + 2.0 / (df * in.b)) * scale / (1.0 + 2.0 * in.a / df);
    t = d / std::sqrt(V);
    nu = df + 2.0 * in.a;
  }
  return studentResult(t, nu);
}

// Entry k belongs to class label k + 1. One scratch serves a whole block of genes, so the vectors
// are refilled per gene without allocating again.
struct ClassScratch {
  std::vector<int> count;
  std::vector<double> sum, ss;
};

// Only multiClassGene honours this switch; the covariate F test calls upperTailFDF directly.
double fTail(double F, double dfn, double dfd, const GeneTestInput& in) {
  return in.fTailByTerms == 1 ? upperTailFByTerms(F, dfn, dfd) : upperTailFDF(F, dfn, dfd);
}

// Works in two passes over the column: the first finds counts and sums, the second the deviations
// from the means they give. Unlike twoClassGene it goes by the labels, so the arrays may be in any
// order.
Result multiClassGene(const double* x, const GeneTestInput& in, ClassScratch& w) {
  const int K = in.ngroup;
  const int A = in.arrayCount;
  w.count.assign(static_cast<std::size_t>(K), 0);
  w.sum.assign(static_cast<std::size_t>(K), 0.0);
  w.ss.assign(static_cast<std::size_t>(K), 0.0);
  double total = 0;
  int present = 0;
  for (int j = 0; j < A; ++j) {
    const int k = in.classLabels[j] - 1;
    // Labels outside 1..K and missing values are left out. The second pass must skip the same
    // entries, or the sums of squares would not match the counts and means.
    if (k < 0 || k >= K || !(x[j] > kPresentAbove)) continue;
    ++w.count[static_cast<std::size_t>(k)];
    w.sum[static_cast<std::size_t>(k)] += x[j];
    total += x[j];
    ++present;
  }
  int z0 = 0, z1 = 0;
  for (int k = 0; k < K; ++k) {
    if (w.count[static_cast<std::size_t>(k)] == 0) ++z0;
    if (w.count[static_cast<std::size_t>(k)] == 1) ++z1;
  }
  // Requires at least two classes with values and at least one class with two or more. Counts (4,
  // 1, 0) pass; (1, 1, 1) fails for want of variation within a class.
  if (!(z0 < K - 1 && z0 + z1 < K)) return {};
  const double grand = total / present;
  double sst = 0;
  for (int j = 0; j < A; ++j) {
    const int k = in.classLabels[j] - 1;
    if (k < 0 || k >= K || !(x[j] > kPresentAbove)) continue;
    const std::size_t kk = static_cast<std::size_t>(k);
    // A lone value equals its class mean and adds nothing within classes, though it still counts
    // towards sst.
    if (w.count[kk] >= 2) {
      const double dev = x[j] - w.sum[kk] / w.count[kk];
      w.ss[kk] += dev * dev;
    }
    sst += (x[j] - grand) * (x[j] - grand);
  }
  double ssw = 0;
  for (int k = 0; k < K; ++k) ssw += w.ss[static_cast<std::size_t>(k)];
  // Found by subtraction, so rounding can leave it slightly below zero; the branch for tiny ssw
  // therefore looks at its size and sign.
  const double ssb = sst - ssw;
  // Empty classes count in neither term. Counts (4, 1, 0) give df1 = 3 - 1 - 1 = 1 and df2 = 5 - 3
  // + 1 = 3.
  const double df1 = K - z0 - 1;
  const double df2 = present - K + z0;
  if (in.KScond != 1) {
    if (ssw <= kZeroVariance) {
      if (std::fabs(ssb) <= kZeroEffect) return {};
      return {ssb >= 0 ? kHugeStatistic : -kHugeStatistic, 0.0};
    }
    const double F = (ssb * df2) / (ssw * df1);
    return {F, fTail(F, df1, df2, in)};
  }
  const double nu2 = df2 + 2.0 * in.a;
  const double F = ssb / (df1 * (ssw + 2.0 / in.b) / nu2);
  return {F, fTail(F, df1, nu2, in)};
}

// A one-sample t on the within-pair differences, one per pair at the start of the column. Pairs
// with a missing difference drop out, so n can be less than pairs.
Result pairedGene(const double* x, int pairs, const GeneTestInput& in) {
  SampleMoments differences;
  measureSample(x, 0, pairs, PresentValues::pairedDifference, differences);
  const int n = differences.count;
  if (n < 2) return {};
  const double df = n - 1;
  const double mean = differences.mean;
  const double s2 = differences.squaredDeviations / df;
  double t, nu;
  if (in.KScond != 1) {
    if (s2 <= kZeroVariance) return degenerate(mean);
    t = mean / std::sqrt(s2 / n);
    nu = df;
  } else {
    // V is the squared standard error of the mean, hence the n in the divisor. With n 5, s2 2, a 2
    // and b 1, V = 2.5 / (5 * 2) = 0.25, so a mean of 1 gives t = 2 on 8 degrees of freedom.
    const double V = (s2 + 2.0 / (df * in.b)) / (n * (1.0 + 2.0 * in.a / df));
    t = mean / std::sqrt(V);
    nu = df + 2.0 * in.a;
  }
  return studentResult(t, nu);
}

}  // namespace

double studentTwoSidedP(double t, double nu, unsigned* conditions) {
  // A statistic that overflowed has no p-value; testGenes then gives its gene
  // (0, 1), without the incomplete beta function's complaint about it.
  if (std::isnan(t) || std::isnan(nu)) return std::numeric_limits<double>::quiet_NaN();
  // The two-sided tail of t is the incomplete beta function at nu / (nu + t^2). For t = 0 the
  // argument is 1 and so is p; for t = 2 and nu = 4 it is 0.5 and p is about 0.116.
  return betaii(nu / 2.0, 0.5, nu / (nu + t * t), conditions);
}

int testGenes(const GeneTestInput& in, double* statistic, double* pValue, int threadCount,
              GeneTestConditions* conditions) {
  const int G = in.nspot;
  // Needed because a design with an empty class or fewer than two pairs runs no test, and
  // testCovariateGenes skips genes it cannot fit.
  for (int g = 0; g < G; ++g) {
    statistic[g] = 0.0;
    pValue[g] = 1.0;
  }
  if (G <= 0) return 0;
  const std::size_t A = static_cast<std::size_t>(in.arrayCount);
  auto column = [&](std::int64_t g) { return in.logRatios + static_cast<std::size_t>(g) * A; };
  // Genes are stored by one thread each: a byte per gene needs no lock.
  std::vector<unsigned char> betaConditions(conditions != nullptr ? static_cast<std::size_t>(G) : 0);
  auto store = [&](std::int64_t g, Result r) {
    statistic[g] = r.statistic;
    pValue[g] = r.p;
    if (r.conditions != 0 && conditions != nullptr)
      betaConditions[static_cast<std::size_t>(g)] = static_cast<unsigned char>(r.conditions);
  };

  // A survival study goes to testSurvivalGenes even when it has covariates.
  const bool withCovariates = in.covariateCount > 0 && in.survivalAnalysis != 1;
  if (withCovariates)
    testCovariateGenes(in, statistic, pValue, conditions != nullptr ? betaConditions.data() : nullptr,
                       threadCount);
  if (!withCovariates && in.ngroup == 2 && in.survivalAnalysis + in.paired == 0) {
    const int c1 = in.classSizes[0], c2 = in.classSizes[1];
    if (static_cast<long long>(c1) * c2 > 0) {
      parallelFor(G, threadCount, [&](std::int64_t begin, std::int64_t end, int) {
        for (std::int64_t g = begin; g < end; ++g) store(g, twoClassGene(column(g), c1, c2, in));
      });
    }
  }
  if (!withCovariates && in.ngroup >= 3 && in.paired == 0) {
    parallelFor(G, threadCount, [&](std::int64_t begin, std::int64_t end, int) {
      ClassScratch scratch;
      for (std::int64_t g = begin; g < end; ++g) store(g, multiClassGene(column(g), in, scratch));
    });
  }
  if (!withCovariates && in.paired == 1) {
    // In a paired design the first class size is the number of pairs.
    const int pairs = in.classSizes[0];
    if (pairs > 1) {
      parallelFor(G, threadCount, [&](std::int64_t begin, std::int64_t end, int) {
        for (std::int64_t g = begin; g < end; ++g) store(g, pairedGene(column(g), pairs, in));
      });
    }
  }
  if (in.survivalAnalysis == 1) testSurvivalGenes(in, statistic, pValue, threadCount);
  if (conditions != nullptr) {
    *conditions = GeneTestConditions{};
    // Counted after the parallel loops have ended, so plain integers suffice. A gene with both
    // conditions adds to both counts.
    for (unsigned char c : betaConditions) {
      if (c & kBetaFractionUnconverged) ++conditions->betaUnconverged;
      if (c & kBetaArgumentOutside) ++conditions->betaArgumentOutside;
    }
  }
  int notFinite = 0;
  for (int g = 0; g < G; ++g) {
    // An infinite or NaN result would spread into the gene set statistics. A gene reset here keeps
    // its place in the condition counts above.
    if (std::isfinite(statistic[g]) && std::isfinite(pValue[g])) continue;
    statistic[g] = 0.0;
    pValue[g] = 1.0;
    ++notFinite;
  }
  return notFinite;
}
