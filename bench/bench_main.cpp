// Benchmarks of the expensive stages, on workloads made with a fixed seed.
// Prints a table: stage, threads, wall time, throughput, and for the gene set
// sampler the ratio against the straightforward sequential sampler.
//
//   build/bench/gsengine_bench [all|ranking|sampling|calibration|study|scaling [SETS]]
#include <sys/resource.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "bench_support.h"
#include "core/partial_rank.h"
#include "core/parallel_loops.h"
#include "genesets/calibration.h"
#include "genesets/gene_set_scoring.h"
#include "genesets/gene_set_statistics.h"
#include "genesets/null_sampler.h"
#include "genetests/gene_tests.h"
#include "numeric/numerical_library.h"
#include "variance/variance_model_fit.h"

namespace {

// Times the costly stages on seeded synthetic data and prints one table row per stage and thread
// count. Each benchmark builds its input before starting the clock, calls the library, then hands
// the wall time and a formatted rate to the row printer, which also adds the peak memory of the
// whole process so far, so that column cannot fall from one row to the next. Gene set workloads
// come from makeSets; timeDirect scores them for both the sampling and scaling benchmarks. The
// straightforward sampler runs on a small share of the work, so it is compared by rate, not by
// time.
void row(const char* stage, int threads, double wall, const std::string& throughput,
         const std::string& note = "") {
  std::printf("| %-40s | %7d | %9.3f s | %-26s | %6ld MB | %s\n", stage, threads, wall,
              throughput.c_str(), peakResidentMegabytes(), note.c_str());
  // Flushed row by row so that finished stages show at once even when the output goes to a pipe or
  // a file.
  std::fflush(stdout);
}

void benchRanking() {
  std::mt19937_64 gen(1);
  std::uniform_real_distribution<double> u(0, 1);
  const int n = 700000;
  std::vector<double> x(n);
  for (double& v : x) v = u(gen);
  std::vector<int> r(n);
  auto t0 = std::chrono::steady_clock::now();
  partialRank(x.data(), n, r.data(), n);
  row("partialRank n = k = 700000", 1, secondsSince(t0), perSecond(n, secondsSince(t0), "values"));
}

struct SetWorkload {
  std::vector<double> p;
  std::vector<int> sizes, members;
  // Starts with 0 and gains one entry per set, so set s owns members[offsets[s]] up to but not
  // including members[offsets[s + 1]].
  std::vector<std::size_t> offsets{0};
};

// 20000 genes, 1000 gene sets with sizes log-uniform between lo and hi.
SetWorkload makeSets(int lo, int hi) {
  SetWorkload w;
  std::mt19937_64 gen(20261220);
  std::uniform_real_distribution<double> u(0, 1);
  w.p.resize(20000);
  for (double& v : w.p) v = u(gen);
  for (int s = 0; s < 1000; ++s) {
    // Uniform on the log scale: with 5..500 and a draw of 0.5 the size is exp(log 5 + 0.5 * log
    // 100) = 50, so about half the sets are smaller than 50. The cast rounds down.
    const int m = static_cast<int>(std::exp(std::log(lo) + u(gen) * (std::log(hi) - std::log(lo))));
    w.sizes.push_back(m);
    // Gene numbers start at 1, not 0, and are drawn with replacement, so a set can hold the same
    // gene twice.
    for (int k = 0; k < m; ++k) w.members.push_back(1 + static_cast<int>(gen() % 20000));
    w.offsets.push_back(w.members.size());
  }
  return w;
}

// FNV-1a over the bits of both critical-value tables.
std::uint64_t tableDigest(const CalibrationTables& tables) {
  std::uint64_t h = 1469598103934665603ull;
  for (const std::vector<double>* t : {&tables.lsCritical, &tables.ksCritical})
    for (double v : *t) {
      // Hashing the bit pattern makes the digest react to a change in the last bit of a value,
      // which a printed decimal could hide.
      std::uint64_t bits;
      std::memcpy(&bits, &v, sizeof bits);
      // Mixes in a whole 64-bit word per step, so the result also depends on the order of the
      // values: the LS table first, then the KS table.
      h = (h ^ bits) * 1099511628211ull;
    }
  return h;
}

// Seconds to score the first `sets` gene sets in direct mode.
double timeDirect(const SetWorkload& w, int sets, int threads, bool reference, double& draws) {
  GeneSetResults results;
  // The result arrays are sized here, ahead of the clock, so their allocation is not part of the
  // measured time.
  for (auto* v : {&results.statLS, &results.pLS, &results.statKS, &results.pKS})
    v->assign(static_cast<std::size_t>(sets), 0.0);
  CalibrationTables tables;
  GeneSetSamplingOptions options;
  options.threadCount = threads;
  options.reference = reference;
  // Every call starts from the same state, so runs with different thread counts or samplers begin
  // from the same stream.
  RandomStream stream{123456789};
  GeneSetScoringInput input;
  input.setCount = sets;
  input.setSizes = w.sizes.data();
  input.setOffsets = w.offsets.data();
  input.members = w.members.data();
  input.genes = {20000, w.p.data(), 100000};
  input.tables = &tables;
  // The work is counted in random indices, 100000 draws times the set size: a set of 50 genes adds
  // 5 million. The caller divides this by the wall time to get a rate.
  draws = 0;
  for (int i = 0; i < sets; ++i) draws += 100000.0 * w.sizes[static_cast<std::size_t>(i)];
  auto t0 = std::chrono::steady_clock::now();
  scoreGeneSets(input, stream, results, {}, options);
  return secondsSince(t0);
}

void benchSampling() {
  const int all = hardwareThreadCount();
  const SetWorkload direct = makeSets(5, 500);
  // The straightforward sampler is timed on the first 20 sets and scaled by
  // the number of random indices, which its cost is proportional to.
  double refDraws = 0, draws = 0;
  const double refWall = timeDirect(direct, 20, 1, true, refDraws);
  double total = 0;
  for (int m : direct.sizes) total += 100000.0 * m;
  // Indices per second of the straightforward sampler on one thread, the base for both ratios
  // below. The row on all cores therefore includes the gain from threads as well as that from the
  // sampler.
  const double refRate = refDraws / refWall;
  row("direct, straightforward (20 sets)", 1, refWall, perSecond(refDraws, refWall, "indices"));
  for (int threads : {1, all}) {
    const double wall = timeDirect(direct, 1000, threads, false, draws);
    char note[64];
    // Rates are compared because the two runs cover 20 and 1000 sets: 2e9 indices per second
    // against 1e8 would print 20.0x.
    std::snprintf(note, sizeof note, "%.1fx the straightforward sampler", (draws / wall) / refRate);
    row("direct, 1000 sets of 5..500", threads, wall, perSecond(draws, wall, "indices"), note);
  }
}

// The calibration of the approximate mode, on sets of 5..5000; prints a
// digest of both tables, which must not change when the sampler does.
void benchCalibration() {
  const int all = hardwareThreadCount();
  const SetWorkload approx = makeSets(5, 5000);
  // The straightforward calibration, on three sizes across the ladder.
  double refApproxRate = 0;
  {
    const std::vector<int> some{5, 100, 1000};
    // The critical values need kLevelCount slots for each requested size, so both arrays must grow
    // if sizes are added to the list above.
    double levels[kLevelCount], ls[3 * kLevelCount], ks[3 * kLevelCount];
    fillLevels(levels);
    GeneSetSamplingOptions options;
    options.reference = true;
    const NullSampleRequest request{20000, approx.p.data(), 100000};
    RandomStream stream{123456789};
    auto t0 = std::chrono::steady_clock::now();
    sampleCriticalValues(request, some, levels, stream, ls, ks, nullptr, options);
    // 1105 genes over the three sizes times 100000 draws gives 110.5 million indices; this sum
    // must follow the list of sizes.
    const double wall = secondsSince(t0), indices = 100000.0 * (5 + 100 + 1000);
    refApproxRate = indices / wall;
    row("approximate, straightforward (3 sizes)", 1, wall, perSecond(indices, wall, "indices"));
  }
  for (int threads : {1, all}) {
    CalibrationTables tables;
    GeneSetSamplingOptions options;
    options.threadCount = threads;
    RandomStream stream{123456789};
    auto t0 = std::chrono::steady_clock::now();
    calibrateNullTables({20000, approx.p.data(), 100000}, 1000, 5000, approx.sizes.data(), stream, tables, {},
                        options);
    // The list is asked for again only to count indices. The rate is right only as long as
    // calibrateNullTables works from the same sizes, so both calls must get the same arguments.
    const std::vector<int> L = chooseCalibrationSizes(1000, 5000, approx.sizes.data());
    double indices = 0;
    for (int m : L) indices += 100000.0 * m;
    const double wall = secondsSince(t0);
    char note[96];
    std::snprintf(note, sizeof note, "%.1fx the straightforward sampler, tables %016llx",
                  (indices / wall) / refApproxRate, static_cast<unsigned long long>(tableDigest(tables)));
    row("approximate, calibration 5..5000", threads, wall, perSecond(indices, wall, "indices"), note);
  }
}

// Speed-up of direct sampling against thread count, on the first `sets`
// sets of the standard workload.
void benchScaling(int sets, int most) {
  const SetWorkload direct = makeSets(5, 500);
  double draws = 0, single = 0;
  for (int threads = 1; threads <= most; threads = threads < 8 ? threads * 2 : threads + 7) {
    if (threads > most) threads = most;
    const double wall = timeDirect(direct, sets, threads, false, draws);
    // The loop starts at one thread, so this is set before any later row divides by it, and the
    // first row reads 1.00x.
    if (threads == 1) single = wall;
    char note[64];
    std::snprintf(note, sizeof note, "%.2fx one thread", single / wall);
    row("direct, scaling", threads, wall, perSecond(draws, wall, "indices"), note);
    if (threads == most) break;
  }
}

// Stores only the pointers, so the caller's sizes, labels and matrix must outlive the returned
// input. Callers add the variance model or survival fields afterwards.
GeneTestInput twoClassStudy(const int* sizes, const int* labels, int genes, int arrays, const double* matrix) {
  GeneTestInput in;
  in.classSizes = sizes;
  in.ngroup = 2;
  in.classLabels = labels;
  in.nspot = genes;
  in.arrayCount = arrays;
  in.logRatios = matrix;
  return in;
}

// A large two-class study with the variance model, and a survival study.
void benchStudy() {
  const int all = hardwareThreadCount();
  const int genes = 50000, arrays = 200;
  std::mt19937_64 gen(7);
  std::normal_distribution<double> z(0, 1);
  // Gene precisions drawn from the model itself (shape 4, scale 0.5).
  std::gamma_distribution<double> precision(4.0, 0.5);
  // Stored gene by gene: the values of gene g fill the 200 places from g * arrays on.
  std::vector<double> matrix(static_cast<std::size_t>(genes) * arrays);
  for (int g = 0; g < genes; ++g) {
    // The variance is the inverse of the drawn precision. The gamma mean is 4 * 0.5 = 2, so a
    // typical standard deviation is near 0.71. Both classes share it and a mean of zero, so no
    // gene truly differs between them.
    const double sd = 1.0 / std::sqrt(precision(gen));
    for (int j = 0; j < arrays; ++j) matrix[static_cast<std::size_t>(g) * arrays + j] = sd * z(gen);
  }
  int sizes[2] = {arrays / 2, arrays / 2};
  std::vector<int> labels(arrays);
  for (int j = 0; j < arrays; ++j) labels[static_cast<std::size_t>(j)] = j < arrays / 2 ? 1 : 2;
  for (int threads : {1, all}) {
    VarianceModelFit fit;
    auto t0 = std::chrono::steady_clock::now();
    fitVarianceModel(sizes, 2, labels.data(), arrays, genes, matrix.data(), fit, threads);
    char note[96];
    // Hexadecimal floats show each value exactly, so the rows for one thread and for all cores can
    // be compared to the last bit.
    std::snprintf(note, sizeof note, "a=%a b=%a KSstat=%a", fit.a, fit.b, fit.KSstat);
    row("variance model fit, 50000 genes", threads, secondsSince(t0), perSecond(genes, secondsSince(t0), "genes"), note);
    {
      // One evaluation of the objective at the fitted point, on the usable genes.
      std::vector<double> s2(genes), d(genes);
      computeGeneVariances(sizes, 2, labels.data(), arrays, genes, matrix.data(), s2.data(), d.data());
      std::int64_t n = 0;
      for (int g = 0; g < genes; ++g)
        if (d[static_cast<std::size_t>(g)] > 1e-16 && s2[static_cast<std::size_t>(g)] > 1e-16) {
          // Packs the usable genes to the front in place. n never exceeds g, so a write cannot
          // overwrite a gene still to be read, and both arrays move together to stay paired.
          s2[static_cast<std::size_t>(n)] = s2[static_cast<std::size_t>(g)];
          d[static_cast<std::size_t>(n)] = d[static_cast<std::size_t>(g)];
          ++n;
        }
      // Only the first n entries are passed on; what lies behind them is left over from the
      // packing.
      const VarianceSample sample{s2.data(), d.data(), n, threads};
      const double X[2] = {fit.a, fit.b};
      const int evaluations = 200;
      double F = 0;
      t0 = std::chrono::steady_clock::now();
      // One evaluation is short, so 200 are timed and averaged. F is printed below, which keeps
      // the result in use.
      for (int e = 0; e < evaluations; ++e) F = varianceModelObjective(sample, X);
      const double each = secondsSince(t0) / evaluations;
      char value[64];
      std::snprintf(value, sizeof value, "%.2f ms, F=%a", 1e3 * each, F);
      row("variance model objective, one evaluation", threads, each, perSecond(static_cast<double>(n), each, "genes"), value);
    }
    GeneTestInput in = twoClassStudy(sizes, labels.data(), genes, arrays, matrix.data());
    in.KScond = 1;
    // Takes the point fitted in this same pass, so the fit has to come before the tests.
    in.a = fit.a;
    in.b = fit.b;
    std::vector<double> stat(genes), p(genes);
    t0 = std::chrono::steady_clock::now();
    testGenes(in, stat.data(), p.data(), threads);
    row("two-class t tests, 50000 x 200", threads, secondsSince(t0), perSecond(genes, secondsSince(t0), "genes"));
  }
  const int survivalGenes = 20000, survivalArrays = 500;
  std::vector<double> sm(static_cast<std::size_t>(survivalGenes) * survivalArrays);
  for (double& v : sm) v = z(gen);
  std::vector<double> times(survivalArrays);
  // Whole days from 1 to 400 for 500 arrays, so tied survival times are certain to occur.
  std::uniform_int_distribution<int> day(1, 400);
  for (double& t : times) t = day(gen);
  int ssizes[2] = {150, 350};
  std::vector<int> slabels(survivalArrays, 1);
  for (int threads : {1, all}) {
    GeneTestInput in = twoClassStudy(ssizes, slabels.data(), survivalGenes, survivalArrays, sm.data());
    in.survivalTimes = times.data();
    in.survivalAnalysis = 1;
    std::vector<double> stat(survivalGenes), p(survivalGenes);
    auto t0 = std::chrono::steady_clock::now();
    testGenes(in, stat.data(), p.data(), threads);
    row("Cox model, 20000 genes x 500", threads, secondsSince(t0), perSecond(survivalGenes, secondsSince(t0), "genes"));
  }
}

}  // namespace

int main(int argc, char** argv) {
  const std::string what = argc > 1 ? argv[1] : "all";
  std::printf("cores: %d\n", hardwareThreadCount());
  std::printf("| %-40s | %7s | %11s | %-26s | %9s | note\n", "stage", "threads", "wall", "throughput", "peak RSS");
  if (what == "all" || what == "ranking") benchRanking();
  if (what == "all" || what == "study") benchStudy();
  if (what == "all" || what == "sampling") benchSampling();
  // Calibration also runs when only sampling is asked for.
  if (what == "all" || what == "sampling" || what == "calibration") benchCalibration();
  // Scaling is not part of "all" and must be named. Its optional arguments are the number of sets,
  // 100 by default and at most the 1000 that makeSets builds, and the largest thread count.
  if (what == "scaling") benchScaling(argc > 2 ? std::atoi(argv[2]) : 100, argc > 3 ? std::atoi(argv[3]) : hardwareThreadCount());
  return 0;
}
