// The exact null tails against direct mode: the time to fill the exact
// pLS and pKS of every set, on one thread and on more, beside the direct
// mode's time (100000 draws per set) on one thread.
//
// Workload: a two-class study of 20000 genes x 40 arrays (normal values, a
// fixed seed) with a tenth of the genes shifted, its t-test p-values, 2000
// gene sets of 5..500 genes (sizes log-uniform), half of them drawn from the
// shifted genes in part.
//
//   build/bench/gsengine_exact_null_bench [DIRECT_SETS [SMALLEST LARGEST [VALUES]]]
// DIRECT_SETS (default 2000): direct mode runs on the first sets only and
// its time is scaled to all sets by the drawn indices (0 skips it).
// SMALLEST..LARGEST (default 5..500): the band of set sizes, e.g. 5 10,
// 15 200. VALUES: a file to write every set's size, pLS, pLSLow, pLSHigh
// and pKS to (all digits), to compare two builds.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <vector>

#include "bench_support.h"
#include "core/parallel_loops.h"
#include "genesets/exact_null.h"
#include "genesets/gene_set_scoring.h"
#include "genetests/gene_tests.h"

namespace {

constexpr int kGenes = 20000, kArrays = 40, kSets = 2000;

struct Workload {
  std::vector<double> p;
  std::vector<int> sizes, members;
  std::vector<std::size_t> offsets{0};
};

Workload makeWorkload(int smallest, int largest) {
  Workload w;
  std::mt19937_64 gen(20261221);
  std::normal_distribution<double> z(0, 1);
  std::vector<double> matrix(static_cast<std::size_t>(kGenes) * kArrays);
  for (int g = 0; g < kGenes; ++g)
    for (int j = 0; j < kArrays; ++j)
      matrix[static_cast<std::size_t>(g) * kArrays + static_cast<std::size_t>(j)] =
          z(gen) + (g < kGenes / 10 && j < kArrays / 2 ? 0.8 : 0.0);
  int classSizes[2] = {kArrays / 2, kArrays / 2};
  std::vector<int> labels(kArrays);
  for (int j = 0; j < kArrays; ++j) labels[static_cast<std::size_t>(j)] = j < kArrays / 2 ? 1 : 2;
  GeneTestInput in;
  in.classSizes = classSizes;
  in.ngroup = 2;
  in.classLabels = labels.data();
  in.nspot = kGenes;
  in.arrayCount = kArrays;
  in.logRatios = matrix.data();
  std::vector<double> stat(kGenes);
  w.p.resize(kGenes);
  testGenes(in, stat.data(), w.p.data(), hardwareThreadCount());
  std::uniform_real_distribution<double> u(0, 1);
  for (int s = 0; s < kSets; ++s) {
    const int m = static_cast<int>(std::min<double>(largest, std::exp(std::log(smallest) + u(gen) * (std::log(largest + 1.0) - std::log(smallest)))));
    const double shifted = s % 2 == 0 ? 0.0 : u(gen);  // share of members from the shifted genes
    w.sizes.push_back(m);
    for (int k = 0; k < m; ++k)
      w.members.push_back(1 + static_cast<int>(gen() % (u(gen) < shifted ? kGenes / 10 : kGenes)));
    w.offsets.push_back(w.members.size());
  }
  return w;
}

double timeExact(const Workload& w, int threads, ExactNullResults& r) {
  ExactNullInput in{kGenes, w.p.data(), kSets, w.sizes.data(), w.offsets.data(), w.members.data()};
  const auto t0 = std::chrono::steady_clock::now();
  computeExactNull(in, threads, r);
  return secondsSince(t0);
}

double timeDirect(const Workload& w, int sets) {
  GeneSetResults results;
  for (auto* v : {&results.statLS, &results.pLS, &results.statKS, &results.pKS})
    v->assign(static_cast<std::size_t>(sets), 0.0);
  CalibrationTables tables;
  GeneSetScoringInput input;
  input.setCount = sets;
  input.setSizes = w.sizes.data();
  input.setOffsets = w.offsets.data();
  input.members = w.members.data();
  input.genes = {kGenes, w.p.data(), kNullDrawCount};
  input.tables = &tables;
  GeneSetSamplingOptions options;
  options.threadCount = 1;
  RandomStream stream{123456789};
  const auto t0 = std::chrono::steady_clock::now();
  scoreGeneSets(input, stream, results, {}, options);
  return secondsSince(t0);
}

}  // namespace

int main(int argc, char** argv) {
  const int directSets = argc > 1 ? std::clamp(std::atoi(argv[1]), 0, kSets) : kSets;
  const int smallest = argc > 3 ? std::max(1, std::atoi(argv[2])) : 5;
  const int largest = argc > 3 ? std::max(smallest, std::atoi(argv[3])) : 500;
  const Workload w = makeWorkload(smallest, largest);
  double indices = 0, indicesTimed = 0;
  for (int i = 0; i < kSets; ++i) {
    indices += static_cast<double>(kNullDrawCount) * w.sizes[static_cast<std::size_t>(i)];
    if (i < directSets) indicesTimed += static_cast<double>(kNullDrawCount) * w.sizes[static_cast<std::size_t>(i)];
  }
  std::printf("exact null, %d genes x %d arrays, %d sets of %d..%d, %d cores\n", kGenes, kArrays, kSets, smallest,
              largest, hardwareThreadCount());
  double direct = 0;
  if (directSets > 0) {
    direct = timeDirect(w, directSets) * indices / indicesTimed;
    std::printf("direct mode, 1 thread: %.2f s%s\n", direct, directSets < kSets ? " (scaled from a part)" : "");
  }
  std::printf("| %7s | %9s | %8s | %16s |\n", "threads", "exact", "speed-up", "share of direct");
  double one = 0;
  std::vector<int> counts{1, 2, 4, 8, hardwareThreadCount()};
  counts.erase(std::unique(counts.begin(), counts.end()), counts.end());
  ExactNullResults first;
  for (int threads : counts) {
    if (threads > hardwareThreadCount()) continue;
    ExactNullResults r;
    const double t = timeExact(w, threads, r);
    if (threads == 1) {
      one = t;
      first = r;
    } else if (r.pLS != first.pLS || r.pKS != first.pKS) {
      std::printf("results differ on %d threads\n", threads);
    }
    char share[32] = "-";
    if (direct > 0) std::snprintf(share, sizeof share, "%.4f", t / direct);
    std::printf("| %7d | %7.3f s | %7.2fx | %16s |\n", threads, t, one / t, share);
    std::fflush(stdout);
  }
  if (argc > 4) {
    std::FILE* out = std::fopen(argv[4], "w");
    if (out == nullptr) {
      std::perror(argv[4]);
      return 1;
    }
    for (std::size_t i = 0; i < first.pLS.size(); ++i)
      std::fprintf(out, "%d\t%.17g\t%.17g\t%.17g\t%.17g\n", w.sizes[i], first.pLS[i], first.pLSLow[i],
                   first.pLSHigh[i], first.pKS[i]);
    std::fclose(out);
  }
  // How wide the LS bracket is, by set size.
  std::printf("\nLS bracket high/low, worst by set size\n| %9s | %10s |\n", "sizes", "high/low");
  const int edges[] = {5, 10, 30, 100, 300, 501};
  for (int e = 0; e + 1 < 6; ++e) {
    double worst = 1;
    for (int i = 0; i < kSets; ++i) {
      const int m = w.sizes[static_cast<std::size_t>(i)];
      const std::size_t at = static_cast<std::size_t>(i);
      if (m >= edges[e] && m < edges[e + 1] && first.pLSLow[at] > 0)
        worst = std::max(worst, first.pLSHigh[at] / first.pLSLow[at]);
    }
    std::printf("| %4d..%-4d | %10.4f |\n", edges[e], edges[e + 1] - 1, worst);
  }
  return 0;
}
