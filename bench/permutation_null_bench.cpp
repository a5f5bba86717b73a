// The permutation null on a large study: 20000 genes x 40 arrays (20 v 20),
// 2000 sets of 10..200 genes, 1000 permutations, on all cores; with and
// without the variance model refitted per permutation; and whether the
// p-values are the same bytes on 1, 3 and all threads.
//
//   build/bench/gsengine_permutation_bench [PERMUTATIONS [IDENTITY_PERMUTATIONS]]
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "bench_support.h"
#include "core/parallel_loops.h"
#include "engine/permutation_null.h"
#include "genesets/gene_set_statistics.h"
#include "null_studies.h"

namespace {

// Observed statistics of the study's sets, one entry per set in the order of
// SimulatedStudy::sizes. run passes pointers into these vectors, so an Observed must outlive the
// call that uses it.
struct Observed {
  std::vector<double> ls, ks;
};

// Tests each gene once, then reduces the gene p-values to two statistics per set: LS from scores
// derived from the p-values, KS from the p-values themselves. The gene statistics are computed but
// not used here.
Observed observe(const SimulatedStudy& s, int threads) {
  std::vector<double> statistic(static_cast<std::size_t>(s.genes)), p(statistic.size()), scores(p.size());
  testGenes(s.input(), statistic.data(), p.data(), threads);
  computeLsScores(p.data(), s.genes, scores.data());
  Observed o;
  // One scratch buffer serves all sets in turn. The recipe's largest set has 200 members, which
  // fits in 256 entries; raise this along with largestSet.
  std::vector<double> work(256);
  for (std::size_t i = 0; i < s.sizes.size(); ++i) {
    // Members are 1-based gene numbers, stored back to back; offsets[i] is where set i begins.
    const int* members = s.members.data() + s.offsets[i];
    o.ls.push_back(lsStatistic(scores.data(), members, s.sizes[i]));
    o.ks.push_back(ksStatistic(p.data(), members, s.sizes[i], work.data()));
  }
  return o;
}

struct Run {
  std::vector<double> pLS, pKS;
  PermutationNullOutcome outcome;
  double wall = 0;
};

// Times one permutation null over B relabellings. The request holds only pointers into s, o and r,
// and the clock starts after the output vectors are sized, so it covers computePermutationNull
// alone. The seed stays at the request's default in each run, which the comparison between thread
// counts relies on.
Run run(const SimulatedStudy& s, const Observed& o, int B, int threads, int refit) {
  PermutationNullRequest q;
  q.genes = s.input();
  q.varianceModel.refit = refit;
  q.setCount = static_cast<int>(s.sizes.size());
  q.setSizes = s.sizes.data();
  q.setOffsets = s.offsets.data();
  q.members = s.members.data();
  q.observedLS = o.ls.data();
  q.observedKS = o.ks.data();
  q.permutations = B;
  q.threadCount = threads;
  Run r;
  r.pLS.resize(s.sizes.size());
  r.pKS.resize(s.sizes.size());
  const auto start = std::chrono::steady_clock::now();
  computePermutationNull(q, r.pLS.data(), r.pKS.data(), r.outcome);
  r.wall = secondsSince(start);
  return r;
}

void row(const char* stage, int threads, const Run& r, int B) {
  std::printf("| %-62s | %7d | %8.2f s | %-22s | %5ld MB |\n", stage, threads, r.wall,
              perSecond(B, r.wall, "permutations").c_str(), peakResidentMegabytes());
  std::fflush(stdout);
}

// Compares bit patterns rather than values, so 0.0 and -0.0 would count as different. The lengths
// are taken from a alone: both runs must come from studies with the same number of sets.
bool sameBytes(const Run& a, const Run& b) {
  return std::memcmp(a.pLS.data(), b.pLS.data(), a.pLS.size() * sizeof(double)) == 0 &&
         std::memcmp(a.pKS.data(), b.pKS.data(), a.pKS.size() * sizeof(double)) == 0;
}

}  // namespace

int main(int argc, char** argv) {
  const int B = argc > 1 ? std::atoi(argv[1]) : 1000;
  const int identityB = argc > 2 ? std::atoi(argv[2]) : B;
  const int all = hardwareThreadCount();
  StudyRecipe recipe;
  recipe.genes = 20000;
  recipe.arrays = 40;
  // 20000 genes in modules of 200 give 100 modules, and 20 sets in each give the 2000 sets.
  recipe.moduleSize = 200;
  recipe.setsPerModule = 20;
  recipe.smallestSet = 10;
  recipe.largestSet = 200;
  recipe.rho = 0.1;
  recipe.enrichedModules = 0.05;
  recipe.effect = 0.8;
  recipe.precisionShape = 4.0;
  recipe.seed = 20261220;
  const SimulatedStudy s = simulateStudy(recipe);
  // Computed once and shared by the two-class runs, so these differ only in permutations, threads
  // and refit.
  const Observed o = observe(s, all);
  long members = static_cast<long>(s.members.size());
  std::printf("20000 genes x 40 arrays (20 v 20), %zu sets (%ld members), %d permutations\n\n",
              s.sizes.size(), members, B);
  std::printf("| %-62s | threads | wall       | throughput             | peak     |\n", "stage");
  std::printf("|---|---|---|---|---|\n");
  const Run plain = run(s, o, B, all, 0);
  row("permutation null, two-class t", all, plain, B);
  const Run refit = run(s, o, B, all, 1);
  char stage[128];
  std::snprintf(stage, sizeof stage, "permutation null, variance model refitted (used in %d)",
                refit.outcome.varianceModelUsed);
  row(stage, all, refit, B);

  // The same null on 1, 3 and all threads (fewer permutations on request).
  const Run one = run(s, o, identityB, 1, 0);
  row("permutation null, two-class t (identity check)", 1, one, identityB);
  const Run three = run(s, o, identityB, 3, 0);
  row("permutation null, two-class t (identity check)", 3, three, identityB);
  const Run many = run(s, o, identityB, all, 0);
  row("permutation null, two-class t (identity check)", all, many, identityB);
  std::printf("\np-values byte-identical on 1, 3 and %d threads: %s\n", all,
              sameBytes(one, three) && sameBytes(one, many) ? "yes" : "NO");

  // The same arrays in 3 and in 4 classes (ANOVA F, numerator df 2 and 3),
  // one thread: the cost of one relabelling by the F tail's degrees.
  double perRelabelling[5] = {};
  for (int classes : {3, 4}) {
    SimulatedStudy multi = s;
    multi.ngroup = classes;
    multi.classSizes.assign(static_cast<std::size_t>(classes), 0);
    for (int j = 0; j < multi.arrays; ++j) {
      // Integer division cuts the arrays into contiguous blocks with labels from 1. With 40 arrays
      // and 3 classes, j = 13 gives 1 + 39 / 40 = 1 and j = 14 gives 1 + 42 / 40 = 2, for sizes
      // 14, 13 and 13; 4 classes get 10 each.
      const int label = 1 + j * classes / multi.arrays;
      multi.classLabels[static_cast<std::size_t>(j)] = label;
      ++multi.classSizes[static_cast<std::size_t>(label - 1)];
    }
    // The observed statistics depend on the labels, so they are computed anew for each grouping.
    // The temporary lives until run returns, which keeps the request's pointers valid.
    const Run r = run(multi, observe(multi, all), identityB, 1, 0);
    std::snprintf(stage, sizeof stage, "permutation null, %d classes (F, numerator df %d)", classes, classes - 1);
    row(stage, 1, r, identityB);
    perRelabelling[classes] = r.wall / identityB;
    // A digest of the p-values' bytes, to compare two builds.
    std::uint64_t digest = 1469598103934665603ull;
    for (const std::vector<double>* v : {&r.pLS, &r.pKS})
      for (double x : *v) {
        std::uint64_t bits;
        std::memcpy(&bits, &x, sizeof bits);
        // Each step depends on the digest so far, so the order of the values counts: LS first,
        // then KS. The unsigned product wraps modulo 2^64 by definition.
        digest = (digest ^ bits) * 1099511628211ull;
      }
    std::printf("  p-values digest %016llx\n", static_cast<unsigned long long>(digest));
  }
  std::printf("\n4 classes / 3 classes per relabelling: %.2f\n", perRelabelling[4] / perRelabelling[3]);
  return 0;
}
