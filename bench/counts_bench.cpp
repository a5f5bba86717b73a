// The read-count benchmark: 60000 genes x 500 samples of counts (gene means
// spread over five decades, libraries of different depth, many genes barely
// counted, as RNA-seq tables are), generated with a fixed seed; then
//  - the count routines alone, in memory (library sizes, the filter, TMM on
//    the kept genes, log2-CPM), on one thread and on all cores;
//  - `prepareStudy` on the table written as a TSV, without and with
//    --counts (reading, checking, the routines, the folder written), with
//    the peak memory.
//
//   build/bench/gsengine_counts_bench [FOLDER] [GENES] [SAMPLES]
// FOLDER defaults to /tmp/gsengine-counts-bench.
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "study/prepare/prepare_study.h"
#include "bench_support.h"
#include "genetests/read_counts.h"

namespace fs = std::filesystem;

namespace {

std::vector<double> generateCounts(std::size_t genes, std::size_t samples) {
  std::mt19937_64 random(20270101);
  std::uniform_real_distribution<double> decade(-2.0, 3.0), depth(0.5, 2.0);
  std::vector<double> libraries(samples);
  for (double& l : libraries) l = depth(random);
  std::vector<double> counts(genes * samples);
  for (std::size_t g = 0; g < genes; ++g) {
    const double mean = std::pow(10.0, decade(random));
    for (std::size_t j = 0; j < samples; ++j) {
      std::poisson_distribution<int> count(mean * libraries[j] * (j % 2 == 1 && g % 9 == 0 ? 2.0 : 1.0));
      counts[g * samples + j] = count(random);
    }
  }
  return counts;
}

void writeStudy(const std::string& folder, const std::vector<double>& counts, std::size_t genes, std::size_t samples) {
  {
    TextOut out(folder + "/counts.tsv");
    out.text("gene");
    for (std::size_t j = 1; j <= samples; ++j) out.text("\tS" + std::to_string(j));
    out.text("\n");
    for (std::size_t g = 0; g < genes; ++g) {
      out.text("GENE" + std::to_string(g + 1));
      for (std::size_t j = 0; j < samples; ++j) {
        out.text("\t").integer(static_cast<long>(counts[g * samples + j]));
      }
      out.text("\n");
    }
  }
  std::ofstream sheet(folder + "/samples.tsv");
  sheet << "sample\tgroup\n";
  for (std::size_t j = 1; j <= samples; ++j) sheet << 'S' << j << '\t' << (j % 2 ? "control" : "treated") << '\n';
  std::ofstream sets(folder + "/sets.gmt");
  std::mt19937_64 random(7);
  std::uniform_int_distribution<std::size_t> size(5, 500), gene(1, genes);
  for (int k = 1; k <= 2000; ++k) {
    sets << "SET_" << k << "\tna";
    for (std::size_t i = size(random); i > 0; --i) sets << "\tGENE" << gene(random);
    sets << '\n';
  }
}

// The four routines on the matrix, as prepare calls them; returns the seconds.
double runRoutines(const std::vector<double>& counts, std::size_t genes, std::size_t samples, int threads,
                   std::int64_t& kept) {
  const auto start = std::chrono::steady_clock::now();
  std::vector<int> groups(samples);
  for (std::size_t j = 0; j < samples; ++j) groups[j] = j % 2 == 0 ? 1 : 2;
  std::vector<double> libraries(samples), factors(samples);
  columnSums(counts.data(), genes, samples, libraries.data(), threads);
  std::vector<CountFilterReason> reasons(genes);
  CountFilterThresholds thresholds;
  kept = filterCountedGenes(counts.data(), genes, samples, groups.data(), libraries.data(), CountFilterRule{},
                            reasons.data(), thresholds, threads);
  std::vector<double> values;
  values.reserve(static_cast<std::size_t>(kept) * samples);
  for (std::size_t g = 0; g < genes; ++g)
    if (reasons[g] == CountFilterReason::kept)
      values.insert(values.end(), counts.begin() + static_cast<std::ptrdiff_t>(g * samples),
                    counts.begin() + static_cast<std::ptrdiff_t>((g + 1) * samples));
  const std::size_t K = static_cast<std::size_t>(kept);
  columnSums(values.data(), K, samples, libraries.data(), threads);
  tmmNormFactors(values.data(), K, samples, libraries.data(), factors.data(), threads);
  logCountsPerMillion(values.data(), K, samples, libraries.data(), factors.data(), threads);
  return secondsSince(start);
}

}  // namespace

int main(int argc, char** argv) {
  const std::string folder = argc > 1 ? argv[1] : "/tmp/gsengine-counts-bench";
  const std::size_t genes = argc > 2 ? std::strtoul(argv[2], nullptr, 10) : 60000;
  const std::size_t samples = argc > 3 ? std::strtoul(argv[3], nullptr, 10) : 500;
  const int cores = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
  fs::create_directories(folder);
  auto start = std::chrono::steady_clock::now();
  const std::vector<double> counts = generateCounts(genes, samples);
  std::printf("counts: %zu genes x %zu samples generated in %.1f s\n", genes, samples, secondsSince(start));
  std::int64_t kept = 0;
  for (const int threads : {1, cores}) {
    const double wall = runRoutines(counts, genes, samples, threads, kept);
    std::printf("routines on %d thread%s: %.2f s (%lld genes kept)\n", threads, threads == 1 ? "" : "s", wall,
                static_cast<long long>(kept));
  }
  start = std::chrono::steady_clock::now();
  writeStudy(folder, counts, genes, samples);
  std::printf("counts.tsv written in %.1f s, %.0f MB\n", secondsSince(start),
              static_cast<double>(fs::file_size(folder + "/counts.tsv")) / 1e6);
  PrepareOptions options;
  options.expression = folder + "/counts.tsv";
  options.samples = folder + "/samples.tsv";
  options.geneSets = {folder + "/sets.gmt"};
  options.design = "two-class";
  options.classColumn = "group";
  options.counts = true;
  options.force = true;
  options.threads = cores;
  // The same table without --counts after, for what the counts add; the
  // peak memory so far is then that of --counts.
  for (const bool counted : {true, false}) {
    options.counts = counted;
    std::ostringstream messages;
    start = std::chrono::steady_clock::now();
    const StepOutcome step = prepareStudy(options, folder + "/study", messages);
    if (step.kind != Outcome::finished) {
      std::fprintf(stderr, "%serror: %s\n", messages.str().c_str(), step.message.c_str());
      return 1;
    }
    std::printf("prepare%s on %d threads: %.2f s, peak RSS so far %ld MB\n", counted ? " --counts" : "", cores,
                secondsSince(start), peakResidentMegabytes());
  }
  return 0;
}
