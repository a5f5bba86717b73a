// Writing LR_data.txt from a table in memory, as prepare and analyze write
// it: 20000 genes x 1000 samples of log2-scale values with 6 decimals (the
// file about 180 MB), two classes. Times, the median of the runs:
//  - the gene lines formatted on the threads and dropped (no file);
//  - writeExpressionFile with the file's checksum, as prepare calls it;
//  - the same text written by one plain write() a block at a time and synced,
//    the disk's own pace for one file beside it.
//
//   build/bench/gsengine_expression_file_bench [FOLDER [THREADS [RUNS [GENES [SAMPLES]]]]]
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "study/prepare/engine_files.h"
#include "bench_support.h"
#include "core/parallel_loops.h"

namespace {

void fillStudy(std::size_t genes, std::size_t samples, ExpressionTable& table, DesignMapping& design) {
  std::mt19937_64 random(20261220);
  std::normal_distribution<double> value(8.0, 2.0);
  table.values.resize(genes * samples);
  for (std::size_t i = 0; i < genes * samples; ++i)
    // A value as a table with 6 decimals holds it.
    table.values[i] = std::round(value(random) * 1e6) / 1e6;
  for (std::size_t g = 0; g < genes; ++g) table.geneIds.push_back(std::string("GENE").append(std::to_string(g + 1)));
  for (std::size_t s = 0; s < samples; ++s) table.sampleIds.push_back(std::string("S").append(std::to_string(s + 1)));
  design.ngroup = 2;
  design.classSizes = {static_cast<int>(samples / 2), static_cast<int>(samples - samples / 2)};
  for (std::size_t s = 0; s < samples; ++s) design.readSamples.push_back(static_cast<int>(s));
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

// The text formatted a block of genes at a time on the threads, then dropped.
double formatOnly(const ExpressionTable& table, const DesignMapping& design, int threads, std::size_t& bytes) {
  const auto t0 = std::chrono::steady_clock::now();
  constexpr std::int64_t kBlockGenes = 43;
  const std::int64_t blocks = (static_cast<std::int64_t>(table.geneCount()) + kBlockGenes - 1) / kBlockGenes;
  std::vector<std::size_t> sizes(static_cast<std::size_t>(blocks));
  parallelUnits(blocks, threads, [&](std::int64_t b, int) {
    std::string out;
    const std::size_t from = static_cast<std::size_t>(b * kBlockGenes);
    const std::size_t to = std::min(table.geneCount(), from + kBlockGenes);
    for (std::size_t g = from; g < to; ++g) appendGeneLine(out, table, g, design, -1);
    sizes[static_cast<std::size_t>(b)] = out.size();
  });
  bytes = 0;
  for (const std::size_t s : sizes) bytes += s;
  return secondsSince(t0);
}

// The file's text written by plain write() calls of 512 KB and synced.
double plainWrite(const std::string& path, const std::string& text) {
  const auto t0 = std::chrono::steady_clock::now();
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (fd < 0) {
    std::perror(path.c_str());
    std::exit(1);
  }
  for (std::size_t at = 0; at < text.size();) {
    const ssize_t n = ::write(fd, text.data() + at, std::min<std::size_t>(text.size() - at, 512 * 1024));
    if (n <= 0) {
      std::perror(path.c_str());
      std::exit(1);
    }
    at += static_cast<std::size_t>(n);
  }
  fsync(fd);
  ::close(fd);
  return secondsSince(t0);
}

}  // namespace

int main(int argc, char** argv) {
  const std::string folder = argc > 1 ? argv[1] : "/tmp/gsengine-expression-file-bench";
  const int threads = argc > 2 ? std::atoi(argv[2]) : hardwareThreadCount();
  const int runs = argc > 3 ? std::atoi(argv[3]) : 5;
  const std::size_t genes = argc > 4 ? static_cast<std::size_t>(std::atol(argv[4])) : 20000;
  const std::size_t samples = argc > 5 ? static_cast<std::size_t>(std::atol(argv[5])) : 1000;
  std::filesystem::create_directories(folder);
  ExpressionTable table;
  DesignMapping design;
  fillStudy(genes, samples, table, design);

  std::vector<double> formatting, writing, plain;
  std::size_t bytes = 0;
  std::string text;
  for (int r = 0; r < runs; ++r) {
    formatting.push_back(formatOnly(table, design, threads, bytes));
    std::string error;
    FileDigest digest;
    // Into an empty place, as prepare writes a new folder: freeing the old
    // file's blocks is not the writer's time.
    std::filesystem::remove(folder + "/LR_data.txt");
    const auto t0 = std::chrono::steady_clock::now();
    if (!writeExpressionFile(folder, table, design, {}, threads, error, &digest)) {
      std::fprintf(stderr, "%s\n", error.c_str());
      return 1;
    }
    writing.push_back(secondsSince(t0));
    if (text.empty()) {
      FILE* in = std::fopen((folder + "/LR_data.txt").c_str(), "rb");
      text.resize(digest.size);
      if (in == nullptr || std::fread(text.data(), 1, text.size(), in) != text.size()) return 1;
      std::fclose(in);
    }
    std::filesystem::remove(folder + "/plain.txt");
    plain.push_back(plainWrite(folder + "/plain.txt", text));
  }
  const double mb = static_cast<double>(text.size()) / 1e6;
  std::printf("LR_data.txt of %zu genes x %zu samples, %.1f MB, %d threads, median of %d runs\n", genes, samples, mb,
              threads, runs);
  std::printf("  format only          %.3f s  %s\n", median(formatting), perSecond(mb, median(formatting), "MB").c_str());
  std::printf("  writeExpressionFile  %.3f s  %s\n", median(writing), perSecond(mb, median(writing), "MB").c_str());
  std::printf("  plain write + fsync  %.3f s  %s\n", median(plain), perSecond(mb, median(plain), "MB").c_str());
  std::printf("  peak resident        %ld MB\n", peakResidentMegabytes());
  std::filesystem::remove(folder + "/plain.txt");
  return 0;
}
