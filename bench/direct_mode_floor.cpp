// Direct mode against its floor: the engine's direct-mode scoring beside the
// bare loop that only draws the same indices from the same stream (same
// generator, same index formula, one chain) and sums one gathered score per
// index, on 1 thread and on all cores.
//
// Then each build of the draw kernel (portable, AVX2, AVX-512) against the
// bare loop, on one thread.
//
// Workload: a two-class study of 20000 genes x 40 arrays (normal values, a
// fixed seed), its t-test p-values, 1000 gene sets of 5..500 genes (sizes
// log-uniform); 100000 draws per set.
//
//   build/bench/gsengine_direct_floor [SETS [THREADS]]
//   build/bench/gsengine_direct_floor kernels [ROUNDS]
// SETS (default 1000) scores only the first sets; THREADS (default all
// cores) is the many-thread count. `kernels` runs only the comparison of
// the builds, ROUNDS (default 9) times. GSENGINE_KERNEL=portable|avx2|avx512
// has the engine's scoring use that build.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string_view>
#include <vector>

#include "bench_support.h"
#include "core/parallel_loops.h"
#include "genesets/decided_draws.h"
#include "genesets/gene_set_scoring.h"
#include "genesets/gene_set_statistics.h"
#include "genetests/gene_tests.h"
#include "numeric/random_stream.h"

// Where results go so that the loops timed are not optimised away.
std::int64_t benchmarkSink = 0;

namespace {

constexpr int kGenes = 20000, kArrays = 40, kSets = 1000, kDraws = 100000;

struct Workload {
  std::vector<double> p;
  std::vector<int> sizes, members;
  std::vector<std::size_t> offsets{0};
};

Workload makeWorkload() {
  Workload w;
  std::mt19937_64 gen(20261220);
  std::normal_distribution<double> z(0, 1);
  std::vector<double> matrix(static_cast<std::size_t>(kGenes) * kArrays);
  for (double& v : matrix) v = z(gen);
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
    const int m = static_cast<int>(std::exp(std::log(5.0) + u(gen) * (std::log(500.0) - std::log(5.0))));
    w.sizes.push_back(m);
    for (int k = 0; k < m; ++k) w.members.push_back(1 + static_cast<int>(gen() % kGenes));
    w.offsets.push_back(w.members.size());
  }
  return w;
}

GeneSetScoringInput scoringInput(const Workload& w, int sets, const CalibrationTables& tables) {
  GeneSetScoringInput input;
  input.setCount = sets;
  input.setSizes = w.sizes.data();
  input.setOffsets = w.offsets.data();
  input.members = w.members.data();
  input.genes = {kGenes, w.p.data(), kDraws};
  input.tables = &tables;
  return input;
}

double timeEngine(const Workload& w, int sets, int threads, GeneSetResults& results) {
  for (auto* v : {&results.statLS, &results.pLS, &results.statKS, &results.pKS})
    v->assign(static_cast<std::size_t>(sets), 0.0);
  CalibrationTables tables;
  GeneSetSamplingOptions options;
  options.threadCount = threads;
  RandomStream stream{123456789};
  const auto t0 = std::chrono::steady_clock::now();
  scoreGeneSets(scoringInput(w, sets, tables), stream, results, {}, options);
  return secondsSince(t0);
}

// The floor: the same indices from the same stream, one score gathered and
// summed per index, the LS count kept so nothing is optimised away. Blocks
// of draws start at their own offset, as the engine's do.
double timeBareLoop(const Workload& w, const GeneSetResults& observed, int sets, int threads,
                    std::int64_t& checksum) {
  std::vector<double> scores(kGenes);
  computeLsScores(w.p.data(), kGenes, scores.data());
  constexpr int kBlock = 2000;
  struct Unit {
    int set, firstDraw;
  };
  std::vector<Unit> units;
  std::vector<std::int64_t> start;
  RandomStream stream{123456789};
  for (int i = 0; i < sets; ++i) {
    start.push_back(stream.state);
    skipRandomStream(stream, static_cast<std::uint64_t>(kDraws) * static_cast<std::uint64_t>(w.sizes[static_cast<std::size_t>(i)]));
    for (int t = 0; t < kDraws; t += kBlock) units.push_back({i, t});
  }
  std::vector<std::int64_t> counts(units.size());
  const auto t0 = std::chrono::steady_clock::now();
  parallelUnits(static_cast<std::int64_t>(units.size()), threads, [&](std::int64_t u, int) {
    const Unit unit = units[static_cast<std::size_t>(u)];
    const int m = w.sizes[static_cast<std::size_t>(unit.set)];
    const double observedLs = observed.statLS[static_cast<std::size_t>(unit.set)];
    std::int64_t state = jumpRandomState(start[static_cast<std::size_t>(unit.set)],
                                         static_cast<std::uint64_t>(unit.firstDraw) * static_cast<std::uint64_t>(m));
    std::int64_t count = 0;
    for (int d = 0; d < kBlock; ++d) {
      double sum = 0.0;
      for (int k = 0; k < m; ++k) {
        state = nextRandomState(state);
        sum += scores[static_cast<std::size_t>(fastUniformInteger(state, kGenes) - 1)];
      }
      count += sum / m >= observedLs;
    }
    counts[static_cast<std::size_t>(u)] = count;
  });
  const double wall = secondsSince(t0);
  checksum = 0;
  for (std::int64_t c : counts) checksum += c;
  return wall;
}

// Each build of the draw kernel this processor runs, one thread, against
// the bare loop on the same draws: sets of 5, 20, 100 and 400 genes with an
// observed KS that 44% to 54% of the draws reach. The builds and the bare
// loop take turns, `rounds` times, so that each round's ratios compare runs
// close in time on a loaded machine; the median ratio and its spread.
void compareKernels(const Workload& w, int rounds) {
  GeneOrder order;
  orderGenes(kGenes, w.p.data(), order);
  const int sizes[] = {5, 20, 100, 400};
  const double observedKs[] = {0.26, 0.13, 0.059, 0.029};
  DecisionTable tables[4];
  double indices = 0;
  for (int s = 0; s < 4; ++s) {
    buildDecisionTable(order, sizes[s], 1.0, observedKs[s], tables[s]);
    indices += 4000000.0 / sizes[s] * sizes[s];
  }
  std::vector<double> seconds[4], ratios[4];
  std::int64_t keep = 0;
  for (int round = 0; round < rounds; ++round) {
    double total[4] = {0, 0, 0, 0};
    for (int s = 0; s < 4; ++s) {
      const int m = sizes[s], draws = 4000000 / m;
      for (int k = 0; k < 4; ++k) {
        if (k > 0 && !drawKernelAvailable(static_cast<DrawKernel>(k - 1))) continue;
        const auto t0 = std::chrono::steady_clock::now();
        if (k == 0) {
          std::int64_t state = 123456789;
          for (int d = 0; d < draws; ++d) {
            double sum = 0.0;
            for (int j = 0; j < m; ++j) {
              state = nextRandomState(state);
              sum += order.scores[static_cast<std::size_t>(fastUniformInteger(state, kGenes) - 1)];
            }
            keep += sum / m >= 1.0;
          }
        } else {
          DrawDecisions decisions;
          decideDraws(tables[s], 123456789, draws, decisions, nullptr, nullptr, static_cast<DrawKernel>(k - 1));
          keep += decisions.lsReached;
        }
        total[k] += secondsSince(t0);
      }
    }
    for (int k = 0; k < 4; ++k) {
      seconds[k].push_back(total[k]);
      ratios[k].push_back(total[k] / total[0]);
    }
  }
  auto median = [](std::vector<double> v) {
    std::sort(v.begin(), v.end());
    const std::size_t n = v.size();
    return n % 2 == 1 ? v[n / 2] : 0.5 * (v[n / 2 - 1] + v[n / 2]);
  };
  std::printf("\n| %-9s | %9s | %-18s | %-13s |\n", "kernel", "ns/index", "ratio to bare loop", "ratio spread");
  const char* names[] = {"bare loop", "portable", "avx2", "avx512"};
  for (int k = 0; k < 4; ++k) {
    if (k > 0 && !drawKernelAvailable(static_cast<DrawKernel>(k - 1))) {
      std::printf("| %-9s | %9s | %-18s | %-13s |\n", names[k], "-", "not on this processor", "");
      continue;
    }
    const auto [least, most] = std::minmax_element(ratios[k].begin(), ratios[k].end());
    char spread[32];
    std::snprintf(spread, sizeof spread, "%.2f-%.2f", *least, *most);
    std::printf("| %-9s | %9.2f | %17.2fx | %-13s |\n", names[k], 1e9 * median(seconds[k]) / indices,
                median(ratios[k]), spread);
  }
  benchmarkSink = keep;
  std::printf("(median of %d rounds, one thread, sets of 5, 20, 100 and 400 genes; %s is used unless "
              "GSENGINE_KERNEL names another)\n",
              rounds, names[1 + static_cast<int>(fastestDrawKernel())]);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1 && std::string_view(argv[1]) == "kernels") {
    compareKernels(makeWorkload(), argc > 2 ? std::max(std::atoi(argv[2]), 1) : 9);
    return 0;
  }
  const int sets = argc > 1 ? std::min(std::max(std::atoi(argv[1]), 1), kSets) : kSets;
  const int many = argc > 2 ? std::max(std::atoi(argv[2]), 1) : hardwareThreadCount();
  const Workload w = makeWorkload();
  double indices = 0;
  for (int i = 0; i < sets; ++i) indices += static_cast<double>(kDraws) * w.sizes[static_cast<std::size_t>(i)];
  std::printf("direct mode, %d genes x %d arrays, %d sets of 5..500, %.3g drawn indices, %d cores\n", kGenes,
              kArrays, sets, indices, hardwareThreadCount());
  std::printf("| %7s | %11s | %11s | %9s | %9s | %-10s |\n", "threads", "engine", "bare loop", "ns/index",
              "ratio", "speed-up");
  double engineOne = 0, bareOne = 0;
  for (int threads : {1, many}) {
    if (threads == many && many == 1 && engineOne > 0) break;
    GeneSetResults results;
    const double engine = timeEngine(w, sets, threads, results);
    std::int64_t bareLs = 0;
    const double bare = timeBareLoop(w, results, sets, threads, bareLs);
    // The bare loop's LS count is the engine's: the same draws were summed.
    double engineLs = 0;
    for (int i = 0; i < sets; ++i) engineLs += results.pLS[static_cast<std::size_t>(i)] * kDraws;
    if (std::llround(engineLs) != bareLs)
      std::printf("LS counts differ: engine %.0f, bare loop %lld\n", engineLs, static_cast<long long>(bareLs));
    if (threads == 1) {
      engineOne = engine;
      bareOne = bare;
    }
    char speedup[48];
    std::snprintf(speedup, sizeof speedup, "%.1f / %.1f", engineOne / engine, bareOne / bare);
    std::printf("| %7d | %9.2f s | %9.2f s | %9.2f | %8.2fx | %-10s |\n", threads, engine, bare,
                1e9 * engine * threads / indices, engine / bare, speedup);
    std::fflush(stdout);
  }
  std::printf("ratio: engine time / bare loop time; ns/index: engine, per thread; speed-up: engine / bare loop "
              "against one thread\n");
  compareKernels(w, 9);
  return 0;
}
