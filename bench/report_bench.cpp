// The report benchmark: a study of 50000 genes x 1000 arrays (two classes,
// variance model with 2% of the genes flagged out, approximate gene set
// mode) and 20000 gene sets of 5..500 genes, written once with a fixed seed
// with genes.tsv and sets.tsv; the engine runs on it once on all cores, then
//  - the report's stages are timed in this process (gathering, which reads
//    LR_data.txt once and takes the run's per-gene results, record and
//    exact tails; the three texts), and the
//    whole `writeReport` three times;
//  - headless Chromium, when installed, opens report.html (--dump-dom) and
//    the wall time is shown.
//
//   build/bench/gsengine_report_bench [FOLDER] [GENES] [ARRAYS] [SETS]
// FOLDER defaults to /tmp/gsengine-report-bench; the study is reused while
// its description file matches.
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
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

#include "study/report/leading_values.h"
#include "study/report/report.h"
#include "study/report/report_page.h"
#include "study/report/report_study.h"
#include "study/report/report_tables.h"
#include "bench_support.h"
#include "core/parallel_loops.h"

namespace {

// All draws come from one generator in a fixed order, so the same sizes give the same study with
// the same standard library. Adding, removing or moving a draw changes every value after it.
void writeStudy(const std::string& folder, int genes, int arrays, int sets) {
  std::ofstream(folder + "/class_perm_params.txt") << "0.05 1 0 1 1\n";
  std::mt19937_64 gen(20261230);
  std::normal_distribution<double> z(0, 1);
  std::gamma_distribution<double> precision(4.0, 0.5);
  std::uniform_real_distribution<double> u(0, 1);
  {
    TextOut lr(folder + "/LR_data.txt"), ids(folder + "/genes.tsv");
    // With an odd count the second class takes the extra array: 7 arrays split into 3 and 4. The
    // value loop below uses the same `arrays / 2` as the first column of class two, so the two
    // must change together.
    lr.text("2 ").integer(genes).text(" 0 0\n").integer(arrays / 2).text(" ").integer(arrays - arrays / 2).text("\n");
    ids.text("number\tidentifier\n");
    for (int g = 0; g < genes; ++g) {
      // The spread differs by gene: a precision of 4 gives an sd of 0.5. The shift is a multiple
      // of that sd, so the differing genes all have the same standardised effect, 0.4, whatever
      // their spread.
      const double sd = 1.0 / std::sqrt(precision(gen));
      const double shift = g % 20 == 0 ? 0.4 * sd : 0.0;  // genes 1, 21, 41, ... differ
      for (int j = 0; j < arrays; ++j) lr.fixed(sd * z(gen) + (j >= arrays / 2 ? shift : 0.0)).text("\t");
      const std::string id = "GENE" + std::to_string(g + 1);
      lr.text(u(gen) < 0.98 ? "1\t" : "0\t").text(id).text("\n");
      ids.integer(g + 1).text("\t").text(id).text("\n");
    }
  }
  TextOut gs(folder + "/GeneSet_data.txt"), names(folder + "/sets.tsv");
  std::uniform_int_distribution<int> gene(1, genes);
  std::vector<std::vector<int>> members(static_cast<std::size_t>(sets));
  // Indexed by gene number, which starts at 1, hence the extra element. After each set only its
  // own members are reset, which costs the set's size instead of a pass over all genes.
  std::vector<char> used(static_cast<std::size_t>(genes) + 1, 0);
  std::size_t largest = 0;
  for (std::size_t s = 0; s < members.size(); ++s) {
    auto& set = members[s];
    // Sizes are uniform on the log scale, so small sets are more common than large ones: a draw of
    // 0.25 gives 5 * 100^0.25 = 15.8, cut to 15. The cap holds because a set's members are
    // distinct.
    const int m = std::min(genes, static_cast<int>(std::exp(std::log(5) + u(gen) * (std::log(500) - std::log(5)))));
    // One set in ten draws half its members from the shifted genes.
    const bool enriched = s % 10 == 0;
    while (static_cast<int>(set.size()) < m) {
      int g = gene(gen);
      // Rounds down to the nearest shifted gene, so the number stays in range: 47 becomes 1 + 20 *
      // 2 = 41, and 20 becomes 1. A repeated gene is dropped without growing the set, so the even
      // and odd places keep alternating.
      if (enriched && set.size() % 2 == 0) g = 1 + 20 * ((g - 1) / 20);
      if (!used[static_cast<std::size_t>(g)]) {
        used[static_cast<std::size_t>(g)] = 1;
        set.push_back(g);
      }
    }
    for (int g : set) used[static_cast<std::size_t>(g)] = 0;
    largest = std::max(largest, set.size());
  }
  // The header carries the largest set size, which is why all sets are drawn before the first one
  // is written.
  gs.integer(sets).text(" ").integer(static_cast<long>(largest)).text("\n");
  names.text("number\tname\tsource\tdescription\tmembers_in_file\tmembers_matched\tunmatched\n");
  for (std::size_t s = 0; s < members.size(); ++s) {
    gs.integer(static_cast<long>(members[s].size()));
    for (int g : members[s]) gs.text(" ").integer(g);
    gs.text("\n");
    const long n = static_cast<long>(members[s].size());
    names.integer(static_cast<long>(s + 1)).text("\tSET_").integer(static_cast<long>(s + 1))
        .text("\tbench.gmt\tsynthetic set\t").integer(n).text("\t").integer(n).text("\t\n");
  }
}

// Any nonzero status ends the whole benchmark, so a returned time belongs to a command that
// succeeded. The number printed is the raw wait status: on Linux an exit code of 1 shows as 256.
double runCommand(const std::string& command) {
  const auto t0 = std::chrono::steady_clock::now();
  const int status = std::system(command.c_str());
  if (status != 0) {
    std::fprintf(stderr, "failed (%d): %s\n", status, command.c_str());
    std::exit(1);
  }
  return secondsSince(t0);
}

long fileBytes(const std::string& path) {
  struct stat info {};
  return stat(path.c_str(), &info) == 0 ? static_cast<long>(info.st_size) : 0;
}

// Peak memory of the largest child process so far (the engine, chromium).
long childPeakMegabytes() {
  // Linux counts ru_maxrss in kilobytes. It covers only children already waited for, which
  // std::system does before it returns.
  rusage usage{};
  getrusage(RUSAGE_CHILDREN, &usage);
  return usage.ru_maxrss / 1024;
}

// The default argument is evaluated at each call, so memory is read when the row is printed. A
// negative peak prints as a dash, and the flush keeps finished rows visible if a later stage
// exits.
void row(const char* stage, double wall, const std::string& note, long peakMb = peakResidentMegabytes()) {
  const std::string peak = peakMb >= 0 ? std::to_string(peakMb) + " MB" : "-";
  std::printf("| %-44s | %8.3f s | %9s | %s\n", stage, wall, peak.c_str(), note.c_str());
  std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
  const std::string folder = argc > 1 ? argv[1] : "/tmp/gsengine-report-bench";
  const int genes = argc > 2 ? std::atoi(argv[2]) : 50000;
  const int arrays = argc > 3 ? std::atoi(argv[3]) : 1000;
  const int sets = argc > 4 ? std::atoi(argv[4]) : 20000;
  const int threads = hardwareThreadCount();
  mkdir(folder.c_str(), 0755);
  // Reuse is decided by this text alone. A change to what writeStudy produces needs a new tag in
  // place of "v1", or folders with the former data would still match.
  const std::string description = std::to_string(genes) + " " + std::to_string(arrays) + " " +
                                  std::to_string(sets) + " v1\n";
  std::ifstream known(folder + "/study.txt");
  std::stringstream was;
  // When study.txt is missing nothing is inserted, `was` stays empty and the study is written.
  was << known.rdbuf();
  std::printf("%d genes x %d arrays, %d gene sets, %d threads, in %s\n", genes, arrays, sets, threads,
              folder.c_str());
  std::printf("| %-44s | %10s | %9s | %s\n", "stage", "wall", "peak RSS", "note");
  std::printf("|---|---|---|---|\n");
  if (was.str() != description) {
    const auto t0 = std::chrono::steady_clock::now();
    writeStudy(folder, genes, arrays, sets);
    // Written only after writeStudy returns, so a first run stopped inside it finds no description
    // next time and starts over.
    std::ofstream(folder + "/study.txt") << description;
    row("write the study (once)", secondsSince(t0),
        std::to_string(fileBytes(folder + "/LR_data.txt") / 1000000) + " MB LR_data.txt");
    // genes.tsv is rewritten by the report: keep the prepared one aside.
    runCommand("cp '" + folder + "/genes.tsv' '" + folder + "/genes.prepared.tsv'");
  }
  runCommand("cp '" + folder + "/genes.prepared.tsv' '" + folder + "/genes.tsv'");
  // This has to come before the report stages, which read the run's results from the folder. Its
  // time is also the divisor of the ratio in the writeReport row.
  const double engine = runCommand(std::string(GSENGINE_BINARY) + " '" + folder + "' > '" + folder +
                                   "/console.txt'");
  row("engine run, all cores (for comparison)", engine, "gsengine FOLDER", childPeakMegabytes());

  ReportStudy study;
  std::ostringstream messages;
  auto t0 = std::chrono::steady_clock::now();
  // Zero means success here, while readLeadingValues below returns true for it. The messages are
  // shown only on failure.
  if (gatherReportStudy(folder, threads, study, messages) != 0) {
    std::fprintf(stderr, "%s", messages.str().c_str());
    return 1;
  }
  row("report: gather (read, tests, checks)", secondsSince(t0),
      std::to_string(study.genesAnalysed) + " genes analysed of " + std::to_string(study.genesInFile));
  t0 = std::chrono::steady_clock::now();
  describeSetResults(study, threads);
  row("report: the result tables, contrast", secondsSince(t0), std::to_string(study.listOrder.size()) + " sets");
  t0 = std::chrono::steady_clock::now();
  LeadingValues leadingValues;
  // Uses the default topCount, and the page below is built with default options too, so the values
  // read fit the page drawn.
  if (!readLeadingValues(study, static_cast<std::size_t>(ReportOptions{}.topCount), threads, leadingValues, messages)) {
    std::fprintf(stderr, "%s", messages.str().c_str());
    return 1;
  }
  row("report: heat map values (the kept matrix)", secondsSince(t0),
      std::to_string(leadingValues.genes.size()) + " leading genes drawn");
  t0 = std::chrono::steady_clock::now();
  // Only the length is kept. The text itself is freed at the end of this statement, so the stage's
  // time includes building and freeing it but no writing to disk.
  const std::size_t results = resultsTableText(study.tables.sets, threads).size();
  row("report: results.tsv text", secondsSince(t0), std::to_string(results / 1000) + " kB");
  t0 = std::chrono::steady_clock::now();
  const std::size_t geneTable = geneTableText(study.tables.genes, threads).size();
  row("report: genes.tsv text", secondsSince(t0), std::to_string(geneTable / 1000) + " kB");
  t0 = std::chrono::steady_clock::now();
  // The run record inputs are empty here, so this size need not equal that of the report.html
  // written later.
  const std::size_t page = reportPageHtml(study, ReportOptions{}, leadingValues, RunRecordInputs{}, threads).size();
  row("report: report.html text", secondsSince(t0), std::to_string(page / 1000) + " kB");
  // Frees the gathered study first, so that it is not held in memory beside the one writeReport
  // works with.
  study = ReportStudy{};

  std::vector<double> walls;
  for (int k = 0; k < 3; ++k) {
    t0 = std::chrono::steady_clock::now();
    std::ostringstream out;
    ReportOptions options;
    // Starts from the folder each time and leaves the thread count at its default. The report.html
    // it writes is the page opened below.
    if (const StepOutcome step = writeReport(folder, options, out); step.kind != Outcome::finished) {
      std::fprintf(stderr, "%serror: %s\n", out.str().c_str(), step.message.c_str());
      return 1;
    }
    walls.push_back(secondsSince(t0));
  }
  // Sorting puts the median at index 1 and lists the times fastest first, not in run order: 2.1,
  // 1.8 and 2.4 s give a median of 2.1, or 0.21 x an engine run of 10 s.
  std::sort(walls.begin(), walls.end());
  char note[96];
  std::snprintf(note, sizeof note, "3 runs: %.2f / %.2f / %.2f s; %.2f x the engine run", walls[0], walls[1],
                walls[2], walls[1] / engine);
  row("report: writeReport, median", walls[1], note);

  if (access("/usr/bin/chromium", X_OK) == 0) {
    const std::string command = "timeout 300 /usr/bin/chromium --headless --no-sandbox --disable-gpu "
                                "--user-data-dir='" + folder + "/profile' --dump-dom 'file://" + folder +
                                "/report.html' > '" + folder + "/dom.html' 2>/dev/null";
    // A start that exceeds the 300 s limit gives a nonzero status, so runCommand ends the
    // benchmark.
    runCommand(command);  // first start of the profile
    const double open = runCommand(command);
    // Passes -1 because the children's peak also covers the engine run and could not be told apart
    // from the browser's.
    row("chromium: open report.html (--dump-dom)", open,
        std::to_string(fileBytes(folder + "/report.html") / 1000) + " kB page", -1);
  } else {
    std::printf("chromium is not installed: the page's opening time is not measured\n");
  }
  return 0;
}
