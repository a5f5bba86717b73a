#include "genesets/exact_null.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <mutex>

#include "core/parallel_loops.h"
#include "genesets/gene_set_statistics.h"

// The loops that bear the work (the KS steps, the transforms, the powers) are
// built for AVX-512, AVX2 and the portable instruction set, picked when the
// program starts: the same operations in the same order (the build forms no
// fused multiply-add), so the same bits on every processor. Where GCC cannot
// pick at load time (no x86-64 ELF), the portable build alone.
#if defined(__x86_64__) && defined(__ELF__) && defined(__GNUC__) && !defined(__clang__)
#define GSENGINE_VECTOR_CLONES __attribute__((target_clones("avx512f", "avx2", "default")))
#else
#define GSENGINE_VECTOR_CLONES
#endif

namespace {

// ---------------------------------------------------------------- KS ----
//
// Genes sorted by p-value; R(j) of them give fl(j/m - p) >= D. A null KS
// reaches D exactly when, for some j, at least j of the m draws fall among
// the lowest R(j) genes. Only the levels where R grows constrain anything
// new. Let c be how many draws lie below the current level's R. Going to the
// next level, each of the m - c other draws falls into the new slice of
// genes with probability delta = (R' - R) / (N - R), so c grows by a
// binomial step; a state that reaches c' >= j' has crossed. The tail is the
// sum of the crossed masses, all positive terms, so it keeps its relative
// precision however small it is.
//
// Truncation: a binomial term or a state below tau is left out and its mass
// added to `dropped`; the true tail lies in [crossed, crossed + dropped].
// tau starts from a lower bound of the tail (the probability that exactly
// j draws fall among the lowest R(j) genes, at the best level) and is made
// smaller (finally 0, no truncation) until dropped <= 1e-12 * crossed.

struct KsLevel {
  int j;
  double R;  // genes below the level
};

void ksLevels(const GeneOrder& order, int m, double D, std::vector<KsLevel>& levels) {
  levels.clear();
  const double* p = order.sortedP.data();
  const std::size_t n = order.sortedP.size();
  std::size_t below = 0;
  for (int j = 1; j <= m; ++j) {
    const double jOverM = static_cast<double>(j) / m;
    const std::size_t R = static_cast<std::size_t>(
        std::partition_point(p + below, p + n, [&](double v) { return jOverM - v >= D; }) - p);
    if (R > below) {
      levels.push_back({j, static_cast<double>(R)});
      below = R;
    }
  }
}

// ln k! for k = 0..n.
void logFactorials(int n, std::vector<double>& lf) {
  lf.resize(static_cast<std::size_t>(n) + 1);
  lf[0] = 0.0;
  for (int k = 1; k <= n; ++k) lf[static_cast<std::size_t>(k)] = lf[static_cast<std::size_t>(k) - 1] + std::log(k);
}

double logBinomialTerm(const std::vector<double>& lf, int n, int k, double logP, double logQ) {
  return lf[static_cast<std::size_t>(n)] - lf[static_cast<std::size_t>(k)] - lf[static_cast<std::size_t>(n - k)] +
         k * logP + (n - k) * logQ;
}

// Sum of w[c] * v[c] over [a, b), four partial sums so that the additions overlap.
[[gnu::always_inline]] inline double sumProducts(const double* w, const double* v, int a, int b) {
  double s0 = 0, s1 = 0, s2 = 0, s3 = 0;
  int c = a;
  for (; c + 4 <= b; c += 4) {
    s0 += w[c] * v[c];
    s1 += w[c + 1] * v[c + 1];
    s2 += w[c + 2] * v[c + 2];
    s3 += w[c + 3] * v[c + 3];
  }
  for (; c < b; ++c) s0 += w[c] * v[c];
  return (s0 + s1) + (s2 + s3);
}

struct KsWork {
  std::vector<double> w, next, pmf, drawsLeft, lf;
};

// One level by binomial terms k = 0, 1, ... for all sources at once: the
// term of source c follows from the one before by (n_c - k) / (k + 1) * ratio.
// Needs (1 - delta)^(m - lo) to stay a normal number.
GSENGINE_VECTOR_CLONES void stepAllSources(KsWork& s, int lo, int hi, int j, int m, double stay, double ratio, double tau,
                                           double& crossed, double& dropped) {
  double* w = s.w.data();
  double* next = s.next.data();
  double* pmf = s.pmf.data();
  const double* left = s.drawsLeft.data();
  pmf[hi] = std::exp((m - hi) * std::log(stay));
  for (int c = hi; c > lo; --c) pmf[c - 1] = pmf[c] * stay;
  for (int k = 0;; ++k) {
    // Sources below `split` stay under the level with k more draws.
    const int split = std::clamp(j - k, lo, hi + 1);
    for (int c = lo; c < split; ++c) next[c + k] += w[c] * pmf[c];
    const double kept = sumProducts(w, pmf, lo, split);
    const double over = sumProducts(w, pmf, split, hi + 1);
    crossed += over;
    if (k >= m - lo) return;  // no source has more draws
    const double factor = ratio / (k + 1);
    // The largest ratio of a next term to this one (the source with most draws
    // left); all later ratios are smaller, so the rest is at most 2q of this row.
    const double q = (m - lo - k) * factor;
    if (q <= 0.5 && 2.0 * q * (kept + over) < tau) {
      dropped += 2.0 * q * (kept + over);
      return;
    }
    for (int c = lo; c <= hi; ++c) pmf[c] *= (left[c] - k) * factor;
  }
}

// The same level source by source in logarithms from each binomial's mode,
// for a slice so large that (1 - delta)^n is no normal number.
void stepEachSource(KsWork& s, int lo, int hi, int j, int m, double delta, double stay, double ratio,
                    double tau, double& crossed, double& dropped) {
  const double logP = std::log(delta), logQ = std::log(stay);
  const double each = tau / (hi - lo + 1);
  for (int c = lo; c <= hi; ++c) {
    const double wc = s.w[static_cast<std::size_t>(c)];
    if (wc == 0.0) continue;
    const int n = m - c;
    const int mode = std::min(n, static_cast<int>(std::floor((n + 1) * delta)));
    const double atMode = wc * std::exp(logBinomialTerm(s.lf, n, mode, logP, logQ));
    auto add = [&](int k, double term) {
      if (c + k < j) s.next[static_cast<std::size_t>(c + k)] += term;
      else crossed += term;
    };
    add(mode, atMode);
    double term = atMode;
    for (int k = mode; k < n; ++k) {  // upwards: ratios fall
      const double q = (n - k) * ratio / (k + 1);
      if (q <= 0.5 && 2.0 * q * term < each) {
        dropped += 2.0 * q * term;
        break;
      }
      term *= q;
      add(k + 1, term);
    }
    term = atMode;
    for (int k = mode; k > 0; --k) {  // downwards: ratios fall too
      const double q = k / ((n - k + 1) * ratio);
      if (q <= 0.5 && 2.0 * q * term < each) {
        dropped += 2.0 * q * term;
        break;
      }
      term *= q;
      add(k - 1, term);
    }
  }
}

double crossingMass(const std::vector<KsLevel>& levels, int m, double N, double tau, KsWork& s,
                    double& dropped) {
  const std::size_t size = static_cast<std::size_t>(m) + 1;
  s.w.assign(size, 0.0);
  s.next.assign(size, 0.0);
  s.pmf.assign(size, 0.0);
  s.drawsLeft.resize(size);
  for (std::size_t c = 0; c < size; ++c) s.drawsLeft[c] = static_cast<double>(m) - static_cast<double>(c);
  s.w[0] = 1.0;
  int lo = 0, hi = 0;
  double below = 0.0, crossed = 0.0;
  dropped = 0.0;
  for (const KsLevel& level : levels) {
    if (level.R >= N) {  // every draw left lands below: c = m >= j
      for (int c = lo; c <= hi; ++c) crossed += s.w[static_cast<std::size_t>(c)];
      return crossed;
    }
    const double fresh = level.R - below, notBelow = N - below;
    const double delta = fresh / notBelow, stay = (N - level.R) / notBelow, ratio = fresh / (N - level.R);
    std::fill(s.next.begin() + lo, s.next.begin() + level.j, 0.0);
    if ((m - lo) * -std::log(stay) < 650.0)
      stepAllSources(s, lo, hi, level.j, m, stay, ratio, tau, crossed, dropped);
    else
      stepEachSource(s, lo, hi, level.j, m, delta, stay, ratio, tau, crossed, dropped);
    s.w.swap(s.next);
    hi = level.j - 1;
    below = level.R;
    while (lo <= hi && s.w[static_cast<std::size_t>(lo)] <= tau) dropped += s.w[static_cast<std::size_t>(lo++)];
    if (lo > hi) break;
  }
  return crossed;
}

// ln of a lower bound of the tail: the largest probability that exactly j
// draws fall among the lowest R(j) genes.
double logKsLowerBound(const std::vector<KsLevel>& levels, int m, double N, const std::vector<double>& lf) {
  double best = -std::numeric_limits<double>::infinity();
  for (const KsLevel& level : levels) {
    const double q = level.R / N;
    if (q >= 1.0) return 0.0;
    best = std::max(best, logBinomialTerm(lf, m, level.j, std::log(q), std::log1p(-q)));
  }
  return best;
}

// ---------------------------------------------------------------- LS ----
//
// The sum S of m draws of the per-gene scores x. On the lattice of step h
// (h = top / K, so the top score and 0 are lattice points) every score lies
// between its floor and its ceiling, so with A the sum of floors and B the
// sum of ceilings (in steps)
//     P(hA >= t) <= P(S >= t) <= P(hB >= t),
// a bracket about exp(theta m h) wide. From kSplitFrom genes on, the split
// lattice (each score's mass shared between its floor and ceiling, its mean
// kept) gives a narrower one, about exp(5 theta h sqrt(m)), through
// Hoeffding's bound on the rounding (see below). The lattice laws are m-fold
// convolutions, computed two at a time by one complex FFT after an
// exponential tilt by theta (the saddlepoint of t / m), which puts the mass
// near t where the transform's absolute rounding (about 1e-16 of the largest
// value) is small relative to the values read; the tilt is undone exactly,
// in logarithms:
//     P(hA >= t) = M^m sum_{s >= s0} exp(-theta h s) Q^{*m}(s).
// The window holds 20 standard deviations of the tilted sum; the mass
// folded in from outside it is of the order exp(-50).
//
// The bound stated is the bracket [low, high]: it holds the tail up to the
// transforms' rounding (about 1e-12 relative). The estimate inside it is the
// split law with each lattice mass spread over its hat (from kSplitFrom
// genes on), or low (high / low)^lambda with lambda the tilted mean
// fractional part of the scores (below); both are off by second order in h.

constexpr int kCoarseBins = 1024;
constexpr int kSmallestTransform = 1 << 14, kLargestTransform = 1 << 16;
// From this set size on the split lattice bounds the tail, below it the ceilings.
constexpr int kSplitFrom = 25;
constexpr double kTieTolerance = 1e-12;

// A complex sequence as two arrays, so that the loops over it vectorise
// (and no library complex multiplication checks for infinities).
struct Spectrum {
  std::vector<double> re, im;
  void assign(std::size_t n) {
    re.assign(n, 0.0);
    im.assign(n, 0.0);
  }
};

// exp(-2 pi i k / (2 half)) for k < half, stage after stage (offset half - 1).
struct TwiddleTable {
  std::vector<double> re, im;
};

const TwiddleTable& twiddles(int log2Size) {
  static TwiddleTable tables[24];
  static std::once_flag built[24];
  TwiddleTable& t = tables[log2Size];
  std::call_once(built[log2Size], [&] {
    const std::size_t L = std::size_t{1} << log2Size;
    t.re.resize(L);
    t.im.resize(L);
    for (std::size_t half = 1; half < L; half <<= 1)
      for (std::size_t k = 0; k < half; ++k) {
        const double angle = -M_PI * static_cast<double>(k) / static_cast<double>(half);
        t.re[half - 1 + k] = std::cos(angle);
        t.im[half - 1 + k] = std::sin(angle);
      }
  });
  return t;
}

// The positions j and j' of the frequencies k and -k in bit-reversed order,
// with a count of pairs: 0 and 1 (k = 0 and L/2) are their own partners; any
// other j lies in a block [2^p, 2^(p+1)), its partner mirrored in that block,
// 3 * 2^p - 1 - j. Both move through memory in order.
template <class Body>
void forEachConjugatePair(std::size_t L, Body&& body) {
  std::size_t count = 0;
  body(0, 0, count++);
  body(1, 1, count++);
  for (std::size_t block = 2; block < L; block <<= 1)
    for (std::size_t j = block; j < block + block / 2; ++j) body(j, 3 * block - 1 - j, count++);
}

// The forward transform by decimation in frequency: natural order in,
// bit-reversed order out. With the inverse below taking bit-reversed order
// in, no pass reorders the data; the products between them are pointwise.
GSENGINE_VECTOR_CLONES void fftForwardToBitReversed(Spectrum& a, int log2Size) {
  const std::size_t L = a.re.size();
  double* re = a.re.data();
  double* im = a.im.data();
  const TwiddleTable& t = twiddles(log2Size);
  std::size_t half = L >> 1;
  // Two stages in one pass over the data (half and half / 2): the same
  // operations in the same order, so the same bits, with half the passes.
  for (; half >= 4; half >>= 2) {
    const std::size_t q = half >> 1;
    const double* w1r = t.re.data() + half - 1;
    const double* w1i = t.im.data() + half - 1;
    const double* w2r = t.re.data() + q - 1;
    const double* w2i = t.im.data() + q - 1;
    for (std::size_t i = 0; i < L; i += 2 * half) {
      double *r0 = re + i, *r1 = r0 + q, *r2 = r0 + half, *r3 = r2 + q;
      double *i0 = im + i, *i1 = i0 + q, *i2 = i0 + half, *i3 = i2 + q;
      // Butterflies of one pass never share an element.
#pragma GCC ivdep
      for (std::size_t k = 0; k < q; ++k) {
        const double dr = r0[k] - r2[k], di = i0[k] - i2[k];
        const double s0r = r0[k] + r2[k], s0i = i0[k] + i2[k];
        const double y2r = dr * w1r[k] - di * w1i[k], y2i = dr * w1i[k] + di * w1r[k];
        const double er = r1[k] - r3[k], ei = i1[k] - i3[k];
        const double s1r = r1[k] + r3[k], s1i = i1[k] + i3[k];
        const double y3r = er * w1r[k + q] - ei * w1i[k + q], y3i = er * w1i[k + q] + ei * w1r[k + q];
        const double fr = s0r - s1r, fi = s0i - s1i;
        r0[k] = s0r + s1r;
        i0[k] = s0i + s1i;
        r1[k] = fr * w2r[k] - fi * w2i[k];
        i1[k] = fr * w2i[k] + fi * w2r[k];
        const double gr = y2r - y3r, gi = y2i - y3i;
        r2[k] = y2r + y3r;
        i2[k] = y2i + y3i;
        r3[k] = gr * w2r[k] - gi * w2i[k];
        i3[k] = gr * w2i[k] + gi * w2r[k];
      }
    }
  }
  for (; half >= 2; half >>= 1) {
    const double* wr = t.re.data() + half - 1;
    const double* wi = t.im.data() + half - 1;
    for (std::size_t i = 0; i < L; i += 2 * half) {
      double* ur = re + i;
      double* ui = im + i;
      double* vr = re + i + half;
      double* vi = im + i + half;
      // Butterflies of one pass never share an element.
#pragma GCC ivdep
      for (std::size_t k = 0; k < half; ++k) {
        const double dr = ur[k] - vr[k], di = ui[k] - vi[k];
        ur[k] += vr[k];
        ui[k] += vi[k];
        vr[k] = dr * wr[k] - di * wi[k];
        vi[k] = dr * wi[k] + di * wr[k];
      }
    }
  }
  for (std::size_t i = 0; i + 1 < L; i += 2) {  // the last stage: twiddle 1
    const double dr = re[i] - re[i + 1], di = im[i] - im[i + 1];
    re[i] += re[i + 1];
    im[i] += im[i + 1];
    re[i + 1] = dr;
    im[i + 1] = di;
  }
}

// The inverse transform (conjugate twiddles, without the 1/L factor) by
// decimation in time: bit-reversed order in, natural order out.
GSENGINE_VECTOR_CLONES void fftInverseFromBitReversed(Spectrum& a, int log2Size) {
  const std::size_t L = a.re.size();
  double* re = a.re.data();
  double* im = a.im.data();
  for (std::size_t i = 0; i + 1 < L; i += 2) {  // the first stage: twiddle 1
    const double tr = re[i + 1], ti = im[i + 1];
    re[i + 1] = re[i] - tr;
    im[i + 1] = im[i] - ti;
    re[i] += tr;
    im[i] += ti;
  }
  const TwiddleTable& t = twiddles(log2Size);
  std::size_t half = 2;
  // Two stages in one pass (half and 2 half), the same operations in the
  // same order as one stage after the other.
  for (; 2 * half < L; half <<= 2) {
    const std::size_t q = half, h2 = 2 * half;
    const double* w1r = t.re.data() + q - 1;
    const double* w1i = t.im.data() + q - 1;
    const double* w2r = t.re.data() + h2 - 1;
    const double* w2i = t.im.data() + h2 - 1;
    for (std::size_t i = 0; i < L; i += 2 * h2) {
      double *r0 = re + i, *r1 = r0 + q, *r2 = r0 + h2, *r3 = r2 + q;
      double *i0 = im + i, *i1 = i0 + q, *i2 = i0 + h2, *i3 = i2 + q;
      // Butterflies of one pass never share an element.
#pragma GCC ivdep
      for (std::size_t k = 0; k < q; ++k) {
        const double t1r = r1[k] * w1r[k] + i1[k] * w1i[k], t1i = i1[k] * w1r[k] - r1[k] * w1i[k];
        const double b0r = r0[k] + t1r, b0i = i0[k] + t1i, b1r = r0[k] - t1r, b1i = i0[k] - t1i;
        const double t3r = r3[k] * w1r[k] + i3[k] * w1i[k], t3i = i3[k] * w1r[k] - r3[k] * w1i[k];
        const double b2r = r2[k] + t3r, b2i = i2[k] + t3i, b3r = r2[k] - t3r, b3i = i2[k] - t3i;
        const double ur = b2r * w2r[k] + b2i * w2i[k], ui = b2i * w2r[k] - b2r * w2i[k];
        const double vr = b3r * w2r[k + q] + b3i * w2i[k + q], vi = b3i * w2r[k + q] - b3r * w2i[k + q];
        r0[k] = b0r + ur;
        i0[k] = b0i + ui;
        r2[k] = b0r - ur;
        i2[k] = b0i - ui;
        r1[k] = b1r + vr;
        i1[k] = b1i + vi;
        r3[k] = b1r - vr;
        i3[k] = b1i - vi;
      }
    }
  }
  for (; half < L; half <<= 1) {
    const double* wr = t.re.data() + half - 1;
    const double* wi = t.im.data() + half - 1;
    for (std::size_t i = 0; i < L; i += 2 * half) {
      double* ur = re + i;
      double* ui = im + i;
      double* vr = re + i + half;
      double* vi = im + i + half;
      // Butterflies of one pass never share an element.
#pragma GCC ivdep
      for (std::size_t k = 0; k < half; ++k) {
        const double tr = vr[k] * wr[k] + vi[k] * wi[k];
        const double ti = vi[k] * wr[k] - vr[k] * wi[k];
        vr[k] = ur[k] - tr;
        vi[k] = ui[k] - ti;
        ur[k] += tr;
        ui[k] += ti;
      }
    }
  }
}



// (re, im)[k] to the power n for k < count, by squaring.
GSENGINE_VECTOR_CLONES void raiseToPower(double* __restrict re, double* __restrict im, std::size_t count, int n,
                                          double* __restrict outRe, double* __restrict outIm) {
  for (std::size_t k = 0; k < count; ++k) {
    outRe[k] = 1.0;
    outIm[k] = 0.0;
  }
  for (;;) {
    if (n & 1)
      for (std::size_t k = 0; k < count; ++k) {
        const double r = outRe[k] * re[k] - outIm[k] * im[k];
        outIm[k] = outRe[k] * im[k] + outIm[k] * re[k];
        outRe[k] = r;
      }
    n >>= 1;
    if (n == 0) return;
    for (std::size_t k = 0; k < count; ++k) {
      const double r = re[k] * re[k] - im[k] * im[k];
      im[k] = 2.0 * re[k] * im[k];
      re[k] = r;
    }
  }
}

// Tilted mean and variance of the coarse score histogram.
void tiltedMoments(const LsScoreTable& t, const std::vector<double>& count, const std::vector<double>& mean,
                   double theta, double& mu, double& var) {
  double z = 0, s1 = 0, s2 = 0;
  for (std::size_t b = 0; b < count.size(); ++b) {
    if (count[b] == 0) continue;
    const double e = count[b] * std::exp(theta * (mean[b] - t.top));
    z += e;
    s1 += e * mean[b];
    s2 += e * mean[b] * mean[b];
  }
  mu = s1 / z;
  var = std::max(0.0, s2 / z - mu * mu);
}

struct CoarseHistogram {
  const std::vector<double>& count;
  const std::vector<double>& mean;
};

// The tilt whose tilted mean is `target` (0 when the untilted mean is above it).
double saddlepoint(const LsScoreTable& t, const CoarseHistogram& h, double target, double& mu, double& sd) {
  double var;
  tiltedMoments(t, h.count, h.mean, 0.0, mu, var);
  sd = std::sqrt(var);
  if (mu >= target) return 0.0;
  double lo = 0.0, hi = 1.0;
  for (;;) {
    tiltedMoments(t, h.count, h.mean, hi, mu, var);
    if (mu >= target || hi > 1e8) break;
    lo = hi;
    hi *= 4.0;
  }
  double theta = 0.5 * (lo + hi);
  for (int it = 0; it < 60 && hi - lo > 1e-6 * hi; ++it) {
    tiltedMoments(t, h.count, h.mean, theta, mu, var);
    if (mu < target) lo = theta;
    else hi = theta;
    // Newton inside the bracket, bisection when it would leave it.
    const double newton = var > 0 ? theta + (target - mu) / var : 0.5 * (lo + hi);
    const double next = newton > lo && newton < hi ? newton : 0.5 * (lo + hi);
    // Newton from one side leaves the far end of the bracket where it was:
    // a step below 1e-12 of the tilt has converged.
    const bool converged = std::fabs(next - theta) <= 1e-12 * theta;
    theta = next;
    if (converged) break;
  }
  tiltedMoments(t, h.count, h.mean, theta, mu, var);
  sd = std::sqrt(var);
  return theta;
}

// exp(theta * h * (a - reference)) for a = 0..K, exact every 256 steps.
void tiltWeights(double thetaH, int K, int reference, std::vector<double>& weight) {
  weight.resize(static_cast<std::size_t>(K) + 1);
  const double step = std::exp(thetaH);
  for (int a = 0; a <= K; ++a)
    weight[static_cast<std::size_t>(a)] =
        (a % 256 == 0) ? std::exp(thetaH * (a - reference)) : weight[static_cast<std::size_t>(a) - 1] * step;
}

}  // namespace

double exactKsTail(const GeneOrder& order, int m, double D, double* droppedMass) {
  if (droppedMass) *droppedMass = 0.0;
  if (D <= 0.0) return 1.0;  // a null KS is never below 0
  if (std::isnan(D) || m <= 0 || order.nspot <= 0) return 0.0;
  std::vector<KsLevel> levels;
  ksLevels(order, m, D, levels);
  if (levels.empty()) return 0.0;
  const double N = order.nspot;
  // Buffers kept by each thread from set to set: no allocation per set.
  thread_local KsWork work;
  logFactorials(m, work.lf);
  double tau = std::exp(logKsLowerBound(levels, m, N, work.lf) + std::log(1e-15 / (m + 1)));
  double dropped = 0.0, crossed = 0.0;
  for (int attempt = 0;; ++attempt) {
    crossed = crossingMass(levels, m, N, tau, work, dropped);
    if (dropped <= 1e-12 * crossed || tau == 0.0) break;
    tau = attempt == 0 ? std::min(tau, 1e-15 * crossed / (m + 1)) * 1e-3 : 0.0;
  }
  if (droppedMass) *droppedMass = dropped;
  return std::min(crossed, 1.0);
}

void buildLsScoreTable(const GeneOrder& order, LsScoreTable& table) {
  table.nspot = order.nspot;
  table.sorted.clear();
  for (double x : order.scores)
    if (!std::isnan(x)) table.sorted.push_back(x);
  std::sort(table.sorted.begin(), table.sorted.end());
  table.top = -std::log(kLsFloor);
  if (!table.sorted.empty()) table.top = std::max(table.top, table.sorted.back());
  table.base = table.sorted.empty() ? 0.0 : std::min(0.0, table.sorted.front());
  // Compensated, so that each running sum is within a rounding of its own
  // size whatever the number of genes before it.
  table.runningSum.assign(table.sorted.size() + 1, 0.0L);
  long double sum = 0.0L, carry = 0.0L;
  for (std::size_t g = 0; g < table.sorted.size(); ++g) {
    const long double term = (static_cast<long double>(table.sorted[g]) - table.base) - carry;
    const long double next = sum + term;
    carry = (next - sum) - term;
    sum = next;
    table.runningSum[g + 1] = sum;
  }
  // The coarse histogram the saddlepoint of every set is found on.
  table.coarseCount.assign(kCoarseBins, 0.0);
  table.coarseMean.assign(kCoarseBins, 0.0);
  if (table.sorted.empty()) return;
  const double lowest = table.sorted.front(), span = std::max(table.top - lowest, 1e-300);
  for (double x : table.sorted) {
    const int b = std::min(kCoarseBins - 1, static_cast<int>((x - lowest) / span * kCoarseBins));
    table.coarseCount[static_cast<std::size_t>(b)] += 1;
    table.coarseMean[static_cast<std::size_t>(b)] += x;
  }
  for (std::size_t b = 0; b < kCoarseBins; ++b)
    if (table.coarseCount[b] > 0) table.coarseMean[b] /= table.coarseCount[b];
}

namespace {

// A lattice's masses summed from the top of its window down, untilted
// relative to one of its points (see fillTailSums).
struct LsTailSums {
  long long reference = 0, lower = 0, last = -1;
  std::vector<double> split, splitAbove, floorsAbove;
};

// The lattice laws of one set size at one tilt: all of a tail but its
// threshold, shared by the sets of that size on that tilt.
struct LsLattice {
  double theta = 0, mu = 0, window = 0, h = 0, base = 0;
  int K = 0, log2L = 0, reference = 0;
  std::size_t L = 0;
  bool ceilings = false;
  double floorMass = 0, splitMass = 0, fracMass = 0, offMass = 0;
  double chernoffSum = 0;  // sum of exp(theta (x - highest)), where a tail needs Chernoff's bound
  Spectrum y;
  LsTailSums sums;
};

// The genes of every occupied lattice bin: how many, how many exactly on
// its floor, and the sum of their fractional parts (position above the floor).
struct LatticeBins {
  std::vector<int> floor;
  std::vector<double> genes, onPoint, fractions;  // per occupied bin below the top
  std::vector<double> atTop;                      // each top gene's fractional part
};

struct LsWork {
  std::vector<double> weight, halves;
  LatticeBins bins;
};

// From the sorted scores rather than gene by gene: a bin's genes are a run
// of the sorted scores, found by galloping; their fractional parts sum from
// the table's running sums. Bins rise with the score, so the runs are in
// order. The top bin's genes (scores at the top, or rounded onto it) are
// listed one by one: their mass all stays there.
const LatticeBins& binScores(const LsScoreTable& t, double base, double h, int K, LsWork& work) {
  LatticeBins& bins = work.bins;
  bins.floor.clear();
  bins.genes.clear();
  bins.onPoint.clear();
  bins.fractions.clear();
  bins.atTop.clear();
  const double* x = t.sorted.data();
  const std::size_t n = t.sorted.size();
  auto position = [&](double v) { return v == t.top ? static_cast<double>(K) : (v - base) / h; };
  auto binOf = [&](double v) { return std::clamp(static_cast<int>(std::floor(position(v))), 0, K); };
  std::size_t from = 0;
  while (from < n) {
    const int a = binOf(x[from]);
    if (a == K) {
      for (; from < n; ++from) bins.atTop.push_back(std::clamp(position(x[from]) - K, 0.0, 1.0));
      break;
    }
    // The run's end: gallop, then bisect.
    std::size_t inside = from, step = 1;
    while (inside + step < n && binOf(x[inside + step]) <= a) {
      inside += step;
      step *= 2;
    }
    const std::size_t end = static_cast<std::size_t>(
        std::partition_point(x + inside + 1, x + std::min(n, inside + step), [&](double v) { return binOf(v) <= a; }) - x);
    // Genes exactly on the bin's floor come first.
    const std::size_t onEnd =
        position(x[from]) > a ? from
                              : static_cast<std::size_t>(std::partition_point(x + from, x + end, [&](double v) {
                                  return position(v) <= a;
                                }) - x);
    const double genes = static_cast<double>(end - from);
    const long double positions = (t.runningSum[end] - t.runningSum[from]) / h;
    const double fractions = std::clamp(static_cast<double>(positions - static_cast<long double>(genes) * a), 0.0,
                                        static_cast<double>(end - onEnd));
    bins.floor.push_back(a);
    bins.genes.push_back(genes);
    bins.onPoint.push_back(static_cast<double>(onEnd - from));
    bins.fractions.push_back(onEnd == end ? 0.0 : fractions);
    from = end;
  }
  return bins;
}

// The split sum S' = S + H, where given the drawn genes H is a sum of m
// independent terms of mean 0, each within an interval of width h, so
// P(H <= -r | genes) <= w0 = exp(-2 r^2 / (m h^2)) (Hoeffding). Hence
//   P(S >= t) <= P(S' >= t - r) / (1 - w0),
//   P(S >= t) >= P(S' >= t + r) - sum_k exp(-2 (r + k h)^2 / (m h^2)) U(t - (k + 1) h),
// U(x) the upper bound at x (the draws with S in [t - (k+1)h, t - kh)
// reach t + r in S' only through H >= r + kh). r = 2.5 h sqrt(m): the
// bracket is about exp(5 theta h sqrt(m)) wide, against exp(theta m h)
// for the floors and ceilings. In lattice steps.
struct HoeffdingTerms {
  double rho = 0;
  int terms = 0;
  long long margin = 0;  // how far below the threshold the bounds read
};

HoeffdingTerms hoeffdingTerms(int m) {
  HoeffdingTerms q;
  q.rho = 2.5 * std::sqrt(static_cast<double>(m));
  while (std::exp(-2.0 * (q.rho + q.terms) * (q.rho + q.terms) / m) > 1e-300) ++q.terms;
  q.margin = static_cast<long long>(std::ceil(2 * q.rho)) + q.terms + 3;
  return q;
}

// The window of lattice points a tail reads: the tilted sum lies within 10
// sd of its mean, which is near the threshold when theta > 0.
void latticeWindow(const LsLattice& lattice, int m, long long& lower, long long& last) {
  const double centre = (m * lattice.mu - m * lattice.base) / lattice.h;
  lower = static_cast<long long>(std::floor(centre - 0.5 * lattice.window / lattice.h));
  last = std::min(lower + static_cast<long long>(lattice.L) - 1,
                  static_cast<long long>(std::ceil(centre + 0.5 * lattice.window / lattice.h)));
}

// The lattice's masses from `last` down to `lower`, untilted relative to the
// point `reference` (factor exp(-theta h (s - reference)) / L, by steps of
// exp(theta h), exact every 256 steps): the split law's at each point and
// at and above it, the floors' at and above it.
void fillTailSums(const LsLattice& lattice, long long reference, long long lower, long long last, LsTailSums& sums) {
  const std::size_t L = lattice.L;
  const std::size_t n = static_cast<std::size_t>(std::max(0LL, last - lower + 1));
  sums.reference = reference;
  sums.lower = lower;
  sums.last = last;
  sums.split.assign(n, 0.0);
  sums.splitAbove.assign(n + 1, 0.0);
  sums.floorsAbove.assign(n + 1, 0.0);
  const double thetaH = lattice.theta * lattice.h, untiltStep = std::exp(thetaH);
  double e = 0.0;
  for (long long s = last; s >= lower; --s) {
    const std::size_t at = static_cast<std::size_t>(s) & (L - 1), k = static_cast<std::size_t>(s - lower);
    e = (last - s) % 256 == 0 ? std::exp(-thetaH * static_cast<double>(s - reference)) / static_cast<double>(L)
                              : e * untiltStep;
    sums.split[k] = std::max(0.0, lattice.y.im[at]) * e;
    sums.splitAbove[k] = sums.splitAbove[k + 1] + sums.split[k];
    sums.floorsAbove[k] = sums.floorsAbove[k + 1] + std::max(0.0, lattice.y.re[at]) * e;
  }
}

// The lattice's own sums: relative to the window's middle, down to the
// lowest point its sets read (`needed`), and not below where the untilting
// factor would leave the range of a double. The sums at a point do not
// depend on how far down they go.
void fillLatticeTailSums(LsLattice& lattice, int m, long long needed) {
  long long lower = 0, last = 0;
  latticeWindow(lattice, m, lower, last);
  const long long reference = lower + (last - lower) / 2;
  const double thetaH = lattice.theta * lattice.h;
  if (thetaH > 0) lower = std::max(lower, reference - static_cast<long long>(std::floor(600.0 / thetaH)));
  fillTailSums(lattice, reference, std::max(lower, needed), last, lattice.sums);
}

// The lowest lattice point a set's tail reads: a margin below its threshold
// for the split bounds, the threshold itself else, within the window.
long long lowestPointRead(const LsLattice& lattice, int m, double sumLimit) {
  const long long s0 = static_cast<long long>(std::ceil((sumLimit - m * lattice.base) / lattice.h));
  const long long margin = hoeffdingTerms(m).margin;
  const bool splitBounds = !lattice.ceilings && lattice.theta * lattice.h * static_cast<double>(margin) < 600.0;
  long long lower = 0, last = 0;
  latticeWindow(lattice, m, lower, last);
  return std::max(s0 - (splitBounds ? margin : 0), lower);
}

// exp(logScale) * v, without exp(logScale) alone leaving the range of a double.
double scaledBy(double logScale, double v) {
  if (!(v > 0.0)) return 0.0;
  if (logScale > -700.0 && logScale < 700.0) return std::exp(logScale) * v;
  return std::exp(logScale + std::log(v));
}

void buildLsLattice(const LsScoreTable& t, int m, double theta, double mu, double sd, LsLattice& lattice) {
  const double lowest = t.sorted.front(), highest = t.sorted.back();
  sd = std::max(sd, (t.top - lowest) / kCoarseBins);
  const double sumSd = sd * std::sqrt(static_cast<double>(m));
  // Step: the bracket's width is about exp(theta_eff m h); aim at 1e-3, as
  // far as the transform allowed for m allows. The estimate's error grows
  // as (theta m h)^2 / m, so a transform of about 128 m points keeps it near
  // 1e-3 (measured against importance sampling).
  const double thetaEff = std::max(theta, 1.0 / sumSd);
  const double window = 20.0 * sumSd;
  int largest = kSmallestTransform;
  while (largest < kLargestTransform && largest < 128 * m) largest *= 2;
  double h = std::max(1e-3 / (thetaEff * m), window / (largest - 4));
  const double base = t.base;  // scores below 0 come from p-values above 1
  const double span = t.top - base;
  const int K = std::max(16, static_cast<int>(std::floor(span / h)));
  h = span / K;
  int log2L = 6;
  while ((1 << log2L) < window / h + 4) ++log2L;
  const std::size_t L = std::size_t{1} << log2L;

  // Tilt weights relative to the highest score's ceiling, so none overflows
  // and the highest stays 1.
  const int reference = std::min(K, static_cast<int>(std::ceil((highest - base) / h)));
  thread_local LsWork work;
  std::vector<double>& weight = work.weight;
  tiltWeights(theta * h, K, reference, weight);
  Spectrum& z = lattice.y;
  z.assign(L);
  // Floors in the real part. In the imaginary part, for small sets the
  // ceilings (their bracket, exp(theta m h) wide, is the narrower there),
  // else the split lattice: each score's mass shared between its floor and
  // ceiling so that its mean is kept (weights 1 - f and f, f the fractional
  // part), whose bracket below is about exp(5 theta h sqrt(m)) wide.
  const bool ceilings = m < kSplitFrom;
  double floorMass = 0, splitMass = 0, fracMass = 0, offMass = 0;
  auto addGenes = [&](int a, int b, double genes, double onPoint, double fractions) {
    const double wa = weight[static_cast<std::size_t>(a)], wb = weight[static_cast<std::size_t>(b)];
    z.re[static_cast<std::size_t>(a) & (L - 1)] += genes * wa;
    floorMass += genes * wa;
    if (ceilings) {
      const double off = genes - onPoint;
      z.im[static_cast<std::size_t>(a) & (L - 1)] += onPoint * wa;
      z.im[static_cast<std::size_t>(b) & (L - 1)] += off * wb;
      splitMass += onPoint * wa + off * wb;
      fracMass += wa * fractions;
      offMass += off * wa;
    } else {
      z.im[static_cast<std::size_t>(a) & (L - 1)] += (genes - fractions) * wa;
      z.im[static_cast<std::size_t>(b) & (L - 1)] += fractions * wb;
      splitMass += (genes - fractions) * wa + fractions * wb;
    }
  };
  const LatticeBins& bins = binScores(t, base, h, K, work);
  for (std::size_t k = 0; k < bins.floor.size(); ++k)
    addGenes(bins.floor[k], std::min(bins.floor[k] + 1, K), bins.genes[k], bins.onPoint[k], bins.fractions[k]);
  for (double f : bins.atTop) addGenes(K, K, 1.0, f > 0 ? 0.0 : 1.0, f);
  fftForwardToBitReversed(z, log2L);
  // The two real sequences' transforms, F = (Z(k) + conj Z(-k)) / 2 and
  // C = (Z(k) - conj Z(-k)) / 2i, for k <= L/2 (both are Hermitian); their
  // m-th powers go back as F^m + i C^m, whose inverse is floors + i splits.
  // Each sequence normalised to mass 1 here, on its transform (linear).
  const double halfOverFloorMass = 0.5 / floorMass, halfOverSplitMass = 0.5 / splitMass;
  const std::size_t halfPlus = L / 2 + 1;
  work.halves.resize(8 * halfPlus);
  double* fr = work.halves.data();
  double *fi = fr + halfPlus, *cr = fi + halfPlus, *ci = cr + halfPlus, *pfr = ci + halfPlus,
         *pfi = pfr + halfPlus, *pcr = pfi + halfPlus, *pci = pcr + halfPlus;
  // Pair by pair in the transform's bit-reversed order (the pair's member
  // taken for k may be -k: F(-k) is conj F(k), its power the conjugate
  // power, and the two values written the same, to the bit).
  forEachConjugatePair(L, [&](std::size_t bk, std::size_t br, std::size_t k) {
    fr[k] = halfOverFloorMass * (z.re[bk] + z.re[br]);
    fi[k] = halfOverFloorMass * (z.im[bk] - z.im[br]);
    cr[k] = halfOverSplitMass * (z.im[bk] + z.im[br]);
    ci[k] = -halfOverSplitMass * (z.re[bk] - z.re[br]);
  });
  // The powers a block at a time, each block's squarings in the fastest cache.
  constexpr std::size_t kPowerBlock = 512;
  for (std::size_t k = 0; k < halfPlus; k += kPowerBlock) {
    const std::size_t count = std::min(kPowerBlock, halfPlus - k);
    raiseToPower(fr + k, fi + k, count, m, pfr + k, pfi + k);
    raiseToPower(cr + k, ci + k, count, m, pcr + k, pci + k);
  }
  Spectrum& y = z;
  forEachConjugatePair(L, [&](std::size_t bk, std::size_t br, std::size_t k) {
    // Y(k) = F^m(k) + i C^m(k); Y(-k) = conj F^m(k) + i conj C^m(k).
    y.re[bk] = pfr[k] - pci[k];
    y.im[bk] = pfi[k] + pcr[k];
    y.re[br] = pfr[k] + pci[k];
    y.im[br] = -pfi[k] + pcr[k];
  });
  fftInverseFromBitReversed(y, log2L);
  lattice.theta = theta;
  lattice.mu = mu;
  lattice.window = window;
  lattice.h = h;
  lattice.base = base;
  lattice.K = K;
  lattice.log2L = log2L;
  lattice.reference = reference;
  lattice.L = L;
  lattice.ceilings = ceilings;
  lattice.floorMass = floorMass;
  lattice.splitMass = splitMass;
  lattice.fracMass = fracMass;
  lattice.offMass = offMass;
  lattice.chernoffSum = 0;
  if (!ceilings && theta * h * static_cast<double>(hoeffdingTerms(m).margin) >= 600.0)
    for (double x : t.sorted) lattice.chernoffSum += std::exp(theta * (x - highest));
}

// A set's tail from the lattice's sums: a few lookups. A threshold below
// the sums' reach (where its bounds would read beyond them, or untilting
// relative to the middle would leave the range of a double) gets sums of
// its own, relative to its threshold.
LsTail readLsTail(const LsScoreTable& t, int m, double sumLimit, const LsLattice& lattice) {
  const double N = t.nspot;
  const double h = lattice.h, thetaH = lattice.theta * h;
  // Lattice indices from `base`; the threshold in those steps.
  const double s0Real = (sumLimit - m * lattice.base) / h;
  const long long s0 = static_cast<long long>(std::ceil(s0Real));
  const HoeffdingTerms q = hoeffdingTerms(m);
  auto hoeffding = [&](double steps) { return std::exp(-2.0 * steps * steps / m); };
  const bool splitBounds = !lattice.ceilings && thetaH * static_cast<double>(q.margin) < 600.0;
  long long lower = 0, last = 0;
  latticeWindow(lattice, m, lower, last);
  const long long first = lowestPointRead(lattice, m, sumLimit);
  const LsTailSums* sums = &lattice.sums;
  if (first < sums->lower || thetaH * static_cast<double>(s0 - sums->reference) > 600.0) {
    thread_local LsTailSums own;
    fillTailSums(lattice, s0, first, last, own);
    sums = &own;
  }
  auto at = [&](const std::vector<double>& v, long long s) {
    return s > last ? 0.0 : v[static_cast<std::size_t>(s - sums->lower)];
  };
  // M = (mass / N) exp(theta h reference); the factor M^m exp(-theta h sums' reference).
  const double shift = thetaH * (static_cast<double>(m) * lattice.reference - static_cast<double>(sums->reference));
  const double logSplitScale = m * std::log(lattice.splitMass / N) + shift;
  // P(S' >= x), x in lattice steps.
  auto splitTail = [&](double x) {
    const long long s = std::max(first, static_cast<long long>(std::ceil(x)));
    return std::min(1.0, scaledBy(logSplitScale, at(sums->splitAbove, s)));
  };
  double low = std::min(1.0, scaledBy(m * std::log(lattice.floorMass / N) + shift, at(sums->floorsAbove, std::max(s0, first))));
  double high = 1.0;
  if (lattice.ceilings) {
    // The ceilings' law is the split one here: P(hB >= t) the upper bound;
    // the estimate moves from the lower bound by the tilted mean rounding,
    // p = low (high / low)^lambda, lambda the tilted mean fractional part
    // over the tilted share of scores off the lattice.
    high = std::max(low, splitTail(static_cast<double>(s0)));
    double p = low;
    if (low > 0.0 && high > low && lattice.offMass > 0.0)
      p = low * std::pow(high / low, std::clamp(lattice.fracMass / lattice.offMass, 0.0, 1.0));
    return LsTail{p, low, high};
  }
  if (splitBounds) {
    const double w0 = hoeffding(q.rho);
    auto upper = [&](double x) { return std::min(1.0, splitTail(x - q.rho) / (1 - w0)); };
    high = upper(s0Real);
    double correction = 2 * hoeffding(q.rho + q.terms);
    for (int k = 0; k < q.terms; ++k) correction += hoeffding(q.rho + k) * upper(s0Real - (k + 1));
    low = std::max(low, splitTail(s0Real + q.rho) - correction);
  } else {
    // Far out (a large tilt): the Chernoff bound M(theta)^m exp(-theta t).
    high = std::min(1.0, std::exp(m * (std::log(lattice.chernoffSum / N) + lattice.theta * t.sorted.back()) -
                                  lattice.theta * sumLimit));
  }
  high = std::max(high, low);
  // The estimate: the split law with each lattice mass spread over its hat
  // (the share of the hat above the threshold): whole from s0 + 1 on.
  auto hat = [](double u) { return u >= 1 ? 1.0 : u >= 0 ? 1 - 0.5 * (1 - u) * (1 - u) : u > -1 ? 0.5 * (1 + u) * (1 + u) : 0.0; };
  double estimate = at(sums->splitAbove, std::max(s0 + 1, first));
  for (long long s = std::max(s0 - 1, first); s <= std::min(s0, last); ++s)
    estimate += at(sums->split, s) * hat(static_cast<double>(s) - s0Real);
  return LsTail{std::clamp(scaledBy(logSplitScale, estimate), low, high), low, high};
}

// The tilt a set's LS tail is read at. Its own saddlepoint would give every
// set a lattice of its own; instead the tilts of one size lie on rungs
// theta = rung * spacing / 2^level, and a set takes the coarsest level whose
// nearest rung puts its threshold within kRungReach standard deviations of
// the tilted sum's mean. There the transform's rounding, relative to the
// largest value, still costs no more than exp(kRungReach^2 / 2) of relative
// precision; the bounds hold at any tilt. Sets of one size on one rung share
// one lattice. A set no rung serves keeps its own saddlepoint (level -1).
constexpr double kRungSpacing = 2.0;  // in standard deviations of the untilted sum
constexpr double kRungReach = 1.5;
constexpr int kFinestRungLevel = 6;

struct LsTilt {
  int level = 0;  // -1: the set's own saddlepoint
  long long rung = 0;
  double theta = 0, mu = 0, sd = 0;
};

bool sameLattice(const LsTilt& a, const LsTilt& b) {
  return a.level >= 0 && a.level == b.level && a.rung == b.rung;
}

// Thresholds beyond the lattice's reach: every drawn gene with a score
// reaches, or only draws of the top score can. False when a lattice is needed.
bool lsTailWithoutLattice(const LsScoreTable& t, int m, double observed, double& sumLimit, LsTail& tail) {
  tail = LsTail{0.0, 0.0, 0.0};
  if (std::isnan(observed) || t.sorted.empty() || m <= 0) return true;
  const double N = t.nspot, G = static_cast<double>(t.sorted.size());
  sumLimit = m * observed - kTieTolerance * std::fabs(m * observed);
  const double lowest = t.sorted.front(), highest = t.sorted.back();
  auto everyDraw = [&](double genes) {
    const double p = std::exp(m * std::log(genes / N));
    return LsTail{p, p, p};
  };
  if (sumLimit <= m * lowest) {
    tail = everyDraw(G);
    return true;
  }
  if (sumLimit > m * highest) return true;
  // Above (m - 1) x top + the second score only draws all at the top reach.
  const auto firstTop = std::lower_bound(t.sorted.begin(), t.sorted.end(), highest);
  if (firstTop != t.sorted.begin() && sumLimit > (m - 1) * highest + *(firstTop - 1)) {
    tail = everyDraw(static_cast<double>(t.sorted.end() - firstTop));
    return true;
  }
  return false;
}

LsTilt chooseLsTilt(const LsScoreTable& t, int m, double sumLimit) {
  const CoarseHistogram coarse{t.coarseCount, t.coarseMean};
  const double target = sumLimit / m;
  LsTilt own;
  own.level = -1;
  own.theta = saddlepoint(t, coarse, target, own.mu, own.sd);
  double mu0 = 0, var0 = 0;
  tiltedMoments(t, coarse.count, coarse.mean, 0.0, mu0, var0);
  const double rootM = std::sqrt(static_cast<double>(m));
  const double sd0 = std::max(std::sqrt(var0), (t.top - t.sorted.front()) / kCoarseBins);
  const double spacing = kRungSpacing / (rootM * sd0);
  for (int level = 0; level <= kFinestRungLevel; ++level) {
    const double step = std::ldexp(spacing, -level);
    LsTilt tilt;
    tilt.level = level;
    tilt.rung = std::llround(own.theta / step);
    // The same rung named at its coarsest level, so that levels share it.
    while (tilt.level > 0 && tilt.rung % 2 == 0) {
      tilt.rung /= 2;
      --tilt.level;
    }
    if (tilt.rung == 0) tilt.level = 0;
    tilt.theta = static_cast<double>(tilt.rung) * std::ldexp(spacing, -tilt.level);
    double var = 0;
    tiltedMoments(t, coarse.count, coarse.mean, tilt.theta, tilt.mu, var);
    tilt.sd = std::sqrt(var);
    const double sumSd = std::max(tilt.sd, (t.top - t.sorted.front()) / kCoarseBins) * rootM;
    if (std::fabs(m * (target - tilt.mu)) <= kRungReach * sumSd) return tilt;
  }
  return own;
}

LsTail lsTailAt(const LsScoreTable& t, int m, double sumLimit, const LsTilt& tilt, LsLattice& lattice) {
  buildLsLattice(t, m, tilt.theta, tilt.mu, tilt.sd, lattice);
  fillLatticeTailSums(lattice, m, lowestPointRead(lattice, m, sumLimit));
  return readLsTail(t, m, sumLimit, lattice);
}

}  // namespace

LsTail exactLsTail(const LsScoreTable& t, int m, double observed) {
  double sumLimit = 0;
  LsTail tail;
  if (lsTailWithoutLattice(t, m, observed, sumLimit, tail)) return tail;
  thread_local LsLattice lattice;
  return lsTailAt(t, m, sumLimit, chooseLsTilt(t, m, sumLimit), lattice);
}

namespace {

// What the first pass over the sets finds: the statistics, the KS tail, and
// the LS threshold with its tilt (or the tail itself when no lattice is needed).
struct SetTilts {
  std::vector<double> sumLimit;
  std::vector<LsTilt> tilt;
  std::vector<char> needsLattice;
};

// Sets in groups that share a lattice: by size (largest first, so that no
// thread is left with a big one at the end), then level and rung; a set on
// its own saddlepoint is a group of its own. Returns each group's first
// position in `order`, and its end.
void groupByLattice(const ExactNullInput& in, const SetTilts& s, std::vector<std::size_t>& order,
                    std::vector<std::size_t>& groupStart) {
  order.clear();
  for (std::size_t i = 0; i < static_cast<std::size_t>(in.setCount); ++i)
    if (s.needsLattice[i]) order.push_back(i);
  std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
    if (in.setSizes[a] != in.setSizes[b]) return in.setSizes[a] > in.setSizes[b];
    const LsTilt &x = s.tilt[a], &y = s.tilt[b];
    if (x.level != y.level) return x.level > y.level;  // own saddlepoints (-1) last
    return x.rung < y.rung;
  });
  groupStart.clear();
  for (std::size_t k = 0; k < order.size(); ++k) {
    const std::size_t i = order[k];
    if (k == 0 || in.setSizes[i] != in.setSizes[order[k - 1]] || !sameLattice(s.tilt[i], s.tilt[order[k - 1]]))
      groupStart.push_back(k);
  }
  groupStart.push_back(order.size());
}

}  // namespace

void computeExactNull(const ExactNullInput& in, int threadCount, ExactNullResults& r) {
  const std::size_t N = static_cast<std::size_t>(std::max(in.setCount, 0));
  r.pLS.assign(N, 1.0);
  r.pLSLow.assign(N, 1.0);
  r.pLSHigh.assign(N, 1.0);
  r.pKS.assign(N, 1.0);
  GeneOrder order;
  orderGenes(in.nspot, in.pValue, order);
  LsScoreTable scores;
  buildLsScoreTable(order, scores);
  int largest = 0;
  for (std::size_t i = 0; i < N; ++i) largest = std::max(largest, in.setSizes[i]);
  std::vector<std::vector<double>> work(static_cast<std::size_t>(std::max(threadCount, 1)),
                                        std::vector<double>(static_cast<std::size_t>(largest)));
  std::vector<std::size_t> byWork(N);
  for (std::size_t i = 0; i < N; ++i) byWork[i] = i;
  std::stable_sort(byWork.begin(), byWork.end(),
                   [&](std::size_t a, std::size_t b) { return in.setSizes[a] > in.setSizes[b]; });
  // Each set's KS tail, its LS statistic and the tilt its LS tail is read at.
  SetTilts tilts;
  tilts.sumLimit.assign(N, 0.0);
  tilts.tilt.assign(N, LsTilt{});
  tilts.needsLattice.assign(N, 0);
  parallelUnits(static_cast<std::int64_t>(N), threadCount, [&](std::int64_t u, int w) {
    const std::size_t i = byWork[static_cast<std::size_t>(u)];
    const int m = in.setSizes[i];
    if (m <= 0) return;
    const int* set = in.members + in.setOffsets[i];
    const double ls = lsStatistic(order.scores.data(), set, m);
    const double ks = ksStatistic(in.pValue, set, m, work[static_cast<std::size_t>(w)].data());
    r.pKS[i] = exactKsTail(order, m, ks);
    LsTail tail;
    if (lsTailWithoutLattice(scores, m, ls, tilts.sumLimit[i], tail)) {
      r.pLS[i] = tail.p;
      r.pLSLow[i] = tail.low;
      r.pLSHigh[i] = tail.high;
      return;
    }
    tilts.needsLattice[i] = 1;
    tilts.tilt[i] = chooseLsTilt(scores, m, tilts.sumLimit[i]);
  });
  // One lattice per group, each set's tail read from it.
  std::vector<std::size_t> grouped, groupStart;
  groupByLattice(in, tilts, grouped, groupStart);
  const std::int64_t groups = static_cast<std::int64_t>(groupStart.size()) - 1;
  parallelUnits(groups, threadCount, [&](std::int64_t g, int) {
    thread_local LsLattice lattice;
    const std::size_t from = groupStart[static_cast<std::size_t>(g)], to = groupStart[static_cast<std::size_t>(g) + 1];
    const std::size_t first = grouped[from];
    const int m = in.setSizes[first];
    const LsTilt& tilt = tilts.tilt[first];
    buildLsLattice(scores, m, tilt.theta, tilt.mu, tilt.sd, lattice);
    long long needed = std::numeric_limits<long long>::max();
    for (std::size_t k = from; k < to; ++k)
      needed = std::min(needed, lowestPointRead(lattice, m, tilts.sumLimit[grouped[k]]));
    fillLatticeTailSums(lattice, m, needed);
    for (std::size_t k = from; k < to; ++k) {
      const std::size_t i = grouped[k];
      const LsTail tail = readLsTail(scores, m, tilts.sumLimit[i], lattice);
      r.pLS[i] = tail.p;
      r.pLSLow[i] = tail.low;
      r.pLSHigh[i] = tail.high;
    }
  });
}
