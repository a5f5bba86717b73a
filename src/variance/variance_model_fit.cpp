/*
 * Estimates the variance model from the expression matrix and measures how well it fits. One
 * variance and its degrees of freedom are computed per gene, the usable pairs are packed to the
 * front of the same arrays, and moment estimates from them give the minimiser its start. The
 * minimiser then calls the objective repeatedly on those arrays, which a VarianceSample points
 * into without owning. The fitted F probabilities are finally ranked and compared with evenly
 * spaced values.
 */
#include "variance/variance_model_fit.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <vector>

#include "core/missing_values.h"
#include "core/partial_rank.h"
#include "core/parallel_loops.h"
#include "core/sample_moments.h"
#include "numeric/beta_gamma_functions.h"
#include "numeric/minimiser.h"
#include "numeric/numerical_library.h"

namespace {

constexpr double kTiny = 1e-16;
// -ln of the density 2^-52: the cost of a density that underflows to 0.
constexpr double kZeroDensityCost = 36.04365338911715;
// Objective sums run over fixed blocks added in order, so the value is the
// same for every thread count.
constexpr std::int64_t kObjectiveBlock = 8192;

// Pools the squared deviations from each class mean over K classes, in one pass for the means and
// one for the deviations. With values {1, 3} and {2, 4, 6} the sums are 2 and 8, the degrees of
// freedom 5 - 2 = 3 and the variance 10/3. The three vectors are scratch space that the caller
// reuses from gene to gene.
void multiClassVariance(const double* x, int A, int K, const int* labels, std::vector<int>& cnt,
                        std::vector<double>& sum, std::vector<double>& ss, double& s2, double& d) {
  cnt.assign(static_cast<std::size_t>(K), 0);
  sum.assign(static_cast<std::size_t>(K), 0.0);
  ss.assign(static_cast<std::size_t>(K), 0.0);
  int present = 0;
  for (int j = 0; j < A; ++j) {
    if (!(x[j] > kPresentAbove)) continue;
    ++present;
    const int k = labels[j] - 1;
    if (k < 0 || k >= K) continue;
    ++cnt[static_cast<std::size_t>(k)];
    sum[static_cast<std::size_t>(k)] += x[j];
  }
  // One class with fewer than two present values rules out the whole gene; s2 and d then keep the
  // zeros the caller put there.
  for (int k = 0; k < K; ++k)
    if (cnt[static_cast<std::size_t>(k)] <= 1) return;
  for (int j = 0; j < A; ++j) {
    const int k = labels[j] - 1;
    if (!(x[j] > kPresentAbove) || k < 0 || k >= K) continue;
    const double dev = x[j] - sum[static_cast<std::size_t>(k)] / cnt[static_cast<std::size_t>(k)];
    ss[static_cast<std::size_t>(k)] += dev * dev;
  }
  double ssw = 0.0;
  for (int k = 0; k < K; ++k) ssw += ss[static_cast<std::size_t>(k)];
  const double df = present - K;
  if (ssw > kTiny) {
    s2 = ssw / df;
    d = df;
  }
}

// Sample variance of the present values in [from, to); m is their count.
double sampleVariance(const double* x, int from, int to, PresentValues rule, int& m) {
  SampleMoments moments;
  measureSample(x, from, to, rule, moments);
  m = moments.count;
  if (m < 2) return 0.0;
  return moments.squaredDeviations / (m - 1);
}

}  // namespace

// Chooses the rule by the number of classes. Three or more classes find their columns through
// classLabels; two classes are read by position, the first c1 columns and then the next c2; a
// single class is one sample of paired differences.
void computeGeneVariances(const int* classSizes, int ngroup, const int* classLabels,
                          int arrayCount, int nspot, const double* logRatios, double* s2,
                          double* d) {
  // Zeros come first because the early returns and skipped genes below rely on them to mean that a
  // gene has no variance.
  for (int i = 0; i < nspot; ++i) s2[i] = d[i] = 0.0;
  // The row offset i * A is formed in std::size_t, since the product can exceed an int in a large
  // matrix.
  const std::size_t A = static_cast<std::size_t>(arrayCount);
  if (ngroup >= 3) {
    std::vector<int> cnt;
    std::vector<double> sum, ss;
    for (int i = 0; i < nspot; ++i)
      multiClassVariance(logRatios + static_cast<std::size_t>(i) * A, arrayCount, ngroup,
                         classLabels, cnt, sum, ss, s2[i], d[i]);
  } else if (ngroup == 2) {
    const int c1 = classSizes[0], c2 = classSizes[1];
    if (c1 < 2 || c2 < 2) return;
    for (int i = 0; i < nspot; ++i) {
      const double* x = logRatios + static_cast<std::size_t>(i) * A;
      int m1 = 0, m2 = 0;
      const double v1 = sampleVariance(x, 0, c1, PresentValues::logRatio, m1);
      const double v2 = sampleVariance(x, c1, c1 + c2, PresentValues::logRatio, m2);
      if (m1 < 2 || m2 < 2) continue;
      // Each class needs a variance of its own here, whereas the rule for three or more classes
      // tests only the pooled sum.
      if (v1 >= kTiny && v2 >= kTiny) {
        // Weights each variance by its degrees of freedom: m1 = 3, v1 = 2 and m2 = 5, v2 = 4 give
        // (4 + 16) / 6 = 3.33 with d = 6.
        s2[i] = ((m1 - 1) * v1 + (m2 - 1) * v2) / (m1 + m2 - 2);
        d[i] = m1 + m2 - 2;
      }
    }
  } else if (ngroup == 1) {
    const int c1 = classSizes[0];
    if (c1 < 2) return;
    for (int i = 0; i < nspot; ++i) {
      const double* x = logRatios + static_cast<std::size_t>(i) * A;
      int m = 0;
      const double v = sampleVariance(x, 0, c1, PresentValues::pairedDifference, m);
      if (m < 2) continue;
      if (v > kTiny) {
        s2[i] = v;
        d[i] = m - 1;
      }
    }
  }
}

namespace {

// The part of ln f that depends on the degrees of freedom only:
// logGamma((d1 + d2)/2) - logGamma(d1/2) - logGamma(d2/2) + (d1/2) ln(d1/d2),
// the leading terms of fDensity's sum, added in its order.
double logDensityConstant(double d1, double d2) {
  return logGamma((d1 + d2) / 2.0) - logGamma(d1 / 2.0) - logGamma(d2 / 2.0) + (d1 / 2.0) * std::log(d1 / d2);
}

// Adds the terms that depend on x to a constant computed beforehand, so genes with equal degrees
// of freedom can share the logGamma calls. x must be positive for the logarithm to be finite.
double logDensity(double constant, double x, double d1, double d2) {
  return constant + ((d1 - 2.0) / 2.0) * std::log(x) - ((d1 + d2) / 2.0) * std::log(1.0 + d1 * x / d2);
}

// logDensityConstant(d, d2) for one d2, remembered per whole-number d: the
// degrees of freedom of a study take few values.
class DensityConstants {
 public:
  // The table holds for this d2 alone and is filled without a lock, so each evaluation makes new
  // ones, one for each call of the loop body.
  explicit DensityConstants(double d2) : d2_(d2) {}
  double of(double d) {
    // Fractional, NaN, very large and below-one values are computed afresh; the upper bound also
    // limits how far the table can grow.
    if (!(d >= 1.0 && d <= kLargestRemembered) || d != std::floor(d)) return logDensityConstant(d, d2_);
    const std::size_t at = static_cast<std::size_t>(d);
    if (at >= known_.size()) {
      known_.resize(at + 1, 0);
      value_.resize(at + 1, 0.0);
    }
    // A separate flag is needed because 0 is a possible constant: d = 2 with d2 = 2 gives exactly
    // that.
    if (known_[at] == 0) {
      value_[at] = logDensityConstant(d, d2_);
      known_[at] = 1;
    }
    return value_[at];
  }

 private:
  static constexpr double kLargestRemembered = 1 << 20;
  double d2_;
  std::vector<unsigned char> known_;
  std::vector<double> value_;
};

// Genes per parallel piece of an evaluation: small enough to feed every
// core; the sums still run over the fixed blocks.
constexpr std::int64_t kObjectivePiece = 512;

}  // namespace

double fDensity(double x, double d1, double d2) {
  return std::exp(logDensity(logDensityConstant(d1, d2), x, d1, d2));
}

double varianceModelObjective(const VarianceSample& sample, const double* X) {
  // The minimiser is unconstrained and may try negative values; absolute values keep the
  // logarithms defined there.
  const double a = std::fabs(X[0]), b = std::fabs(X[1]);
  const double ab = a * b, d2 = 2.0 * a;
  const std::int64_t n = sample.n;
  // Both counts round up: 10000 genes make 2 blocks and 20 pieces, 16 pieces in the first block
  // and 4 in the second.
  const std::int64_t blocks = (n + kObjectiveBlock - 1) / kObjectiveBlock;
  const std::int64_t pieces = (n + kObjectivePiece - 1) / kObjectivePiece;
  // Each gene's term (-ln f, or the cost of a density of 0) is computed in
  // pieces on any thread; the thread that completes a block's last piece
  // sums that block in gene order, as one thread would.
  std::vector<double> term(static_cast<std::size_t>(n));
  std::vector<double> blockSum(static_cast<std::size_t>(blocks), 0.0);
  std::vector<std::atomic<std::int64_t>> piecesLeft(static_cast<std::size_t>(blocks));
  for (std::int64_t k = 0; k < blocks; ++k) {
    const std::int64_t end = std::min(n, (k + 1) * kObjectiveBlock);
    piecesLeft[static_cast<std::size_t>(k)] = (end - k * kObjectiveBlock + kObjectivePiece - 1) / kObjectivePiece;
  }
  static_assert(kObjectiveBlock % kObjectivePiece == 0, "a piece lies in one block");
  parallelFor(pieces, sample.threadCount, [&](std::int64_t first, std::int64_t last, int) {
    DensityConstants constants(d2);
    for (std::int64_t piece = first; piece < last; ++piece) {
      const std::int64_t from = piece * kObjectivePiece, to = std::min(n, from + kObjectivePiece);
      for (std::int64_t i = from; i < to; ++i) {
        const double d1 = sample.d[i], x = ab * sample.s2[i];
        const double f = std::exp(logDensity(constants.of(d1), x, d1, d2));
        // The density is formed before its logarithm is taken, so underflow shows up as 0: a log
        // density of -800 costs about 36 instead of 800 or infinity.
        term[static_cast<std::size_t>(i)] = f == 0.0 ? kZeroDensityCost : -std::log(f);
      }
      const std::int64_t k = from / kObjectiveBlock;
      // fetch_sub returns the count before the subtraction, so 1 marks the block's last piece. Its
      // default memory order also makes the terms written by the other threads visible before they
      // are summed.
      if (piecesLeft[static_cast<std::size_t>(k)].fetch_sub(1) != 1) continue;
      double F = 0.0;
      const std::int64_t end = std::min(n, (k + 1) * kObjectiveBlock);
      for (std::int64_t i = k * kObjectiveBlock; i < end; ++i) F += term[static_cast<std::size_t>(i)];
      blockSum[static_cast<std::size_t>(k)] = F;
    }
  });
  double F = 0.0;
  for (double s : blockSum) F += s;
  // The density of s2 itself is ab * f(ab * s2), so each gene adds -ln(ab); that part is taken
  // once for all n genes.
  return F - static_cast<double>(n) * std::log(a * b);
}

// On failure only fitFailed is set, and a, b and KSstat keep the values they came in with.
void fitVarianceModel(const int* classSizes, int ngroup, const int* classLabels, int arrayCount,
                      int nspot, const double* logRatios, VarianceModelFit& fit,
                      int threadCount) {
  fit.fitFailed = 0;
  std::vector<double> s2(static_cast<std::size_t>(nspot)), d(static_cast<std::size_t>(nspot));
  computeGeneVariances(classSizes, ngroup, classLabels, arrayCount, nspot, logRatios, s2.data(),
                       d.data());
  std::int64_t n = 0;
  // Packs the usable genes in place. n never passes i, so no entry is overwritten before it has
  // been read.
  for (int i = 0; i < nspot; ++i) {
    if (d[static_cast<std::size_t>(i)] > kTiny && s2[static_cast<std::size_t>(i)] > kTiny) {
      s2[static_cast<std::size_t>(n)] = s2[static_cast<std::size_t>(i)];
      d[static_cast<std::size_t>(n)] = d[static_cast<std::size_t>(i)];
      ++n;
    }
  }

  // Moment estimates from the genes with more than 4 degrees of freedom.
  double a0 = 1.0, b0 = 1.0;
  std::int64_t m4 = 0;
  double sum1 = 0.0, sum2 = 0.0;
  for (std::int64_t i = 0; i < n; ++i) {
    const double di = d[static_cast<std::size_t>(i)], si = s2[static_cast<std::size_t>(i)];
    // The second moment used below is finite only above 4 degrees of freedom.
    if (!(di > 4.0)) continue;
    ++m4;
    sum1 += (di - 2.0) / (di * si);
    sum2 += (di - 2.0) * (di - 4.0) / ((di * si) * (di * si));
  }
  if (m4 > 0) {
    // Under the model M1 estimates ab and M2 estimates a(a + 1)b^2, which solve for a and b. With
    // a = 3 and b = 2, M1 = 6 and M2 = 48, so b0 = 48/6 - 6 = 2 and a0 = 36/(48 - 36) = 3.
    const double M1 = (1.0 / static_cast<double>(m4)) * sum1;
    const double M2 = (1.0 / static_cast<double>(m4)) * sum2;
    b0 = std::fabs(M2 / M1 - M1);
    a0 = std::fabs(M1 * M1 / (M2 - M1 * M1));
  }
  // Written as a negation so that a NaN shape falls back to (1, 1) along with one above 10.
  if (!(std::fabs(a0) <= 10.0)) {
    a0 = 1.0;
    b0 = 1.0;
  }

  VarianceSample sample{s2.data(), d.data(), n, threadCount};
  const double start[2] = {a0, b0};
  const double xscale[2] = {1.0, 1.0};
  int iparam[kMinimiserIntegerSettings] = {0, 0, 0, 0};
  double rparam[kMinimiserRealSettings] = {};
  double X[2] = {a0, b0};
  double F = 0.0;
  const MinimiserStop stop = DUMINF([&](int, const double* x, double& f) { f = varianceModelObjective(sample, x); }, 2, start,
         xscale, 1.0, iparam, rparam, X, F);
  // The objective cannot tell X from -X, so a minimum with a negative coordinate is possible and
  // counts as a failed fit. Stopping on the step or function tolerance is accepted.
  if (X[0] <= 0.0 || X[1] <= 0.0 || stop == MinimiserStop::limitReached || !std::isfinite(X[0]) || !std::isfinite(X[1])) {
    fit.fitFailed = 1;
    return;
  }
  fit.a = X[0];
  fit.b = X[1];

  // If the model holds, these probabilities are uniform on 0 to 1.
  std::vector<double> u(static_cast<std::size_t>(n));
  parallelFor(n, threadCount, [&](std::int64_t first, std::int64_t last, int) {
    for (std::int64_t i = first; i < last; ++i)
      u[static_cast<std::size_t>(i)] =
          DFDF(fit.a * fit.b * s2[static_cast<std::size_t>(i)], d[static_cast<std::size_t>(i)], 2.0 * fit.a);
  });
  std::vector<int> order(static_cast<std::size_t>(n));
  partialRank(u.data(), static_cast<int>(n), order.data(), static_cast<int>(n));
  double ks = 0.0;
  for (std::int64_t i = 0; i < n; ++i) {
    // Rank i + 1 is compared with the middle of its step: for n = 4 the expected values are 0.125,
    // 0.375, 0.625 and 0.875. The entries of order count from 1, hence the - 1 below.
    const double expected = (static_cast<double>(i + 1) - 0.5) / static_cast<double>(n);
    const double gap = std::fabs(u[static_cast<std::size_t>(order[static_cast<std::size_t>(i)] - 1)] - expected);
    if (gap > ks) ks = gap;
  }
  fit.KSstat = ks;
}
