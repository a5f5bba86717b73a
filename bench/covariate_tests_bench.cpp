// The gene stage with covariates: 20000 genes x 200 arrays (100 v 100),
// the plain two-sample t against the t of the class in y ~ 1 + 3
// covariates + class (two numbers and a two-level factor), on 1 thread and
// on all cores, best of five; and whether the results are the same bytes
// on 1 and all threads.
//
//   build/bench/gsengine_covariate_bench [GENES [ARRAYS]]
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <vector>

#include "bench_support.h"
#include "core/parallel_loops.h"
#include "genetests/gene_tests.h"

namespace {

// Covariates lie one after another, each a run of `arrays` values: covariate k of array j is at k
// * arrays + j. Labels are 1 or 2, in array order.
struct Study {
  int genes = 0, arrays = 0;
  std::vector<int> sizes, labels;
  std::vector<double> matrix, covariates;
};

Study study(int genes, int arrays) {
  Study s;
  s.genes = genes;
  s.arrays = arrays;
  // An odd count gives the extra array to class 2: 201 arrays split into 100 and 101. The labels
  // below use the same cut and must agree with these sizes.
  s.sizes = {arrays / 2, arrays - arrays / 2};
  std::mt19937_64 engine(20270101);
  std::normal_distribution<double> normal(0.0, 1.0);
  for (int j = 0; j < arrays; ++j) s.labels.push_back(j < arrays / 2 ? 1 : 2);
  // The third covariate is the two-level factor, 1 for arrays 0, 3, 6 and so on (67 of 200). It
  // draws nothing from the engine, but the other two do, so changing them also changes the matrix
  // drawn next.
  for (int k = 0; k < 3; ++k)
    for (int j = 0; j < arrays; ++j) s.covariates.push_back(k == 2 ? (j % 3 == 0 ? 1.0 : 0.0) : normal(engine));
  s.matrix.resize(static_cast<std::size_t>(genes) * static_cast<std::size_t>(arrays));
  for (double& v : s.matrix) v = 8.0 + normal(engine);
  return s;
}

struct Timing {
  double best = 1e300;
  std::vector<double> statistic, p;
};

// The input only points into `s`. The result arrays are sized before the clock starts and
// overwritten in each round, so they hold the last round's values while `best` is the shortest
// time.
Timing time(const Study& s, bool covariates, int threads) {
  GeneTestInput in;
  in.classSizes = s.sizes.data();
  in.ngroup = 2;
  in.classLabels = s.labels.data();
  in.nspot = s.genes;
  in.arrayCount = s.arrays;
  in.logRatios = s.matrix.data();
  if (covariates) {
    in.covariates = s.covariates.data();
    // Must match the number of covariates that study() generates.
    in.covariateCount = 3;
  }
  Timing t;
  t.statistic.resize(static_cast<std::size_t>(s.genes));
  t.p.resize(t.statistic.size());
  for (int round = 0; round < 5; ++round) {
    const auto start = std::chrono::steady_clock::now();
    testGenes(in, t.statistic.data(), t.p.data(), threads);
    t.best = std::min(t.best, secondsSince(start));
  }
  return t;
}

}  // namespace

int main(int argc, char** argv) {
  const int genes = argc > 1 ? std::atoi(argv[1]) : 20000;
  const int arrays = argc > 2 ? std::atoi(argv[2]) : 200;
  const Study s = study(genes, arrays);
  const int all = hardwareThreadCount();
  std::printf("| gene stage, %d genes x %d arrays | threads | best of 5 | per gene | vs plain t |\n", genes, arrays);
  std::printf("|---|---:|---:|---:|---:|\n");
  for (int threads : {1, all}) {
    const Timing plain = time(s, false, threads), adjusted = time(s, true, threads);
    // Per gene is wall time over genes, not multiplied by threads: 0.02 s for 20000 genes is 1 us.
    std::printf("| plain two-sample t | %d | %.4f s | %.2f us | 1.00x |\n", threads, plain.best,
                1e6 * plain.best / genes);
    std::printf("| t of the class with 3 covariates | %d | %.4f s | %.2f us | %.2fx |\n", threads, adjusted.best,
                1e6 * adjusted.best / genes, adjusted.best / plain.best);
  }
  const Timing one = time(s, true, 1), many = time(s, true, all);
  // Compares bits, not values: 0.0 and -0.0 would differ, and identical NaNs match.
  const bool same = std::memcmp(one.statistic.data(), many.statistic.data(), one.statistic.size() * sizeof(double)) == 0 &&
                    std::memcmp(one.p.data(), many.p.data(), one.p.size() * sizeof(double)) == 0;
  std::printf("same bytes on 1 and %d threads: %s\n", all, same ? "yes" : "NO");
  return same ? 0 : 1;
}
