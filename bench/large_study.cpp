// The large-study benchmark: writes studies of 50000 genes by 1000 arrays
// with a fixed seed (two-class with the variance model, direct and
// approximate gene set modes; survival, direct), then
//  - times each stage in a process of its own (reading, variance model fit,
//    per-gene tests, gene sets), with the peak resident memory so far;
//  - runs the engine end to end on 1 thread and on all cores, reports wall
//    time and peak memory against 2.2 x the matrix + 64 MB, and checks that
//    every result file is byte-identical between the two runs.
//
//   build/bench/gsengine_large_study [FOLDER] [GENES] [ARRAYS]
// FOLDER defaults to /tmp/gsengine-large; the studies are written once and
// reused while their description file matches.
#include <spawn.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "bench_support.h"
#include "engine/input_readers.h"
#include "engine/gene_stages.h"
#include "core/parallel_loops.h"
#include "genesets/calibration.h"
#include "genesets/gene_set_scoring.h"
#include "genesets/gene_set_statistics.h"
#include "genetests/gene_tests.h"
#include "numeric/numerical_library.h"
#include "variance/variance_model_fit.h"

// Builds synthetic studies on disk, then measures each one twice: in a forked child that calls the
// engine's stages directly, and by spawning the engine binary in run folders that link to the same
// inputs. The study folders have to be complete first, because both measurements read their
// settings, expression data and gene sets from them. A Study entry steers what is written, which
// stages run and where the files go. The exit code reflects only the file comparison; an exceeded
// memory bound is printed and leaves it unchanged.
extern char** environ;

namespace {

// The name is the table label, the source of the folder name and the key that lrFrom is matched
// against, so names must stay distinct after punctuation becomes dashes. main fills entries by
// position, so the order of the fields matters.
struct Study {
  std::string name;
  bool survival = false;
  bool approximate = false;
  std::string lrFrom;  // study whose LR_data.txt this one shares
  int smallestSet = 5, largestSet = 500;
};

void row(const std::string& stage, int threads, double wall, const std::string& throughput, long peakMb,
         const std::string& note = "") {
  std::printf("| %-56s | %7d | %9.3f s | %-22s | %6ld MB | %s\n", stage.c_str(), threads, wall,
              throughput.c_str(), peakMb, note.c_str());
  // timeStages ends its child with _exit, which does not flush stdio, so a row left in the buffer
  // would be lost whenever stdout is a pipe or a file.
  std::fflush(stdout);
}

void writeSettings(const std::string& folder, const Study& s) {
  // The second and third fields are always opposites. A direct survival study gets "0.05 0 1 1 0",
  // an approximate two-class study "0.05 1 0 1 1".
  std::ofstream out(folder + "/class_perm_params.txt");
  out << "0.05 " << (s.survival ? 0 : 1) << ' ' << (s.survival ? 1 : 0) << " 1 " << (s.approximate ? 1 : 0)
      << '\n';
}

// Two classes of equal size; precisions drawn from the variance model itself,
// 5% of genes shifted in class 2; 2% of genes flagged out of the analysis.
void writeTwoClassData(const std::string& path, int genes, int arrays) {
  TextOut out(path);
  // All values come from this one generator, so adding, removing or reordering a draw changes
  // everything written after it.
  std::mt19937_64 gen(20261220);
  std::normal_distribution<double> z(0, 1);
  std::gamma_distribution<double> precision(4.0, 0.5);
  std::uniform_real_distribution<double> u(0, 1);
  out.text("2 ");
  out.integer(genes);
  out.text(" 0 0\n");
  // With an odd array count the extra array goes to class 2: 5 arrays give 2 and 3. The shift
  // below starts at the same arrays / 2, so the header and the data agree on the class border.
  out.integer(arrays / 2);
  out.text(" ");
  out.integer(arrays - arrays / 2);
  out.text("\n");
  for (int g = 0; g < genes; ++g) {
    const double sd = 1.0 / std::sqrt(precision(gen));
    // The shift scales with the gene's own spread: a precision of 4 gives sd 0.5 and a shift of
    // 0.25. Noisy and quiet genes thus carry the same relative effect.
    const double shift = u(gen) < 0.05 ? 0.5 * sd : 0.0;
    for (int j = 0; j < arrays; ++j) {
      out.fixed(sd * z(gen) + (j >= arrays / 2 ? shift : 0.0));
      out.text("\t");
    }
    out.text(u(gen) < 0.98 ? "1\tgene" : "0\tgene");
    out.integer(g + 1);
    out.text("\n");
  }
}

// 30% censored, 70% events, whole-day times (many ties); 5% of genes
// carry risk.
void writeSurvivalData(const std::string& path, int genes, int arrays) {
  TextOut out(path);
  std::mt19937_64 gen(20261221);
  std::normal_distribution<double> z(0, 1);
  std::uniform_int_distribution<int> day(1, 400);
  out.text("2 ");
  out.integer(genes);
  out.text(" 0 0\n");
  // Integer division rounds the censored count down, and the subtraction below gives the rest to
  // the events: 15 arrays become 4 and 11. The two counts therefore add up to the array count.
  const int censored = (3 * arrays) / 10;
  out.integer(censored);
  out.text(" ");
  out.integer(arrays - censored);
  out.text("\n");
  // The times are drawn before any gene because the risk term below needs the time of each array.
  std::vector<int> times(static_cast<std::size_t>(arrays));
  for (int& t : times) t = day(gen);
  for (int t : times) {
    out.integer(t);
    out.text(" ");
  }
  out.text("\n");
  for (int g = 0; g < genes; ++g) {
    const bool risk = g % 20 == 0;
    for (int j = 0; j < arrays; ++j) {
      // For a risk gene, day 1 adds 0.4975 and day 400 subtracts 0.5, so higher expression goes
      // with shorter times.
      const double x = z(gen) + (risk ? (200.0 - times[static_cast<std::size_t>(j)]) / 400.0 : 0.0);
      out.fixed(x);
      out.text(" ");
    }
    out.text("\n");
  }
}

// 1000 gene sets, sizes log-uniform between lo and hi, distinct members.
void writeGeneSets(const std::string& path, int genes, int lo, int hi) {
  TextOut out(path);
  std::mt19937_64 gen(20261222);
  std::uniform_real_distribution<double> u(0, 1);
  std::uniform_int_distribution<int> gene(1, genes);
  const int N = 1000;
  // The sets stay in memory until all are drawn, because the header line states the largest size
  // ahead of the first set.
  std::vector<std::vector<int>> sets(N);
  int largest = 0;
  // Indexed by the 1-based gene number, hence the extra entry.
  std::vector<char> used(static_cast<std::size_t>(genes) + 1, 0);
  for (auto& set : sets) {
    // With bounds 5 and 500, u = 0.25 gives 5 * 100^0.25 = 15.8, cut to 15. The cap at genes is
    // what lets the loop below end: a set cannot hold more distinct genes than exist.
    const int m = std::min(genes, static_cast<int>(std::exp(std::log(lo) + u(gen) * (std::log(hi) - std::log(lo)))));
    while (static_cast<int>(set.size()) < m) {
      const int g = gene(gen);
      if (!used[static_cast<std::size_t>(g)]) {
        used[static_cast<std::size_t>(g)] = 1;
        set.push_back(g);
      }
    }
    // Only this set's marks are cleared, which costs its size rather than a pass over all genes.
    // Without it, later sets could not reuse a gene, and the drawing loop would spin forever once
    // every gene was marked.
    for (int g : set) used[static_cast<std::size_t>(g)] = 0;
    largest = std::max(largest, m);
  }
  out.integer(N);
  out.text(" ");
  out.integer(largest);
  out.text("\n");
  for (const auto& set : sets) {
    out.integer(static_cast<long>(set.size()));
    for (int g : set) {
      out.text(" ");
      out.integer(g);
    }
    out.text("\n");
  }
}

// A file that cannot be opened counts as different, so an output absent from both runs is still
// reported. Two empty files compare equal.
bool sameFile(const std::string& a, const std::string& b) {
  std::ifstream fa(a, std::ios::binary), fb(b, std::ios::binary);
  if (!fa || !fb) return false;
  std::stringstream sa, sb;
  sa << fa.rdbuf();
  sb << fb.rdbuf();
  return sa.str() == sb.str();
}

// stat follows symbolic links, so a study that shares another's data file gets the size of the
// data and not of the link. A failed lookup gives 0.
long fileBytes(const std::string& path) {
  struct stat info {};
  return stat(path.c_str(), &info) == 0 ? static_cast<long>(info.st_size) : 0;
}

// Stage by stage with the engine's own routines, in a child process so that
// its peak memory is this study's alone.
void timeStages(const std::string& folder, const Study& study, int threads) {
  // Text still buffered at the fork would be copied into the child and printed a second time by
  // its first flush.
  std::fflush(stdout);
  const pid_t child = fork();
  if (child != 0) {
    // The parent does nothing but wait, so the studies run one after another and do not compete
    // for cores.
    int status = 0;
    waitpid(child, &status, 0);
    return;
  }
  // Collects the readers' messages so they do not break up the table; they are shown only when the
  // expression data cannot be read.
  std::ostringstream console;
  RunSettings settings;
  readSettings(folder + "/class_perm_params.txt", settings, console);
  ExpressionData data;
  auto t0 = std::chrono::steady_clock::now();
  if (readExpressionData(folder + "/LR_data.txt", settings, data, console, threads) != Outcome::finished) {
    std::printf("%s", console.str().c_str());
    std::fflush(stdout);
    _exit(1);
  }
  const double mb = fileBytes(folder + "/LR_data.txt") / 1e6;
  row(study.name + ": read LR_data.txt", threads, secondsSince(t0), perSecond(mb, secondsSince(t0), "MB"),
      peakResidentMegabytes(), "parsing on one thread");
  GeneSetList sets;
  readGeneSets(folder + "/GeneSet_data.txt", data.nspot, sets, console);
  const int G = data.nspot;
  VarianceModelFit fit;
  if (settings.randomizedVarianceModel == 1) {
    t0 = std::chrono::steady_clock::now();
    fitVarianceModel(data.classSizes.data(), data.ngroup, data.classLabels.data(), data.arrayCount, G,
                     data.logRatios.get(), fit, threads);
    char note[96];
    std::snprintf(note, sizeof note, "a=%.6g b=%.6g KSstat=%.3g", fit.a, fit.b, fit.KSstat);
    row(study.name + ": variance model fit", threads, secondsSince(t0), perSecond(G, secondsSince(t0), "genes"),
        peakResidentMegabytes(), note);
    // Set after the fit and without looking at KSstat, so the tests below get the same value
    // whatever the fit reported.
    fit.KScond = 1;
  }
  const GeneTestInput in = geneTestInputOf(data, settings.survivalAnalysis, fit);
  std::vector<double> stat(static_cast<std::size_t>(G)), p(static_cast<std::size_t>(G));
  t0 = std::chrono::steady_clock::now();
  testGenes(in, stat.data(), p.data(), threads);
  row(study.name + (study.survival ? ": Cox model per gene" : ": t tests per gene"), threads, secondsSince(t0),
      perSecond(G, secondsSince(t0), "genes"), peakResidentMegabytes());
  // The gene set stage works from the p-values alone, so the matrix can go once the tests are
  // done. The later row still includes it in its memory figure, because a peak never falls.
  data.logRatios.reset();

  const int N = sets.setCount;
  std::vector<int> sizes(static_cast<std::size_t>(N));
  for (std::size_t i = 0; i < sizes.size(); ++i)
    sizes[i] = static_cast<int>(sets.setOffsets[i + 1] - sets.setOffsets[i]);
  // A double, because the count outgrows a 32-bit integer: one set of 500 genes already needs 50
  // million indices, and there are 1000 sets.
  double indices = 0;
  for (int m : sizes) indices += 100000.0 * m;
  GeneSetResults results;
  for (auto* v : {&results.statLS, &results.pLS, &results.statKS, &results.pKS})
    v->assign(static_cast<std::size_t>(N), 0.0);
  CalibrationTables tables;
  GeneSetSamplingOptions options;
  options.threadCount = threads;
  RandomStream stream{123456789};
  const NullSampleRequest genes{G, p.data(), 100000};
  t0 = std::chrono::steady_clock::now();
  // The tables must be filled before scoring, which receives them through input.tables. In this
  // mode the throughput counts the draws for the chosen calibration sizes instead of those for
  // every set, while the timer covers calibration and scoring together.
  if (study.approximate) {
    calibrateNullTables(genes, N, sets.maxSetSize, sizes.data(), stream, tables, {}, options);
    indices = 0;
    for (int m : chooseCalibrationSizes(N, sets.maxSetSize, sizes.data())) indices += 100000.0 * m;
  }
  GeneSetScoringInput input;
  input.setCount = N;
  input.setSizes = sizes.data();
  input.setOffsets = sets.setOffsets.data();
  input.members = sets.setMembers.data();
  input.genes = genes;
  input.linearApproximation = study.approximate ? 1 : 0;
  input.tables = &tables;
  scoreGeneSets(input, stream, results, {}, options);
  row(study.name + (study.approximate ? ": gene sets, calibration" : ": gene sets, direct"), threads,
      secondsSince(t0), perSecond(indices, secondsSince(t0), "indices"), peakResidentMegabytes());
  // Ends the child here; returning would let it carry on with main's loop and start further
  // studies itself.
  _exit(0);
}

// Runs the engine binary on `folder`; returns its wall time and peak memory.
bool runEngine(const std::string& folder, int threads, double& wall, long& peakMb) {
  const std::string count = std::to_string(threads);
  const std::string log = folder + "/console.txt";
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // Sends the engine's standard output to a file in the run folder, where main compares it like a
  // result file. Standard error is left as it is.
  posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  std::vector<std::string> args{GSENGINE_BINARY, folder, "--threads", count};
  // These pointers refer to the strings in args, which must stay unchanged until the spawn. The
  // closing null pointer marks the end of the list.
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  auto t0 = std::chrono::steady_clock::now();
  pid_t pid = 0;
  if (posix_spawn(&pid, GSENGINE_BINARY, &actions, nullptr, argv.data(), environ) != 0) return false;
  posix_spawn_file_actions_destroy(&actions);
  int status = 0;
  rusage usage{};
  // wait4 reports the usage of this one process, whereas a total over all children would also
  // reflect the earlier stage runs.
  wait4(pid, &status, 0, &usage);
  wall = secondsSince(t0);
  // Linux gives ru_maxrss in kilobytes, so 2097152 becomes 2048, in the same unit as main's bound.
  // Death by a signal counts as failure in the next line.
  peakMb = usage.ru_maxrss / 1024;
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

void linkInputs(const std::string& from, const std::string& to) {
  mkdir(to.c_str(), 0755);
  for (const char* name : {"class_perm_params.txt", "LR_data.txt", "GeneSet_data.txt"}) {
    const std::string target = from + "/" + name, link = to + "/" + name;
    // symlink fails if the name already exists, so links from an earlier benchmark have to go
    // first.
    unlink(link.c_str());
    if (symlink(target.c_str(), link.c_str()) != 0) std::perror(link.c_str());
  }
}

}  // namespace

int main(int argc, char** argv) {
  const std::string root = argc > 1 ? argv[1] : "/tmp/gsengine-large";
  const int genes = argc > 2 ? std::atoi(argv[2]) : 50000;
  const int arrays = argc > 3 ? std::atoi(argv[3]) : 1000;
  const int all = hardwareThreadCount();
  const std::vector<Study> studies{
      {"two-class + variance model, direct", false, false, "", 5, 500},
      {"two-class + variance model, approximate", false, true, "two-class + variance model, direct", 5, 5000},
      {"survival, direct", true, false, "", 5, 500}};
  // "survival, direct" becomes "survival--direct": the comma and the space each turn into a dash.
  auto folderOf = [&](const Study& s) {
    std::string f = root + "/";
    for (char c : s.name) f += (std::isalnum(static_cast<unsigned char>(c)) ? c : '-');
    return f;
  };
  mkdir(root.c_str(), 0755);
  const std::string description = std::to_string(genes) + " genes x " + std::to_string(arrays) + " arrays\n";
  // Only the gene and array counts are compared. After a change to the writers or to the set size
  // bounds, study.txt must be deleted or the old data is used again. A missing file reads as empty
  // and leads to a fresh write.
  const bool reuse = [&] {
    std::ifstream in(root + "/study.txt");
    std::stringstream s;
    s << in.rdbuf();
    return s.str() == description;
  }();
  std::printf("cores: %d; study: %d genes x %d arrays; log-ratio matrix %.0f MB as doubles\n", all, genes,
              arrays, genes * 8.0 * arrays / 1e6);
  auto t0 = std::chrono::steady_clock::now();
  for (const Study& s : studies) {
    const std::string folder = folderOf(s);
    mkdir(folder.c_str(), 0755);
    // Written before the reuse check, so the settings follow the current study list even when the
    // data is kept.
    writeSettings(folder, s);
    if (reuse) continue;
    if (s.lrFrom.empty()) {
      if (s.survival)
        writeSurvivalData(folder + "/LR_data.txt", genes, arrays);
      else
        writeTwoClassData(folder + "/LR_data.txt", genes, arrays);
    } else {
      for (const Study& other : studies)
        if (other.name == s.lrFrom) {
          const std::string link = folder + "/LR_data.txt";
          unlink(link.c_str());
          if (symlink((folderOf(other) + "/LR_data.txt").c_str(), link.c_str()) != 0) std::perror(link.c_str());
        }
    }
    writeGeneSets(folder + "/GeneSet_data.txt", genes, s.smallestSet, s.largestSet);
  }
  if (!reuse) {
    // Written last, so an interrupted run leaves no matching description and the next one starts
    // over.
    std::ofstream(root + "/study.txt") << description;
    std::printf("studies written in %.1f s\n", secondsSince(t0));
  }

  std::printf("| %-56s | %7s | %11s | %-22s | %9s | note\n", "stage", "threads", "wall", "throughput",
              "peak RSS");
  for (const Study& s : studies) timeStages(folderOf(s), s, all);

  // In units of 2^20 bytes: 50000 genes by 1000 arrays are 381.5 MB as doubles, which gives a
  // bound of about 903 MB.
  const double bound = 2.2 * genes * 8.0 * arrays / (1 << 20) + 64;
  bool identical = true;
  for (const Study& s : studies) {
    const std::string folder = folderOf(s);
    double wall[2] = {0, 0};
    long peak[2] = {0, 0};
    const int counts[2] = {1, all};
    for (int k = 0; k < 2; ++k) {
      // Each thread count gets its own folder, so the second run does not overwrite the outputs it
      // is compared with.
      const std::string run = folder + "/threads-" + std::to_string(counts[k]);
      linkInputs(folder, run);
      if (!runEngine(run, counts[k], wall[k], peak[k])) std::printf("engine run in %s failed\n", run.c_str());
      char note[96];
      std::snprintf(note, sizeof note, "bound %.0f MB: %s", bound, peak[k] <= bound ? "met" : "EXCEEDED");
      row(s.name + ": whole run", counts[k], wall[k], "", peak[k], note);
    }
    // Since console.txt is compared too, anything the engine prints that depends on time or thread
    // count would show up as a difference.
    std::string differing;
    for (const char* name : {"Success.txt", "Regpar.txt", "Pvalues.txt", "DEGs.txt", "console.txt"})
      if (!sameFile(folder + "/threads-1/" + name, folder + "/threads-" + std::to_string(all) + "/" + name))
        differing += std::string(" ") + name;
    std::printf("%s: 1 thread against %d: %s\n", s.name.c_str(), all,
                differing.empty() ? "all result files byte-identical" : ("DIFFER:" + differing).c_str());
    identical = identical && differing.empty();
  }
  return identical ? 0 : 1;
}
