/*
 * Checks the permutation p-values of gene sets against references built here. For small designs
 * every arrangement of labels, signs or survival pairs is tested gene by gene, scored per set, and
 * counted by expectEnumeratedShares. Larger designs draw random relabellings, and those runs are
 * compared with each other across thread counts and splits of the sets. In both cases the observed
 * set scores come first and are handed to runNull. The remaining tests cover progress, cancelling,
 * the count of relabellings and the warnings about the smallest reachable p-value.
 */
#include "engine/permutation_null.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <boost/math/distributions/fisher_f.hpp>
#include <boost/math/distributions/students_t.hpp>
#include <cmath>
#include <cstring>
#include <functional>
#include <numeric>
#include <random>
#include <vector>

#include "core/parallel_loops.h"
#include "genesets/gene_set_statistics.h"
#include "variance/variance_model_fit.h"

namespace {

// A small study: genes x arrays log-ratios (column per gene) and gene sets.
struct Study {
  std::vector<int> classSizes, classLabels;
  int ngroup = 2, paired = 0, survival = 0, singleClassEvent = 0;
  int arrays = 0, genes = 0;
  // Stored gene after gene: the value of gene g on array j, both from zero, is at g * arrays + j.
  std::vector<double> logRatios, times;
  std::vector<int> sizes, members;
  // Set i occupies members[offsets[i]] up to offsets[i + 1], so there is one more offset than
  // there are sets. The members are gene numbers counted from 1.
  std::vector<std::size_t> offsets;

  // The result points into this study's vectors, so the study must outlive it and its vectors must
  // not be resized while it is in use.
  GeneTestInput input() const {
    GeneTestInput in;
    in.classSizes = classSizes.data();
    in.ngroup = ngroup;
    in.classLabels = classLabels.data();
    in.paired = paired;
    in.nspot = genes;
    in.arrayCount = arrays;
    in.logRatios = logRatios.data();
    in.survivalTimes = times.empty() ? nullptr : times.data();
    in.survivalAnalysis = survival;
    in.singleClassEvent = singleClassEvent;
    return in;
  }
};

// Class sizes in order; labels in blocks. Genes with a mild correlation so
// sets are not trivially independent; sets of consecutive genes.
Study makeStudy(const std::vector<int>& classes, int genes, unsigned seed, int setSize = 4,
                double effect = 0.8) {
  Study s;
  s.classSizes = classes;
  s.ngroup = static_cast<int>(classes.size());
  for (int k = 0; k < s.ngroup; ++k)
    for (int j = 0; j < classes[static_cast<std::size_t>(k)]; ++j) s.classLabels.push_back(k + 1);
  s.arrays = static_cast<int>(s.classLabels.size());
  s.genes = genes;
  std::mt19937_64 gen(seed);
  std::normal_distribution<double> z(0, 1);
  std::vector<double> factor(static_cast<std::size_t>(s.arrays));
  // One value per array is shared by all genes at weight 0.5. Against noise of variance 1 this
  // gives two genes a correlation of 0.25 / 1.25 = 0.2.
  for (double& f : factor) f = z(gen);
  // Genes 0, 3, 6 and so on are shifted by the effect on the arrays of class 1.
  for (int g = 0; g < genes; ++g)
    for (int j = 0; j < s.arrays; ++j)
      s.logRatios.push_back(0.5 * factor[static_cast<std::size_t>(j)] + z(gen) + (g % 3 == 0 && s.classLabels[j] == 1 ? effect : 0.0));
  s.offsets.push_back(0);
  // Sets start half a set apart, so neighbours overlap. With 12 genes and sets of 4 the members
  // are 1-4, 3-6, 5-8, 7-10 and 9-12. The set size must be at least 2, or the step would be 0 and
  // the loop would not end.
  for (int first = 0; first + setSize <= genes; first += setSize / 2) {
    for (int k = 0; k < setSize; ++k) s.members.push_back(first + k + 1);
    s.sizes.push_back(setSize);
    s.offsets.push_back(s.members.size());
  }
  return s;
}

double ls(const std::vector<double>& p, const int* members, int m) {
  double sum = 0;
  for (int k = 0; k < m; ++k) sum += -std::log(std::max(p[static_cast<std::size_t>(members[k] - 1)], 1e-8));
  return sum / m;
}

// Largest excess of the set's empirical distribution over the uniform one, never below 0. For
// p-values 0.1 and 0.3 the steps give 1/2 - 0.1 = 0.4 and 2/2 - 0.3 = 0.7, so the result is 0.7.
double ks(const std::vector<double>& p, const int* members, int m) {
  std::vector<double> v;
  for (int k = 0; k < m; ++k) v.push_back(p[static_cast<std::size_t>(members[k] - 1)]);
  std::sort(v.begin(), v.end());
  double D = 0;
  for (int j = 1; j <= m; ++j) D = std::max(D, static_cast<double>(j) / m - v[static_cast<std::size_t>(j - 1)]);
  return D;
}

struct SetStatistics {
  std::vector<double> ls, ks;
};

SetStatistics scoreSets(const Study& s, const std::vector<double>& p) {
  SetStatistics out;
  for (std::size_t i = 0; i < s.sizes.size(); ++i) {
    out.ls.push_back(ls(p, s.members.data() + s.offsets[i], s.sizes[i]));
    out.ks.push_back(ks(p, s.members.data() + s.offsets[i], s.sizes[i]));
  }
  return out;
}

// Takes the input by value and apart from the study, so a caller can set the variance model fields
// before the genes are tested.
SetStatistics engineStatistics(const Study& s, GeneTestInput in) {
  std::vector<double> statistic(static_cast<std::size_t>(s.genes)), p(statistic.size());
  testGenes(in, statistic.data(), p.data(), 1);
  return scoreSets(s, p);
}

struct NullResult {
  std::vector<double> pLS, pKS;
  PermutationNullOutcome outcome;
};

// Runs the null for setCount sets from firstSet on; a negative count means all sets, which is
// right only with firstSet at 0. A B at or above the number of distinct relabellings is how the
// tests ask for full enumeration.
NullResult runNull(const Study& s, const SetStatistics& observed, int B, int threads,
                   int refit = 0, int firstSet = 0, int setCount = -1,
                   std::function<void(int, int)> progress = {}) {
  if (setCount < 0) setCount = static_cast<int>(s.sizes.size());
  PermutationNullRequest q;
  q.genes = s.input();
  q.varianceModel.refit = refit;
  q.setCount = setCount;
  q.setSizes = s.sizes.data() + firstSet;
  // The offsets count from the start of members, so for a part of the sets this pointer moves and
  // the members pointer below does not.
  q.setOffsets = s.offsets.data() + firstSet;
  q.members = s.members.data();
  q.observedLS = observed.ls.data() + firstSet;
  q.observedKS = observed.ks.data() + firstSet;
  q.permutations = B;
  // The seed is fixed so that runs with other thread counts or other parts of the sets can be
  // compared bit for bit.
  q.seed = 123456789;
  q.threadCount = threads;
  q.progress = std::move(progress);
  NullResult r;
  // The p-values are written through bare pointers, so both vectors need their full length before
  // the call.
  r.pLS.resize(static_cast<std::size_t>(setCount));
  r.pKS.resize(r.pLS.size());
  computePermutationNull(q, r.pLS.data(), r.pKS.data(), r.outcome);
  return r;
}

// The reference and the engine reach the same score by different arithmetic. Without the small
// tolerance, rounding could drop ties such as the study itself or its mirror image from the count.
bool reaches(double v, double observed) { return v >= observed - 1e-9 * (1 + std::fabs(observed)); }

// The share of relabelled studies (all of them, the study's own included)
// scoring each set at least as high as the study.
void expectEnumeratedShares(const NullResult& r, const std::vector<SetStatistics>& all,
                            const SetStatistics& observed) {
  ASSERT_TRUE(r.outcome.enumerated);
  // The outcome counts the relabelled studies without the study's own arrangement, while the list
  // here includes it, hence the 1.
  ASSERT_EQ(static_cast<std::size_t>(r.outcome.relabelledStudies) + 1, all.size());
  for (std::size_t i = 0; i < observed.ls.size(); ++i) {
    int lsReach = 0, ksReach = 0;
    for (const SetStatistics& one : all) {
      lsReach += reaches(one.ls[i], observed.ls[i]);
      ksReach += reaches(one.ks[i], observed.ks[i]);
    }
    EXPECT_DOUBLE_EQ(r.pLS[i], static_cast<double>(lsReach) / all.size()) << "set " << i;
    EXPECT_DOUBLE_EQ(r.pKS[i], static_cast<double>(ksReach) / all.size()) << "set " << i;
  }
}

// Pooled two-sample t and one-way F from their textbook formulas, p-values
// from Boost's distributions.
std::vector<double> classTestPValues(const Study& s, const std::vector<int>& labels) {
  std::vector<double> p;
  const int K = s.ngroup;
  for (int g = 0; g < s.genes; ++g) {
    const double* x = s.logRatios.data() + static_cast<std::size_t>(g) * s.arrays;
    std::vector<double> sum(static_cast<std::size_t>(K)), n(sum.size());
    double grand = 0;
    for (int j = 0; j < s.arrays; ++j) {
      sum[static_cast<std::size_t>(labels[j] - 1)] += x[j];
      n[static_cast<std::size_t>(labels[j] - 1)] += 1;
      grand += x[j];
    }
    grand /= s.arrays;
    double ssw = 0, ssb = 0;
    for (int j = 0; j < s.arrays; ++j) {
      const double mean = sum[static_cast<std::size_t>(labels[j] - 1)] / n[static_cast<std::size_t>(labels[j] - 1)];
      ssw += (x[j] - mean) * (x[j] - mean);
      // Added once per array, so each class mean is weighted by its class size as the
      // between-class sum of squares requires.
      ssb += (mean - grand) * (mean - grand);
    }
    const double df1 = K - 1, df2 = s.arrays - K;
    // With two classes F is the square of t, so the two-sided t test gives the same p-value as the
    // F test would. The complement yields the upper tail directly, which keeps the precision of
    // small p-values.
    if (K == 2) {
      const double t = (sum[0] / n[0] - sum[1] / n[1]) / std::sqrt(ssw / df2 * (1 / n[0] + 1 / n[1]));
      p.push_back(2 * boost::math::cdf(boost::math::complement(boost::math::students_t(df2), std::fabs(t))));
    } else {
      const double F = (ssb / df1) / (ssw / df2);
      p.push_back(boost::math::cdf(boost::math::complement(boost::math::fisher_f(df1, df2), F)));
    }
  }
  return p;
}

TEST(PermutationNull, TwoThreeAndFourClassesEnumerateEveryRelabelling) {
  struct Case {
    std::vector<int> classes;
    // The multinomial count: 6!/(3! 3!) = 20 for two classes of three, and 7!/(2! 2! 2! 1!) = 630
    // for the last case. Swapping classes of equal size leaves each test as it was, so three
    // classes of two have 3! = 6 mirror images.
    std::uint64_t relabellings;
    int mirrorImages;  // relabellings that give every gene its own test
  };
  // Four classes: the F tail of an odd numerator df (3) in the relabelled studies.
  for (const Case& c : {Case{{3, 3}, 20, 2}, Case{{2, 4}, 15, 1}, Case{{2, 2, 2}, 90, 6}, Case{{1, 2, 2}, 30, 2},
                        Case{{2, 2, 2, 1}, 630, 6}}) {
    const Study s = makeStudy(c.classes, 12, 7);
    // Every arrangement of the labels, by the textbook tests.
    std::vector<int> labels = s.classLabels;
    std::vector<SetStatistics> all;
    // The labels start in ascending order, so next_permutation passes through each distinct
    // arrangement once before it returns false. The do loop scores the study's own arrangement
    // first.
    do all.push_back(scoreSets(s, classTestPValues(s, labels)));
    while (std::next_permutation(labels.begin(), labels.end()));
    const SetStatistics observed = engineStatistics(s, s.input());
    // 1000 exceeds the largest count above, 630, so all relabellings are enumerated and the shares
    // are exact.
    const NullResult r = runNull(s, observed, 1000, 2);
    EXPECT_EQ(r.outcome.distinctRelabellings, c.relabellings);
    EXPECT_EQ(r.outcome.mirrorImages, c.mirrorImages);
    // The study and its mirror images always reach the observed score. For two classes of three no
    // p-value can therefore fall below 2/20 = 0.1; the 1e-15 allows for rounding.
    for (double p : r.pLS) EXPECT_GE(p, static_cast<double>(c.mirrorImages) / c.relabellings - 1e-15);
    EXPECT_EQ(r.outcome.design, c.classes.size() == 2 ? PermutationDesign::twoClass : PermutationDesign::multiClass);
    expectEnumeratedShares(r, all, observed);
  }
}

TEST(PermutationNull, PairedEnumeratesEverySignPattern) {
  Study s = makeStudy({5}, 10, 11);
  s.ngroup = 1;
  s.paired = 1;
  // This is pair 3 of gene 0. The loop below leaves out values of such size, so this gene is
  // tested on four differences with 3 degrees of freedom, whichever signs are flipped.
  s.logRatios[3] = -100000000.0;  // a pair with a missing member stays missing
  const SetStatistics observed = engineStatistics(s, s.input());
  std::vector<SetStatistics> all;
  // Bit j of the mask flips the sign of pair j, so five pairs give 2^5 = 32 patterns, with mask 0
  // as the study itself.
  for (int mask = 0; mask < 32; ++mask) {
    std::vector<double> p;
    for (int g = 0; g < s.genes; ++g) {
      std::vector<double> d;
      for (int j = 0; j < 5; ++j) {
        const double v = s.logRatios[static_cast<std::size_t>(g * 5 + j)];
        if (std::fabs(v) < 1e7) d.push_back((mask >> j) & 1 ? -v : v);
      }
      const double n = static_cast<double>(d.size());
      const double mean = std::accumulate(d.begin(), d.end(), 0.0) / n;
      double ss = 0;
      for (double v : d) ss += (v - mean) * (v - mean);
      const double t = mean / std::sqrt(ss / (n - 1) / n);
      p.push_back(2 * boost::math::cdf(boost::math::complement(boost::math::students_t(n - 1), std::fabs(t))));
    }
    all.push_back(scoreSets(s, p));
  }
  const NullResult r = runNull(s, observed, 1000, 3);
  EXPECT_EQ(r.outcome.design, PermutationDesign::paired);
  EXPECT_EQ(r.outcome.distinctRelabellings, 32u);
  // Flipping every sign only turns t into -t, and the two-sided p-value stays the same.
  EXPECT_EQ(r.outcome.mirrorImages, 2);
  expectEnumeratedShares(r, all, observed);
}

// Survival: the (time, event) pairs move among the arrays. The check builds
// each relabelled study as a reader would, censored arrays first, and tests
// it with the engine's Cox model.
TEST(PermutationNull, SurvivalMovesTimeAndEventTogether) {
  Study s = makeStudy({2, 3}, 8, 5);
  s.survival = 1;
  s.times = {4.0, 9.0, 2.0, 6.0, 7.5};  // arrays 1-2 censored, 3-5 events
  const SetStatistics observed = engineStatistics(s, s.input());
  std::vector<int> where(5);
  std::iota(where.begin(), where.end(), 0);  // array j takes the pair of array where[j]
  std::vector<SetStatistics> all;
  do {
    Study t = s;
    std::vector<int> censoredFirst;
    for (int j = 0; j < 5; ++j)
      if (where[static_cast<std::size_t>(j)] < 2) censoredFirst.push_back(j);
    for (int j = 0; j < 5; ++j)
      if (where[static_cast<std::size_t>(j)] >= 2) censoredFirst.push_back(j);
    t.classSizes = {static_cast<int>(std::count_if(where.begin(), where.end(), [](int w) { return w < 2; })), 0};
    t.classSizes[1] = 5 - t.classSizes[0];
    t.ngroup = t.classSizes[0] == 5 ? 1 : 2;
    t.singleClassEvent = 0;
    // Position i receives the ratios of array j together with the pair that j was given. For where
    // = {2, 0, 1, 3, 4} the order is 1, 2, 0, 3, 4, so position 0 holds the ratios of array 1 and
    // the time 4.0. Reading from s matters, as t is being overwritten.
    for (int i = 0; i < 5; ++i) {
      const int j = censoredFirst[static_cast<std::size_t>(i)];
      t.times[static_cast<std::size_t>(i)] = s.times[static_cast<std::size_t>(where[static_cast<std::size_t>(j)])];
      for (int g = 0; g < s.genes; ++g)
        t.logRatios[static_cast<std::size_t>(g * 5 + i)] = s.logRatios[static_cast<std::size_t>(g * 5 + j)];
    }
    all.push_back(engineStatistics(t, t.input()));
  } while (std::next_permutation(where.begin(), where.end()));
  const NullResult r = runNull(s, observed, 1000, 2);
  EXPECT_EQ(r.outcome.design, PermutationDesign::survival);
  // The five pairs all differ in time, so all 5! = 120 orders are distinct.
  EXPECT_EQ(r.outcome.distinctRelabellings, 120u);
  EXPECT_EQ(r.outcome.mirrorImages, 1);
  expectEnumeratedShares(r, all, observed);
}

// Gene variances drawn from the variance model itself, so that its fit
// passes for some relabellings; a strong effect in half of the genes makes
// it fail for others.
Study varianceModelStudy(int perClass, double effect = 6.0) {
  // Only the labels and the sets of this study are kept; every log-ratio is replaced below.
  Study s = makeStudy({perClass, perClass}, 400, 21);
  std::mt19937_64 gen(5);
  std::gamma_distribution<double> precision(3.0, 0.5);
  std::normal_distribution<double> z(0, 1);
  const int A = 2 * perClass;
  for (int g = 0; g < s.genes; ++g) {
    // The gamma draw is a precision, the inverse of the variance. The effect is scaled by the same
    // sd, so the shifted genes all move by the same multiple of their own noise.
    const double sd = 1 / std::sqrt(precision(gen));
    for (int j = 0; j < A; ++j)
      s.logRatios[static_cast<std::size_t>(g * A + j)] = sd * z(gen) + (g % 2 == 0 && j < perClass ? effect * sd : 0.0);
  }
  return s;
}

// With the variance model every relabelled study fits and judges it again;
// the check relabels the whole matrix and takes the fit's own entry point.
TEST(PermutationNull, VarianceModelIsFittedAgainPerRelabelling) {
  const Study s = varianceModelStudy(3);
  std::vector<int> labels = s.classLabels;
  std::vector<SetStatistics> all;
  int used = 0, ownUsed = -1;
  do {
    // The arrays are reordered and the labels stay in blocks, so the copied class sizes and labels
    // remain valid. Labels 1, 1, 2, 1, 2, 2 give the order 0, 1, 3, 2, 4, 5.
    Study t = s;
    std::vector<int> order;  // class 1 arrays of this arrangement first
    for (int k = 1; k <= 2; ++k)
      for (int j = 0; j < 6; ++j)
        if (labels[static_cast<std::size_t>(j)] == k) order.push_back(j);
    for (int g = 0; g < s.genes; ++g)
      for (int i = 0; i < 6; ++i)
        t.logRatios[static_cast<std::size_t>(g * 6 + i)] = s.logRatios[static_cast<std::size_t>(g * 6 + order[static_cast<std::size_t>(i)])];
    VarianceModelFit fit;
    fitVarianceModel(t.classSizes.data(), 2, t.classLabels.data(), 6, t.genes, t.logRatios.data(), fit);
    GeneTestInput in = t.input();
    // The model enters the gene tests only when its fit succeeded and its KS distance is within
    // the bound; otherwise this arrangement falls back to the tests without it.
    in.KScond = fit.fitFailed == 0 && fit.KSstat <= kVarianceModelKsBound ? 1 : 0;
    in.a = fit.a;
    in.b = fit.b;
    used += in.KScond;
    // The first pass is the study itself. Its use of the model is kept apart because the outcome
    // counts relabelled studies only, and it is subtracted below.
    if (ownUsed < 0) ownUsed = in.KScond;
    all.push_back(engineStatistics(t, in));
  } while (std::next_permutation(labels.begin(), labels.end()));
  // The study itself is the first arrangement.
  const SetStatistics observed = all.front();
  // Six arrays in two classes of three have 20 arrangements, fewer than the 100 asked for, so the
  // run enumerates them.
  const NullResult r = runNull(s, observed, 100, 3, 1);
  EXPECT_TRUE(r.outcome.varianceModelRefitted);
  EXPECT_EQ(r.outcome.varianceModelUsed, used - ownUsed);
  EXPECT_GT(used, 0) << "the case should use the model somewhere";
  EXPECT_LT(used, 20) << "and judge it failed somewhere";
  expectEnumeratedShares(r, all, observed);
}

// Random relabellings: each from its own offset in the stream, so neither
// the thread count nor a split of the sets changes a bit of the result.
TEST(PermutationNull, RandomRelabellingsAreTheSameForEveryThreadCountAndSplit) {
  // Both designs have far more relabellings than the 199 asked for, 6435 and 252252, so the runs
  // draw at random.
  for (const std::vector<int>& classes : {std::vector<int>{8, 7}, std::vector<int>{5, 5, 4}}) {
    const Study s = makeStudy(classes, 300, 3, 12);
    const SetStatistics observed = engineStatistics(s, s.input());
    const NullResult one = runNull(s, observed, 199, 1);
    EXPECT_FALSE(one.outcome.enumerated);
    EXPECT_EQ(one.outcome.relabelledStudies, 199);
    // With B = 199 a p-value is (1 + hits) / 200, the study itself being counted, so 200 times p
    // must be a whole number.
    for (double p : one.pLS) EXPECT_DOUBLE_EQ(std::round(p * 200), p * 200);
    for (int threads : {3, hardwareThreadCount()}) {
      const NullResult many = runNull(s, observed, 199, threads);
      // Compares the bytes, since a tolerance would hide sums that depend on the order in which
      // threads finish.
      EXPECT_EQ(0, std::memcmp(one.pLS.data(), many.pLS.data(), one.pLS.size() * sizeof(double)));
      EXPECT_EQ(0, std::memcmp(one.pKS.data(), many.pKS.data(), one.pKS.size() * sizeof(double)));
    }
    const int half = static_cast<int>(s.sizes.size()) / 2;
    // The two parts also use different thread counts. Joined in set order they must equal the
    // single run, which holds only if both parts see the same relabellings.
    const NullResult first = runNull(s, observed, 199, 2, 0, 0, half);
    const NullResult rest = runNull(s, observed, 199, 4, 0, half, static_cast<int>(s.sizes.size()) - half);
    std::vector<double> joined = first.pLS;
    joined.insert(joined.end(), rest.pLS.begin(), rest.pLS.end());
    EXPECT_EQ(joined, one.pLS);
    joined = first.pKS;
    joined.insert(joined.end(), rest.pKS.begin(), rest.pKS.end());
    EXPECT_EQ(joined, one.pKS);
  }
}

// Fits that run side by side each read their own minimiser's condition.
TEST(PermutationNull, RefitsAreTheSameForEveryThreadCount) {
  const Study s = varianceModelStudy(6, 2.0);
  // These scores are not fitted with the variance model. That is enough here, as the runs are
  // compared with each other and not with a reference.
  const SetStatistics observed = engineStatistics(s, s.input());
  const NullResult one = runNull(s, observed, 60, 1, 1);
  EXPECT_FALSE(one.outcome.enumerated);
  // Some relabelled studies must use the model and some must not, or the comparison would cover
  // only one of the two paths.
  EXPECT_GT(one.outcome.varianceModelUsed, 0);
  EXPECT_LT(one.outcome.varianceModelUsed, 60);
  const NullResult many = runNull(s, observed, 60, hardwareThreadCount(), 1);
  EXPECT_EQ(one.outcome.varianceModelUsed, many.outcome.varianceModelUsed);
  EXPECT_EQ(one.pLS, many.pLS);
  EXPECT_EQ(one.pKS, many.pKS);
}

TEST(PermutationNull, ACancelledNullSkipsTheRemainingStudies) {
  const Study s = makeStudy({6, 6}, 50, 3);
  const SetStatistics observed = engineStatistics(s, s.input());
  std::atomic<bool> cancel{false};
  PermutationNullRequest q;
  q.genes = s.input();
  q.setCount = static_cast<int>(s.sizes.size());
  q.setSizes = s.sizes.data();
  q.setOffsets = s.offsets.data();
  q.members = s.members.data();
  q.observedLS = observed.ls.data();
  q.observedKS = observed.ks.data();
  q.permutations = 900;
  // With a single thread no other study is in progress when the callback sets the flag, so exactly
  // one report can be expected.
  q.threadCount = 1;
  q.cancel = &cancel;
  int reports = 0;
  q.progress = [&](int, int) {
    ++reports;
    cancel = true;  // after the first tenth
  };
  std::vector<double> pLS(s.sizes.size()), pKS(pLS.size());
  PermutationNullOutcome outcome;
  computePermutationNull(q, pLS.data(), pKS.data(), outcome);
  // Cancelling also suppresses a closing report. The p-values are not looked at, since they do not
  // come from a full run.
  EXPECT_EQ(reports, 1);
}

TEST(PermutationNull, ReportsProgressInTenthsInOrder) {
  const Study s = makeStudy({6, 6}, 50, 3);
  const SetStatistics observed = engineStatistics(s, s.input());
  for (int B : {5, 37, 100}) {
    // The vector has no lock although four threads work, so the test relies on the progress calls
    // not overlapping.
    std::vector<int> done;
    runNull(s, observed, B, 4, 0, 0, -1, [&](int d, int total) {
      EXPECT_EQ(total, B);
      done.push_back(d);
    });
    ASSERT_FALSE(done.empty());
    EXPECT_TRUE(std::is_sorted(done.begin(), done.end()));
    EXPECT_EQ(done.back(), B);
    // Ten tenths and at most one closing report; with B = 5 there are fewer studies than tenths.
    EXPECT_LE(done.size(), 11u);
  }
}

// A set whose genes carry the class effect comes out small, one that does
// not comes out near uniform: the null is a null, not a constant.
TEST(PermutationNull, SeparatesAnEnrichedSetFromANullOne) {
  Study s = makeStudy({10, 10}, 40, 9, 20, 0.0);
  // Shifts the first 20 genes by 1.5 on the ten arrays of class 1. The study was made with effect
  // 0, so the other 20 genes carry no class difference.
  for (int g = 0; g < 20; ++g)
    for (int j = 0; j < 10; ++j) s.logRatios[static_cast<std::size_t>(g * 20 + j)] += 1.5;
  s.sizes = {20, 20};
  s.members.clear();
  // Replaces the overlapping sets of makeStudy with two separate ones, genes 1-20 with the effect
  // and 21-40 without it.
  for (int g = 1; g <= 40; ++g) s.members.push_back(g);
  s.offsets = {0, 20, 40};
  const SetStatistics observed = engineStatistics(s, s.input());
  const NullResult r = runNull(s, observed, 999, 4);
  // The smallest value that B = 999 allows: no drawn relabelling reaches the observed score, and
  // only the study itself counts. The KS bound below leaves room for one draw that does.
  EXPECT_DOUBLE_EQ(r.pLS[0], 1.0 / 1000);
  EXPECT_LE(r.pKS[0], 0.002);
  EXPECT_GT(r.pLS[1], 0.01);
}

TEST(PermutationNull, CountsDistinctRelabellings) {
  struct Case {
    std::vector<int> classes;
    int paired, survival;
    std::vector<double> times;
    std::uint64_t cap, expected;
  };
  // For survival, only arrays with the same time and the same event status are interchangeable.
  // Times 1, 1, 2, 3 among four events give 4!/2! = 12, and two censored and two events at one
  // time give 4!/(2! 2!) = 6.
  const std::vector<Case> cases = {
      {{3, 3}, 0, 0, {}, 1000, 20},
      {{10, 10}, 0, 0, {}, 1u << 30, 184756},
      {{10, 10}, 0, 0, {}, 1000, 1000},  // capped
      {{1, 1, 1, 1}, 0, 0, {}, 1000, 24},
      {{10}, 1, 0, {}, 1u << 20, 1024},
      {{0, 4}, 0, 1, {1, 1, 2, 3}, 1000, 12},  // two events share a time
      {{2, 2}, 0, 1, {1, 1, 1, 1}, 1000, 6},   // a censored and an event time differ
      {{4, 0}, 0, 1, {5, 6, 7, 8}, 1000, 24},
  };
  for (const Case& c : cases) {
    Study s;
    s.classSizes = c.classes;
    s.ngroup = c.paired ? 1 : static_cast<int>(c.classes.size());
    for (int k = 0; k < static_cast<int>(c.classes.size()); ++k)
      for (int j = 0; j < c.classes[static_cast<std::size_t>(k)]; ++j) s.classLabels.push_back(k + 1);
    s.arrays = static_cast<int>(s.classLabels.size());
    s.paired = c.paired;
    s.survival = c.survival;
    s.times = c.times;
    if (c.survival && c.classes[1] == 0) s.singleClassEvent = 1;
    // The study has no genes or log-ratios here, because the count depends only on the labels, the
    // pairing and the times.
    EXPECT_EQ(countDistinctRelabellings(s.input(), c.cap), c.expected) << s.arrays << " arrays";
  }
}

TEST(PermutationNull, WarnsWhenTheFloorIsAboveWhatBenjaminiHochbergNeeds) {
  PermutationNullOutcome small;
  small.design = PermutationDesign::twoClass;
  small.distinctRelabellings = 20;
  small.enumerated = true;
  small.relabelledStudies = 19;
  // The smallest reachable p-value, 1/20 = 0.05, is far above 0.05/100 = 0.0005. All relabellings
  // are already used, so a larger B changes nothing.
  const std::string design = permutationFloorWarning(small, 100, 0.05);
  EXPECT_NE(design.find("only 20 distinct relabellings"), std::string::npos) << design;
  EXPECT_NE(design.find("1/(B+1) = 1/20 = 0.05"), std::string::npos) << design;
  EXPECT_NE(design.find("cannot help"), std::string::npos) << design;
  // Two classes of three: each relabelling's mirror (the classes swapped)
  // gives the same tests, so the floor is twice 1/20.
  small.mirrorImages = 2;
  const std::string mirrored = permutationFloorWarning(small, 100, 0.05);
  EXPECT_NE(mirrored.find("1/(B+1) = 1/20, times 2 for the relabellings that mirror"), std::string::npos) << mirrored;
  EXPECT_NE(mirrored.find("= 0.1;"), std::string::npos) << mirrored;
  // One set at alpha 0.5 needs only p <= 0.5, which the floor of 0.1 meets, so the warning is
  // empty.
  EXPECT_EQ(permutationFloorWarning(small, 1, 0.5), "");

  PermutationNullOutcome random;
  random.design = PermutationDesign::paired;
  random.distinctRelabellings = 1024;
  random.relabelledStudies = 1000;
  // The floor is 1/1001 = 0.000999, and even all 1024 sign patterns would give only 1/1024 =
  // 0.000977, while 2000 sets need 0.05/2000 = 2.5e-05.
  const std::string pairs = permutationFloorWarning(random, 2000, 0.05);
  EXPECT_NE(pairs.find("only 1024 distinct"), std::string::npos) << pairs;
  EXPECT_NE(pairs.find("1/(B+1) = 0.000999 (0.000977 with every relabelling)"), std::string::npos) << pairs;
  EXPECT_NE(pairs.find("at p <= 2.5e-05"), std::string::npos) << pairs;
  // Twenty sets need only 0.05/20 = 0.0025, which 0.000999 satisfies.
  EXPECT_EQ(permutationFloorWarning(random, 20, 0.05), "");
  // A design with enough relabellings but too small a B: the warning names
  // the B whose floor 1/(B+1) reaches alpha/N = 2.5e-5, and none is given
  // once B reaches it.
  random.distinctRelabellings = std::uint64_t{1} << 20;
  const std::string fewDraws = permutationFloorWarning(random, 2000, 0.05);
  EXPECT_NE(fewDraws.find("with B = 1000"), std::string::npos) << fewDraws;
  EXPECT_NE(fewDraws.find("B = 39999 would reach it."), std::string::npos) << fewDraws;
  // 1/(39999 + 1) is exactly 2.5e-05. One draw fewer gives 1/39999, just above it, so the warning
  // returns for 39998 below.
  EXPECT_EQ(permutationsReaching(random, 0.05 / 2000), 39999u);
  random.relabelledStudies = 39999;
  EXPECT_EQ(permutationFloorWarning(random, 2000, 0.05), "");
  random.relabelledStudies = 39998;
  EXPECT_NE(permutationFloorWarning(random, 2000, 0.05), "");
  random.relabelledStudies = 1000;
  EXPECT_NE(permutationNullSentence(random).find("1/(B+1) = 0.000999"), std::string::npos);
  EXPECT_NE(permutationNullSentence(random).find("self-contained"), std::string::npos);
}

}  // namespace
