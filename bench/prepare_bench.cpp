// The prepare benchmark: a study as a user brings it, 50000 genes x 1000
// samples (a TSV of log2-scale values with 6 decimals, two classes in a
// sample sheet) and 20000 GMT gene sets of 5..500 members, written once with
// a fixed seed; then
//  - `prepareStudy` is timed in this process (three runs, the folder rewritten
//    each time), with the peak resident memory;
//  - the engine binary runs once on the prepared folder with all cores, in
//    the approximate mode, for the comparison the README gives.
//
//   build/bench/gsengine_prepare_bench [FOLDER] [GENES] [SAMPLES] [SETS]
// FOLDER defaults to /tmp/gsengine-prepare-bench; the input files are reused
// while their description file matches.
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <charconv>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "study/prepare/prepare_study.h"
#include "bench_support.h"

namespace fs = std::filesystem;

namespace {

void writeInputs(const std::string& folder, int genes, int samples, int sets) {
  std::mt19937_64 random(20261220);
  std::normal_distribution<double> value(8.0, 2.0);
  {
    std::FILE* out = std::fopen((folder + "/expression.tsv").c_str(), "wb");
    std::string line = "gene";
    for (int s = 1; s <= samples; ++s) line += "\tS" + std::to_string(s);
    line += '\n';
    std::fwrite(line.data(), 1, line.size(), out);
    char number[32];
    for (int g = 1; g <= genes; ++g) {
      line = "GENE" + std::to_string(g);
      for (int s = 0; s < samples; ++s) {
        auto r = std::to_chars(number, number + sizeof number, value(random), std::chars_format::fixed, 6);
        line += '\t';
        line.append(number, r.ptr);
      }
      line += '\n';
      std::fwrite(line.data(), 1, line.size(), out);
    }
    std::fclose(out);
  }
  {
    std::ofstream out(folder + "/samples.tsv");
    out << "sample\tgroup\n";
    for (int s = 1; s <= samples; ++s) out << 'S' << s << '\t' << (s % 2 ? "case" : "control") << '\n';
  }
  {
    std::ofstream out(folder + "/sets.gmt");
    std::uniform_int_distribution<int> size(5, 500), gene(1, genes);
    for (int k = 1; k <= sets; ++k) {
      out << "SET_" << k << "\thttp://example.org/sets/" << k;
      const int n = size(random);
      for (int i = 0; i < n; ++i) out << "\tGENE" << gene(random);
      out << '\n';
    }
  }
}

double runEngine(const std::string& folder) {
  const auto start = std::chrono::steady_clock::now();
  const pid_t pid = fork();
  if (pid == 0) {
    const int devnull = ::open("/dev/null", O_WRONLY);
    dup2(devnull, 1);
    execl(GSENGINE_BINARY, GSENGINE_BINARY, folder.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) std::fprintf(stderr, "the engine failed\n");
  return secondsSince(start);
}

}  // namespace

int main(int argc, char** argv) {
  const std::string folder = argc > 1 ? argv[1] : "/tmp/gsengine-prepare-bench";
  const int genes = argc > 2 ? std::atoi(argv[2]) : 50000;
  const int samples = argc > 3 ? std::atoi(argv[3]) : 1000;
  const int sets = argc > 4 ? std::atoi(argv[4]) : 20000;
  fs::create_directories(folder);
  const std::string description = std::to_string(genes) + " " + std::to_string(samples) + " " + std::to_string(sets) + "\n";
  std::string existing;
  {
    std::ifstream in(folder + "/study.txt");
    std::getline(in, existing);
    existing += '\n';
  }
  if (existing != description) {
    const auto start = std::chrono::steady_clock::now();
    writeInputs(folder, genes, samples, sets);
    std::ofstream(folder + "/study.txt") << description;
    std::printf("inputs written in %.1f s\n", secondsSince(start));
  }
  std::printf("study: %d genes x %d samples, %d gene sets; expression.tsv %.0f MB\n", genes, samples, sets,
              static_cast<double>(fs::file_size(folder + "/expression.tsv")) / 1e6);
  PrepareOptions options;
  options.expression = folder + "/expression.tsv";
  options.samples = folder + "/samples.tsv";
  options.geneSets = {folder + "/sets.gmt"};
  options.design = "two-class";
  options.classColumn = "group";
  options.approximate = true;
  options.force = true;
  const std::string out = folder + "/study";
  for (int run = 1; run <= 3; ++run) {
    std::ostringstream messages;
    const auto start = std::chrono::steady_clock::now();
    const StepOutcome step = prepareStudy(options, out, messages);
    const double wall = secondsSince(start);
    if (step.kind != Outcome::finished) {
      std::cerr << messages.str() << "error: " << step.message << '\n';
      return 1;
    }
    std::printf("prepare run %d: %.2f s (%s), peak RSS %ld MB\n", run, wall,
                perSecond(static_cast<double>(genes) * samples, wall, "values").c_str(), peakResidentMegabytes());
  }
  std::printf("engine on all cores (approximate mode): %.2f s\n", runEngine(out));
  return 0;
}
