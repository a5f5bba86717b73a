// The expression table read as prepare and analyze read it (TextLines and
// readExpressionTable: plain or gzip, rows parsed on the threads given)
// against `cat` of the same file: MB/s and peak memory, on 1 thread and on
// all cores, each in a process of its own so that each peak is its own.
// The table: 20000 genes x 1000 samples of log2-scale values with 6
// decimals (about 140 MB), written once with a fixed seed and reused.
//
//   build/bench/gsengine_read_bench [FOLDER [GENES [SAMPLES]]]
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <charconv>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>

#include "study/prepare/expression_table.h"
#include "study/prepare/text_lines.h"
#include "bench_support.h"
#include "core/parallel_loops.h"

namespace {

void writeTable(const std::string& path, int genes, int samples) {
  struct stat info {};
  if (stat(path.c_str(), &info) == 0 && info.st_size > 0) return;
  std::mt19937_64 random(20261220);
  std::normal_distribution<double> value(8.0, 2.0);
  TextOut out(path);
  std::string head = "gene";
  for (int s = 1; s <= samples; ++s) head += "\tS" + std::to_string(s);
  out.text(head + "\n");
  for (int g = 1; g <= genes; ++g) {
    out.text("GENE").integer(g);
    for (int s = 0; s < samples; ++s) out.text("\t").fixed(value(random));
    out.text("\n");
  }
}

struct Reading {
  double seconds = 0;
  long peakMegabytes = 0;
  bool ok = false;
};

// In a child process: `work` runs there, and the child's peak memory is its own.
template <class Work>
Reading inChild(Work work) {
  const auto start = std::chrono::steady_clock::now();
  const pid_t pid = fork();
  if (pid == 0) _exit(work() ? 0 : 1);
  int status = 0;
  rusage usage{};
  wait4(pid, &status, 0, &usage);
  Reading r;
  r.seconds = secondsSince(start);
  r.peakMegabytes = usage.ru_maxrss / 1024;
  r.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
  return r;
}

bool readTable(const std::string& path, int threads) {
  TextLines lines;
  if (!lines.openFile(path, path)) return false;
  ExpressionTableOptions options;
  options.threads = threads;
  ExpressionTable table;
  std::string refusal;
  if (!readExpressionTable(lines, options, table, refusal)) {
    std::fprintf(stderr, "%s\n", refusal.c_str());
    return false;
  }
  return table.geneCount() > 0;
}

void row(const char* what, int threads, const Reading& r, double megabytes, double matrixMegabytes) {
  std::printf("| %-34s | %7d | %7.2f s | %7.0f MB/s | %6ld MB | %5.2fx |\n", what, threads, r.seconds,
              megabytes / r.seconds, r.peakMegabytes, static_cast<double>(r.peakMegabytes) / matrixMegabytes);
  std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
  const std::string folder = argc > 1 ? argv[1] : "/tmp/gsengine-read-bench";
  const int genes = argc > 2 ? std::atoi(argv[2]) : 20000;
  const int samples = argc > 3 ? std::atoi(argv[3]) : 1000;
  mkdir(folder.c_str(), 0755);
  const std::string plain = folder + "/expression-" + std::to_string(genes) + "x" + std::to_string(samples) + ".tsv";
  writeTable(plain, genes, samples);
  const std::string gzipped = plain + ".gz";
  struct stat info {};
  if (stat(gzipped.c_str(), &info) != 0 && std::system(("gzip -1 -c '" + plain + "' > '" + gzipped + "'").c_str()) != 0)
    std::fprintf(stderr, "gzip failed: the gzip rows are left out\n");
  stat(plain.c_str(), &info);
  const double megabytes = static_cast<double>(info.st_size) / 1e6;
  const double matrixMegabytes = 8.0 * genes * samples / (1024.0 * 1024.0);
  const int all = hardwareThreadCount();
  std::printf("%d genes x %d samples, %.0f MB of text; the matrix as doubles %.0f MB\n\n", genes, samples,
              megabytes, matrixMegabytes);
  std::printf("| %-34s | threads | wall      | text rate    | peak     | peak / matrix |\n", "reading");
  std::printf("|---|---|---|---|---|---|\n");
  // Through a pipe, so that cat reads every byte (to /dev/null it may not).
  const Reading cat = inChild([&] { return std::system(("cat '" + plain + "' | wc -c > /dev/null").c_str()) == 0; });
  row("cat | wc -c", 1, cat, megabytes, matrixMegabytes);
  for (int threads : {1, all}) row("expression table, plain", threads, inChild([&] { return readTable(plain, threads); }),
                                   megabytes, matrixMegabytes);
  if (stat(gzipped.c_str(), &info) == 0)
    for (int threads : {1, all})
      row("expression table, gzip (MB of text)", threads, inChild([&] { return readTable(gzipped, threads); }),
          megabytes, matrixMegabytes);
  return 0;
}
