// The exact null tails against computations of their own: every draw of
// tiny studies enumerated, a plain long-double recursion without truncation
// deep in the KS tail, the direct mode's counts with many draws, and
// importance sampling at the saddlepoint tilt deep in the LS tail.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>
#include <vector>

#include "core/parallel_loops.h"
#include "genesets/exact_null.h"
#include "genesets/gene_set_scoring.h"
#include "genesets/gene_set_statistics.h"
#include "genesets/null_sampler.h"

namespace {

// Floors p at 1e-8 before the log, so scores run from 0 at p = 1 up to about 18.42; p = 0 and p =
// 1e-12 both get 18.42 instead of infinity or a larger score.
double scoreOf(double p) { return -std::log(p < 1e-8 ? 1e-8 : p); }

// Takes the p-values by value because it sorts them. D starts at 0, so a set whose sorted p-values
// all lie above j/m gives 0 and not a negative number. For {0.5, 0.1} the sorted steps are 0.5 -
// 0.1 = 0.4 and 1 - 0.5 = 0.5, so D = 0.5.
double ksOf(std::vector<double> p) {
  std::sort(p.begin(), p.end());
  const int m = static_cast<int>(p.size());
  double D = 0;
  for (int j = 1; j <= m; ++j) D = std::max(D, static_cast<double>(j) / m - p[static_cast<std::size_t>(j) - 1]);
  return D;
}

// Compares sums rather than means, with a relative slack of 1e-12: dividing a sum by m,
// multiplying back and adding scores in another order can each move the last bits, and a draw
// equal to the observed value must still count. At observed 0 the slack is 0 too.
bool lsReaches(double sum, int m, double observed) {
  return sum >= m * observed - 1e-12 * std::fabs(m * observed);
}

// Each vector is sorted on its own at the end of enumerateDraws, so the same index in ks and lsSum
// does not mean the same draw.
struct Enumerated {
  std::vector<double> ks, lsSum;  // one per draw, all N^m draws
};

// Draws are ordered and with replacement, so each of the N^m index tuples is equally likely and a
// tail is a plain share of the entries. Twelve genes and m = 6 already give 2,985,984 draws, which
// bounds the sizes this can be used for.
Enumerated enumerateDraws(const std::vector<double>& p, int m) {
  const int N = static_cast<int>(p.size());
  Enumerated e;
  std::vector<int> at(static_cast<std::size_t>(m), 0);
  std::vector<double> drawn(static_cast<std::size_t>(m));
  for (;;) {
    double sum = 0;
    for (int k = 0; k < m; ++k) {
      drawn[static_cast<std::size_t>(k)] = p[static_cast<std::size_t>(at[static_cast<std::size_t>(k)])];
      sum += scoreOf(drawn[static_cast<std::size_t>(k)]);
    }
    e.ks.push_back(ksOf(drawn));
    e.lsSum.push_back(sum);
    // The index tuple counts like an odometer: the first digit goes up, and a digit that reaches N
    // falls to 0 and carries to the next. With N = 12, {11, 3} becomes {0, 4}. Only when every
    // digit wraps does k reach m, which ends the enumeration.
    int k = 0;
    while (k < m && ++at[static_cast<std::size_t>(k)] == N) at[static_cast<std::size_t>(k++)] = 0;
    if (k == m) break;
  }
  // Sorted order is needed by lower_bound in the KS comparison and by unique in observedFrom.
  std::sort(e.ks.begin(), e.ks.end());
  std::sort(e.lsSum.begin(), e.lsSum.end());
  return e;
}

struct TinyStudy {
  const char* name;
  std::vector<double> p;
};

// The repeated values test whether tied draws are counted together. In "strong", 1e-12 and 3e-9
// both lie under the score floor, so LS cannot tell them apart while KS still can.
std::vector<TinyStudy> tinyStudies() {
  return {
      {"spread", {0.003, 0.91, 0.27, 0.5, 0.061, 0.74, 0.0004, 0.33, 0.18, 0.96, 0.012, 0.45}},
      {"ties, zeros and ones", {0.0, 0.0, 0.25, 0.25, 0.25, 0.5, 0.5, 1.0, 1.0, 1.0, 0.125, 0.75}},
      {"strong", {1e-12, 3e-9, 2e-7, 1e-5, 1e-4, 0.002, 0.03, 0.2, 0.4, 0.6, 0.8, 1.0}},
  };
}

// Observed values across the null's range: distinct null values from the
// top (the rarest) down, and doubles just beside some of them.
std::vector<double> observedFrom(const std::vector<double>& sortedNull) {
  std::vector<double> v;
  std::vector<double> distinct = sortedNull;
  distinct.erase(std::unique(distinct.begin(), distinct.end()), distinct.end());
  // Steps grow with the distance from the top: k runs 1, 2, 3, 5, 7, 10, 14 and so on, so the rare
  // end is covered densely and the bulk thinly.
  for (std::size_t k = 1; k <= distinct.size(); k += 1 + k / 3) v.push_back(distinct[distinct.size() - k]);
  // Just below the largest value the same draws still reach it, so the KS tail must not change;
  // just above a middle value the draws equal to that value must drop out of the KS tail.
  v.push_back(std::nextafter(distinct.back(), 0.0));
  v.push_back(std::nextafter(distinct[distinct.size() / 2], 2.0));
  return v;
}

// The enumeration serves as the truth for both statistics: KS must match its share to 1e-9
// relative, while for LS the returned bracket must contain the share.
TEST(ExactNull, KsAndLsAgainstEveryDrawOfTinyStudies) {
  for (const TinyStudy& study : tinyStudies()) {
    const int N = static_cast<int>(study.p.size());
    GeneOrder order;
    orderGenes(N, study.p.data(), order);
    LsScoreTable scores;
    buildLsScoreTable(order, scores);
    for (int m : {1, 2, 5, 6}) {
      SCOPED_TRACE(std::string(study.name) + ", m = " + std::to_string(m));
      const Enumerated e = enumerateDraws(study.p, m);
      const double total = static_cast<double>(e.ks.size());
      for (double D : observedFrom(e.ks)) {
        // lower_bound finds the first draw equal to or above D, so draws that tie with the
        // observed value count as reaching it.
        const double brute =
            static_cast<double>(e.ks.end() - std::lower_bound(e.ks.begin(), e.ks.end(), D)) / total;
        const double exact = exactKsTail(order, m, D);
        // An impossible value must give exactly 0; the relative comparison below would divide by
        // zero.
        if (brute == 0) EXPECT_EQ(exact, 0.0) << "D = " << D;
        else EXPECT_NEAR(exact / brute, 1.0, 1e-9) << "D = " << D << ", brute force " << brute;
      }
      std::vector<double> means;
      // exactLsTail takes the mean score, not the sum, hence the division by m; the rounding it
      // brings is absorbed by the slack in lsReaches.
      for (double s : observedFrom(e.lsSum)) means.push_back(s / m);
      for (double ls : means) {
        double reached = 0;
        // Counts draw by draw instead of with lower_bound, so that the slack of lsReaches applies
        // to each sum.
        for (double s : e.lsSum) reached += lsReaches(s, m, ls) ? 1 : 0;
        const double brute = reached / total;
        const LsTail tail = exactLsTail(scores, m, ls);
        // The factors 1 + 1e-9 and 1 - 1e-9 forgive rounding only. The point value p must lie
        // inside its own bracket without any allowance.
        EXPECT_LE(tail.low, brute * (1 + 1e-9)) << "LS = " << ls;
        EXPECT_GE(tail.high, brute * (1 - 1e-9)) << "LS = " << ls;
        EXPECT_LE(tail.low, tail.p);
        EXPECT_LE(tail.p, tail.high);
      }
    }
  }
}

// Larger sets of a few genes, where every multiset of draws can be listed
// with its multinomial probability: the LS bracket of the sizes whose bounds
// come from the split lattice holds the exact tail.
TEST(ExactNull, LsBracketOfLargerSetsAgainstEveryMultiset) {
  // Five genes keep the list short: m = 70 has C(74, 4) = 1,150,626 count vectors, where the
  // ordered draws would number 5^70.
  const std::vector<double> p{0.004, 0.03, 0.2, 0.55, 0.9};
  GeneOrder order;
  orderGenes(5, p.data(), order);
  LsScoreTable table;
  buildLsScoreTable(order, table);
  for (int m : {25, 40, 70}) {
    SCOPED_TRACE("m = " + std::to_string(m));
    // Every count vector (n1..n5) summing to m: its sum of scores and probability.
    std::vector<std::pair<double, long double>> sums;
    // The part of the log probability shared by all count vectors, log(m!) - m log 5. The inner
    // loop subtracts log(n!) for each gene's count, and working in logs keeps the factorials from
    // overflowing.
    const long double logM = std::lgamma(m + 1.0L) - m * std::log(5.0L);
    for (int a = 0; a <= m; ++a)
      for (int b = 0; a + b <= m; ++b)
        for (int c = 0; a + b + c <= m; ++c)
          for (int d = 0; a + b + c + d <= m; ++d) {
            // The fifth count is what remains of m; the loop bounds keep it at 0 or more.
            const int e = m - a - b - c - d;
            const int n[5] = {a, b, c, d, e};
            long double logP = logM;
            double sum = 0;
            for (int g = 0; g < 5; ++g) {
              logP -= std::lgamma(n[g] + 1.0L);
              sum += n[g] * scoreOf(p[static_cast<std::size_t>(g)]);
            }
            sums.push_back({sum, std::exp(logP)});
          }
    std::sort(sums.begin(), sums.end());
    for (double q : {0.5, 0.9, 0.99, 0.9999, 0.999999}) {
      // q picks a position among the count vectors, not a probability. For m = 25 the last q picks
      // index 23749 of 0 to 23750, so only 25 draws of the gene at 0.004 reach it, with
      // probability 5^-25. The added 1e-9 moves the value past the picked sum, so rounding does
      // not decide whether that sum counts.
      const double ls = sums[static_cast<std::size_t>(q * (sums.size() - 1))].first / m + 1e-9;
      long double tail = 0;
      for (const auto& [sum, prob] : sums) tail += lsReaches(sum, m, ls) ? prob : 0.0L;
      const LsTail got = exactLsTail(table, m, ls);
      EXPECT_LE(got.low, static_cast<double>(tail) * (1 + 1e-9)) << "LS = " << ls;
      EXPECT_GE(got.high, static_cast<double>(tail) * (1 - 1e-9)) << "LS = " << ls;
    }
  }
}

// The KS tail by the plain recursion in long double: every binomial term
// from lgamma, no truncation, no shortcut.
long double plainKsTail(const std::vector<double>& p, int m, double D) {
  std::vector<double> sorted = p;
  std::sort(sorted.begin(), sorted.end());
  const long double N = static_cast<long double>(p.size());
  // w[c] is the probability that c draws lie among the genes admitted so far and KS has not
  // reached D; lf holds log(k!).
  std::vector<long double> w(static_cast<std::size_t>(m) + 1, 0.0L), next(w.size()), lf(w.size());
  for (int k = 1; k <= m; ++k) lf[static_cast<std::size_t>(k)] = std::lgamma(k + 1.0L);
  w[0] = 1.0L;
  long double crossed = 0.0L, below = 0.0L;
  int limit = 0;  // states 0..limit - 1 alive; limit 0 means only c = 0
  for (int j = 1; j <= m; ++j) {
    // R counts the genes whose p-value would give a step of at least D if it were the j-th
    // smallest. The double expression is the one ksOf uses, so a p-value exactly on the boundary
    // falls on the same side in both.
    long double R = 0;
    for (double v : sorted) R += static_cast<double>(j) / m - v >= D ? 1 : 0;
    // With no new genes the counts stay as they are, and every live count is already below j, so
    // nothing can cross at this level.
    if (R == below) continue;
    // The m - c draws not yet placed are uniform over the N - below genes not yet admitted; delta
    // is the chance that one of them is among the newly admitted.
    const long double delta = (R - below) / (N - below);
    std::fill(next.begin(), next.end(), 0.0L);
    for (int c = 0; c <= std::max(limit - 1, 0); ++c) {
      if (w[static_cast<std::size_t>(c)] == 0) continue;
      const int n = m - c;
      for (int k = 0; k <= n; ++k) {
        long double term;
        // When all remaining genes are admitted, every remaining draw lands there. The general
        // formula would take log1p(-1), which is minus infinity, and multiply it by 0 at k = n.
        if (delta >= 1) term = k == n ? 1.0L : 0.0L;
        else
          term = std::exp(lf[static_cast<std::size_t>(n)] - lf[static_cast<std::size_t>(k)] -
                          lf[static_cast<std::size_t>(n - k)] + k * std::log(delta) + (n - k) * std::log1p(-delta));
        term *= w[static_cast<std::size_t>(c)];
        // At least j draws among the admitted genes means the j-th smallest p-value gives a step
        // of at least D. That mass leaves the recursion at its first crossing, so no draw is
        // counted twice.
        if (c + k >= j) crossed += term;
        else next[static_cast<std::size_t>(c + k)] += term;
      }
    }
    w.swap(next);
    // Everything that survived level j has a count of at most j - 1.
    limit = j;
    below = R;
  }
  return crossed;
}

// Strong sets of 20 to 240 genes: tails from 1e-3 down to below 1e-300.
TEST(ExactNull, KsDeepInTheTailAgainstThePlainRecursion) {
  std::mt19937 gen(11);
  std::uniform_real_distribution<double> u(0, 1);
  std::vector<double> p(3000);
  for (double& v : p) v = u(gen);
  // The exponent runs from -3 to -9, so these 150 genes have p-values between 1e-9 and 1e-3.
  for (std::size_t i = 0; i < 150; ++i) p[i] = std::pow(10.0, -3 - 6 * u(gen));  // strong genes
  GeneOrder order;
  orderGenes(static_cast<int>(p.size()), p.data(), order);
  double deepest = 1;
  for (int m : {20, 45, 80, 160, 240})
    for (double D : {0.35, 0.6, 0.8, 0.99}) {
      const long double plain = plainKsTail(p, m, D);
      // Below about 2.2e-308 a double loses digits, so a relative tolerance of 1e-9 means little
      // there; such cases are left out before the cast to double.
      if (plain == 0 || plain < 1e-305L) continue;
      double dropped = 0;
      const double exact = exactKsTail(order, m, D, &dropped);
      EXPECT_NEAR(static_cast<double>(exact / plain), 1.0, 1e-9) << "m = " << m << ", D = " << D;
      // The amount reported through the last argument must stay far inside the 1e-9 allowed for
      // the comparison with the plain recursion.
      EXPECT_LE(dropped, 1e-12 * exact);
      deepest = std::min(deepest, exact);
    }
  // Guards the test itself: the skip above could otherwise leave only shallow tails and still
  // pass.
  EXPECT_LT(deepest, 1e-250) << "the cases no longer reach deep into the tail";
}

// Set i owns members[offsets[i]] up to but not including members[offsets[i + 1]]; the leading 0
// gives offsets one entry more than sizes. Members are gene numbers counted from 1.
struct ModerateStudy {
  std::vector<double> p;
  std::vector<int> sizes, members;
  std::vector<std::size_t> offsets{0};
};

// 2000 genes, a fifth of them shifted towards small p-values; sets of 3 to
// 300 genes drawn from the whole list, from the shifted genes, or mixed.
ModerateStudy moderateStudy() {
  ModerateStudy s;
  std::mt19937 gen(5);
  std::uniform_real_distribution<double> u(0, 1);
  // Cubing a uniform number pulls it towards 0, for example 0.5 to 0.125, which gives the first
  // 400 genes their small p-values.
  for (int g = 0; g < 2000; ++g) s.p.push_back(g < 400 ? std::pow(u(gen), 3.0) : u(gen));
  for (int m : {3, 10, 40, 150, 300})
    for (int kind = 0; kind < 3; ++kind) {
      s.sizes.push_back(m);
      for (int k = 0; k < m; ++k) {
        // Kind 0 draws from the whole list, kind 1 from the shifted genes, and kind 2 takes every
        // fourth member from the shifted genes.
        const bool shifted = kind == 1 || (kind == 2 && k % 4 == 0);
        // The 1 is added because members count from 1. Draws are with replacement, so a set can
        // hold the same gene twice.
        s.members.push_back(1 + static_cast<int>(gen() % (shifted ? 400 : 2000)));
      }
      s.offsets.push_back(s.members.size());
    }
  return s;
}

// Sets of one size whose LS is at or below the mean score share one lattice
// in computeExactNull: their tails are those each set gets on its own, to
// the bit, on one thread and on several, whichever set built the lattice.
TEST(ExactNull, SetsOfOneSizeShareTheUntiltedLatticeWithoutChangingABit) {
  ModerateStudy s;
  std::mt19937 gen(9);
  std::uniform_real_distribution<double> u(0, 1);
  for (int g = 0; g < 3000; ++g) s.p.push_back(g < 300 ? std::pow(u(gen), 4.0) : u(gen));
  for (int set = 0; set < 60; ++set) {
    // Twenty sets of each size, so that there are several sets of one size to share work between.
    const int m = set % 3 == 0 ? 8 : set % 3 == 1 ? 30 : 120;
    s.sizes.push_back(m);
    for (int k = 0; k < m; ++k) s.members.push_back(1 + static_cast<int>(gen() % (set % 4 == 0 ? 300 : 3000)));
    s.offsets.push_back(s.members.size());
  }
  const int G = static_cast<int>(s.p.size());
  ExactNullInput in{G, s.p.data(), static_cast<int>(s.sizes.size()), s.sizes.data(), s.offsets.data(),
                    s.members.data()};
  GeneOrder order;
  orderGenes(G, s.p.data(), order);
  LsScoreTable table;
  buildLsScoreTable(order, table);
  int untilted = 0;
  for (int threads : {1, 4}) {
    ExactNullResults shared;
    computeExactNull(in, threads, shared);
    for (std::size_t i = 0; i < s.sizes.size(); ++i) {
      const double ls = lsStatistic(order.scores.data(), s.members.data() + s.offsets[i], s.sizes[i]);
      // Computed for this set alone, so it cannot depend on which other sets were scored or in
      // what order.
      const LsTail alone = exactLsTail(table, s.sizes[i], ls);
      EXPECT_EQ(shared.pLS[i], alone.p) << "set " << i;
      EXPECT_EQ(shared.pLSLow[i], alone.low) << "set " << i;
      EXPECT_EQ(shared.pLSHigh[i], alone.high) << "set " << i;
      // Counted in the one-thread pass only, so no set counts twice. A tail above 0.5 serves as
      // the sign of an LS at or below the mean score.
      untilted += threads == 1 && alone.p > 0.5 ? 1 : 0;
    }
  }
  EXPECT_GT(untilted, 10) << "too few sets without a tilt to share a lattice";
}

TEST(ExactNull, AgainstTheDirectModesCountsWithManyDraws) {
  const ModerateStudy s = moderateStudy();
  const int G = static_cast<int>(s.p.size()), draws = 400000;
  ExactNullInput in{G, s.p.data(), static_cast<int>(s.sizes.size()), s.sizes.data(), s.offsets.data(),
                    s.members.data()};
  ExactNullResults exact;
  computeExactNull(in, hardwareThreadCount(), exact);
  std::vector<double> ls, ks;
  // work is the scratch space of ksStatistic and must hold the largest set, 300 genes.
  std::vector<double> scores(s.p.size()), work(300);
  computeLsScores(s.p.data(), G, scores.data());
  for (std::size_t i = 0; i < s.sizes.size(); ++i) {
    ls.push_back(lsStatistic(scores.data(), s.members.data() + s.offsets[i], s.sizes[i]));
    ks.push_back(ksStatistic(s.p.data(), s.members.data() + s.offsets[i], s.sizes[i], work.data()));
  }
  RandomStream stream{20261220};
  std::vector<std::int64_t> lsCount, ksCount;
  GeneSetSamplingOptions options;
  options.threadCount = hardwareThreadCount();
  countNullExceedances({G, s.p.data(), draws}, s.sizes, ls, ks, stream, lsCount, ksCount, nullptr, options);
  int compared = 0;
  for (std::size_t i = 0; i < s.sizes.size(); ++i) {
    SCOPED_TRACE("set " + std::to_string(i) + " of " + std::to_string(s.sizes[i]) + " genes");
    auto within = [&](double low, double high, std::int64_t count) {
      const double f = static_cast<double>(count) / draws;
      // With a count of 0 or all draws, f(1 - f) is 0 and would allow no error at all. The floor
      // makes se 1/draws = 2.5e-6, so a count of 0 still agrees with a tail up to 1.25e-5.
      const double se = std::sqrt(std::max(f * (1 - f), 1.0 / draws) / draws);
      EXPECT_GE(f + 5 * se, low);
      EXPECT_LE(f - 5 * se, high);
      // Only fractions away from 0 and 1 say much about accuracy, so only those count towards the
      // minimum of 12 out of 30 comparisons.
      compared += f > 1e-3 && f < 0.999;
    };
    // The KS tail is a single number, passed as both ends; LS has a real bracket.
    within(exact.pKS[i], exact.pKS[i], ksCount[i]);
    within(exact.pLSLow[i], exact.pLSHigh[i], lsCount[i]);
  }
  EXPECT_GE(compared, 12) << "too few moderate p-values to compare";
}

// Importance sampling at the saddlepoint tilt: genes drawn with weights
// exp(theta x), each draw weighted by M(theta)^m exp(-theta S); unbiased.
struct Sampled {
  double p, se;
};

// Deep tails cannot be sampled directly, so genes are drawn with the tilt that makes the mean
// score match the target and each hit is weighted back. The observed mean must lie below the
// largest score, or the search for the tilt has no finite answer.
Sampled importanceSample(const std::vector<double>& x, int m, double observed, int samples, std::uint64_t seed) {
  // The same slack as in lsReaches, so both judge a draw at the boundary alike.
  const double target = m * observed - 1e-12 * std::fabs(m * observed);
  const double top = *std::max_element(x.begin(), x.end());
  auto moments = [&](double theta, double& logM, double& mean, double& var) {
    double z = 0, s1 = 0, s2 = 0;
    for (double v : x) {
      // Subtracting the largest score keeps every exponent at or below 0, so a large theta cannot
      // overflow; logM adds theta * top back.
      const double e = std::exp(theta * (v - top));
      z += e;
      s1 += e * v;
      s2 += e * v * v;
    }
    logM = std::log(z / x.size()) + theta * top;
    mean = s1 / z;
    var = s2 / z - mean * mean;
  };
  // The tilt by bisection: the tilted mean grows with theta.
  double lo = 0, hi = 1, logM, mean, var;
  // Doubles hi until its tilted mean reaches the target, which gives the bisection an interval
  // that holds the answer.
  for (moments(hi, logM, mean, var); mean < target / m; moments(hi, logM, mean, var)) hi *= 2;
  for (int it = 0; it < 200; ++it) {
    moments(0.5 * (lo + hi), logM, mean, var);
    (mean < target / m ? lo : hi) = 0.5 * (lo + hi);
  }
  const double theta = hi;
  moments(theta, logM, mean, var);
  std::vector<double> cumulative(x.size());
  double c = 0;
  // The weights stay unnormalised; the uniform numbers below therefore run up to their total c and
  // not to 1.
  for (std::size_t g = 0; g < x.size(); ++g) cumulative[g] = c += std::exp(theta * (x[g] - top));
  std::mt19937_64 gen(seed);
  std::uniform_real_distribution<double> u(0, c);
  double sum = 0, sumSq = 0;
  for (int n = 0; n < samples; ++n) {
    double S = 0;
    for (int k = 0; k < m; ++k)
      S += x[static_cast<std::size_t>(std::upper_bound(cumulative.begin(), cumulative.end(), u(gen)) - cumulative.begin())];
    // Weight relative to exp(m logM - theta target), kept apart to stay finite.
    const double w = S >= target ? std::exp(-theta * (S - target)) : 0.0;
    sum += w;
    sumSq += w * w;
  }
  // Puts back the factor kept out of the weights: scale * exp(-theta (S - target)) equals
  // M(theta)^m exp(-theta S).
  const double scale = std::exp(m * logM - theta * target);
  const double meanW = sum / samples;
  return {scale * meanW, scale * std::sqrt(std::max(0.0, sumSq / samples - meanW * meanW) / samples)};
}

TEST(ExactNull, LsDeepInTheTailAgainstImportanceSampling) {
  std::mt19937 gen(7);
  std::uniform_real_distribution<double> u(0, 1);
  std::vector<double> p(4000);
  for (std::size_t g = 0; g < p.size(); ++g) p[g] = g < 300 ? std::pow(u(gen), 6.0) : u(gen);
  p[0] = 0.0;
  p[1] = 1e-11;
  p[2] = 1.0;
  GeneOrder order;
  orderGenes(static_cast<int>(p.size()), p.data(), order);
  LsScoreTable table;
  buildLsScoreTable(order, table);
  double deepest = 1;
  for (int m : {5, 20, 80, 300})
    for (double z : {4.0, 12.0, 30.0}) {
      // Observed means z standard deviations of the mean above the mean score.
      double mean = 0, sq = 0;
      for (double v : order.scores) {
        mean += v;
        sq += v * v;
      }
      mean /= p.size();
      const double sd = std::sqrt(sq / p.size() - mean * mean);
      // The mean of m draws has standard deviation sd / sqrt(m), so z means the same depth for
      // every set size.
      const double observed = mean + z * sd / std::sqrt(static_cast<double>(m));
      // No finite tilt gives a mean equal to the largest score, so importanceSample could not
      // handle these cases.
      if (observed >= table.top) continue;
      // Larger sets cost more per sample, so they get fewer: 140,000 for m = 5 and 22,000 for m =
      // 300.
      const Sampled is = importanceSample(order.scores, m, observed, 20000 + 600000 / m, 99 + m);
      const LsTail tail = exactLsTail(table, m, observed);
      SCOPED_TRACE("m = " + std::to_string(m) + ", z = " + std::to_string(z) + ", p = " + std::to_string(is.p));
      ASSERT_GT(is.p, 0);
      // The estimate is random, so the bracket is widened by four of its standard errors on each
      // side.
      EXPECT_GE(tail.high + 4 * is.se, is.p);
      EXPECT_LE(tail.low - 4 * is.se, is.p);
      deepest = std::min(deepest, is.p);
    }
  EXPECT_LT(deepest, 1e-50) << "the cases no longer reach 1e-50";
}

TEST(ExactNull, EdgeCases) {
  // Two p-values of 1 score 0 and two below 1e-8 share the floored top score; the checks below use
  // both ends.
  const std::vector<double> p{1.0, 1.0, 0.5, 1e-9, 1e-10, 0.2};
  GeneOrder order;
  orderGenes(6, p.data(), order);
  LsScoreTable table;
  buildLsScoreTable(order, table);
  // KS at or below 0 is always reached; above 1 never.
  EXPECT_EQ(exactKsTail(order, 4, 0.0), 1.0);
  EXPECT_EQ(exactKsTail(order, 4, std::nextafter(1.0, 2.0)), 0.0);
  // LS 0 (a set of p-values 1) is always reached.
  EXPECT_EQ(exactLsTail(table, 3, 0.0).p, 1.0);
  // The floored top: only draws of the two genes below 1e-8 reach it.
  const LsTail top = exactLsTail(table, 7, -std::log(1e-8));
  // Each of the 7 draws must hit one of 2 genes out of 6, so the tail is (1/3)^7 = 1/2187, with no
  // bracket left around it.
  EXPECT_NEAR(top.p / std::pow(2.0 / 6.0, 7), 1.0, 1e-13);
  EXPECT_EQ(top.low, top.high);
  // The factor 1 + 1e-9 moves the value well past a relative slack of 1e-12; nextafter alone would
  // stay within it.
  EXPECT_EQ(exactLsTail(table, 7, std::nextafter(-std::log(1e-8), 100.0) * (1 + 1e-9)).p, 0.0);
}

TEST(ExactNull, SameNumbersForEveryThreadCount) {
  const ModerateStudy s = moderateStudy();
  ExactNullInput in{static_cast<int>(s.p.size()), s.p.data(), static_cast<int>(s.sizes.size()),
                    s.sizes.data(), s.offsets.data(), s.members.data()};
  ExactNullResults one, many;
  computeExactNull(in, 1, one);
  // Seven threads do not divide the 15 sets evenly, and whole vectors are compared with ==, so a
  // difference in one bit fails.
  computeExactNull(in, 7, many);
  EXPECT_EQ(one.pLS, many.pLS);
  EXPECT_EQ(one.pKS, many.pKS);
  EXPECT_EQ(one.pLSLow, many.pLSLow);
}

// Exact mode of the scoring: the statistics as always, the exact tails as
// p-values, the random stream untouched, a set without members at (0, 1).
TEST(ExactNull, ScoringInExactMode) {
  ModerateStudy s = moderateStudy();
  // A set of size 0 needs its own closing offset, equal to the one before it.
  s.sizes.push_back(0);
  s.offsets.push_back(s.members.size());
  const int N = static_cast<int>(s.sizes.size()), G = static_cast<int>(s.p.size());
  GeneSetScoringInput input;
  input.setCount = N;
  input.setSizes = s.sizes.data();
  input.setOffsets = s.offsets.data();
  input.members = s.members.data();
  input.genes = {G, s.p.data(), kNullDrawCount};
  input.linearApproximation = 0;
  input.exactNull = true;
  GeneSetResults results;
  // Neither a statistic nor a p-value can be -1, so an entry that scoring failed to write stands
  // out.
  for (auto* v : {&results.statLS, &results.pLS, &results.statKS, &results.pKS})
    v->assign(static_cast<std::size_t>(N), -1.0);
  RandomStream stream{4242};
  int progressCalls = 0;
  GeneSetProgress progress;
  progress.setScored = [&](int, int) { ++progressCalls; };
  scoreGeneSets(input, stream, results, progress);
  // Exact tails need no random numbers, so the stream must keep its starting state and no sampling
  // progress is reported.
  EXPECT_EQ(stream.state, 4242);
  EXPECT_EQ(progressCalls, 0);
  ExactNullInput in{G, s.p.data(), N, s.sizes.data(), s.offsets.data(), s.members.data()};
  ExactNullResults exact;
  computeExactNull(in, 1, exact);
  std::vector<double> scores(s.p.size()), work(300);
  computeLsScores(s.p.data(), G, scores.data());
  // Stops before the last set, the empty one, which is checked separately below.
  for (int i = 0; i + 1 < N; ++i) {
    const std::size_t at = static_cast<std::size_t>(i);
    EXPECT_EQ(results.pLS[at], exact.pLS[at]);
    EXPECT_EQ(results.pKS[at], exact.pKS[at]);
    EXPECT_EQ(results.statLS[at], lsStatistic(scores.data(), s.members.data() + s.offsets[at], s.sizes[at]));
    EXPECT_EQ(results.statKS[at], ksStatistic(s.p.data(), s.members.data() + s.offsets[at], s.sizes[at], work.data()));
  }
  const std::size_t empty = static_cast<std::size_t>(N - 1);
  EXPECT_EQ(results.statLS[empty], 0.0);
  EXPECT_EQ(results.pLS[empty], 1.0);
  EXPECT_EQ(results.pKS[empty], 1.0);
}

}  // namespace
