// The permutation null with covariates (Freedman-Lane): on null studies
// whose batch is confounded with the class and whose sets are of
// correlated genes, about 5% of the sets come out at p <= 0.05; the same
// studies relabelled without the batch call far more. The same p-values on
// every thread count.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <random>
#include <vector>

#include "engine/permutation_null.h"
#include "genesets/gene_set_statistics.h"
#include "genetests/gene_tests.h"

namespace {

constexpr int kArrays = 24, kSets = 60, kSetSize = 10, kGenes = kSets * kSetSize;

// Normal draws by Box-Muller from a fixed engine: the same on every library.
struct Normal {
  std::mt19937_64 engine;
  explicit Normal(std::uint64_t seed) : engine(seed) {}
  double operator()() {
    const double u = (static_cast<double>(engine() >> 11) + 0.5) / 9007199254740992.0;
    const double v = (static_cast<double>(engine() >> 11) + 0.5) / 9007199254740992.0;
    return std::sqrt(-2.0 * std::log(u)) * std::cos(6.283185307179586 * v);
  }
};

struct NullStudy {
  std::vector<int> sizes{12, 12}, labels;
  std::vector<double> matrix, batch;
  std::vector<int> setSizes, members;
  std::vector<std::size_t> offsets;
};

// Class 1 is 9 of 12 arrays in batch 2, class 2 is 3 of 12: the batch moves
// every gene, the class none. Each set's genes share a factor per array.
NullStudy nullStudy(std::uint64_t seed) {
  Normal normal(seed);
  NullStudy s;
  for (int j = 0; j < kArrays; ++j) {
    s.labels.push_back(j < 12 ? 1 : 2);
    s.batch.push_back((j < 12 ? j < 9 : j < 15) ? 1.0 : 0.0);
  }
  for (int set = 0; set < kSets; ++set) {
    std::vector<double> factor(kArrays);
    for (double& f : factor) f = normal();
    s.setSizes.push_back(kSetSize);
    s.offsets.push_back(s.members.size());
    for (int k = 0; k < kSetSize; ++k) {
      const double shift = 1.5 * normal();
      for (int j = 0; j < kArrays; ++j)
        s.matrix.push_back(shift * s.batch[static_cast<std::size_t>(j)] + 0.8 * factor[static_cast<std::size_t>(j)] + 0.6 * normal());
      s.members.push_back(set * kSetSize + k + 1);
    }
  }
  s.offsets.push_back(s.members.size());
  return s;
}

// Per set its LS and KS permutation p-values.
std::vector<double> permutationPValues(const NullStudy& s, bool withBatch, int threads, int refit = 0) {
  GeneTestInput in;
  in.classSizes = s.sizes.data();
  in.ngroup = 2;
  in.classLabels = s.labels.data();
  in.nspot = kGenes;
  in.arrayCount = kArrays;
  in.logRatios = s.matrix.data();
  if (withBatch) {
    in.covariates = s.batch.data();
    in.covariateCount = 1;
  }
  std::vector<double> statistic(kGenes), p(kGenes), scores(kGenes), work(kSetSize);
  testGenes(in, statistic.data(), p.data(), threads);
  computeLsScores(p.data(), kGenes, scores.data());
  std::vector<double> ls(kSets), ks(kSets);
  for (int set = 0; set < kSets; ++set) {
    const int* members = s.members.data() + s.offsets[static_cast<std::size_t>(set)];
    ls[static_cast<std::size_t>(set)] = lsStatistic(scores.data(), members, kSetSize);
    ks[static_cast<std::size_t>(set)] = ksStatistic(p.data(), members, kSetSize, work.data());
  }
  PermutationNullRequest q;
  q.genes = in;
  q.setCount = kSets;
  q.setSizes = s.setSizes.data();
  q.setOffsets = s.offsets.data();
  q.members = s.members.data();
  q.observedLS = ls.data();
  q.observedKS = ks.data();
  q.permutations = 199;
  q.threadCount = threads;
  q.varianceModel.refit = refit;
  std::vector<double> pLS(kSets), pKS(kSets);
  PermutationNullOutcome outcome;
  computePermutationNull(q, pLS.data(), pKS.data(), outcome);
  EXPECT_EQ(outcome.covariateResiduals, withBatch);
  EXPECT_EQ(outcome.varianceModelRefitted, refit == 1);
  pLS.insert(pLS.end(), pKS.begin(), pKS.end());
  return pLS;
}

double shareAtOrBelow(const std::vector<double>& p, double alpha) {
  int called = 0;
  for (double v : p) called += v <= alpha;
  return static_cast<double>(called) / static_cast<double>(p.size());
}

TEST(CovariatePermutationNull, CalibratedOnNullStudiesWithConfoundedBatches) {
  std::vector<double> adjusted, unadjusted;
  for (std::uint64_t study = 1; study <= 10; ++study) {
    const NullStudy s = nullStudy(1000 + study);
    const std::vector<double> a = permutationPValues(s, true, 4);
    adjusted.insert(adjusted.end(), a.begin(), a.end());
    const std::vector<double> u = permutationPValues(s, false, 4);
    unadjusted.insert(unadjusted.end(), u.begin(), u.end());
  }
  const double share = shareAtOrBelow(adjusted, 0.05);
  EXPECT_GE(share, 0.025);
  EXPECT_LE(share, 0.075);
  // Without the batch the relabelled classes lose the batch's confounding,
  // so the study's own sets stand out: the check above would catch a null
  // that dropped the covariates.
  EXPECT_GT(shareAtOrBelow(unadjusted, 0.05), 0.15);
  std::printf("null sets at p <= 0.05: %.4f with the batch, %.4f without (%zu p-values)\n", share,
              shareAtOrBelow(unadjusted, 0.05), adjusted.size());
}

// With the variance model refitted to every relabelled study's residual
// variances too.
TEST(CovariatePermutationNull, SameForEveryThreadCount) {
  const NullStudy s = nullStudy(77);
  EXPECT_EQ(permutationPValues(s, true, 1), permutationPValues(s, true, 5));
  EXPECT_EQ(permutationPValues(s, true, 1, 1), permutationPValues(s, true, 5, 1));
}

}  // namespace
