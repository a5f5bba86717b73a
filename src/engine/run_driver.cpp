#include "engine/run_driver.h"

#include <sys/stat.h>

#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "engine/checksum.h"
#include "engine/folder_lock.h"
#include "engine/input_readers.h"
#include "engine/output_format.h"
#include "core/partial_rank.h"
#include "engine/result_writers.h"
#include "engine/shard_part.h"
#include "core/study_records.h"
#include "core/parallel_loops.h"
#include "genesets/calibration.h"
#include "genesets/gene_set_scoring.h"
#include "genetests/gene_tests.h"
#include "numeric/numerical_library.h"
#include "variance/variance_model_fit.h"

namespace {

constexpr std::size_t kFolderHeld = 500;
constexpr std::size_t kFolderLongest = 450;
constexpr int kFixedSeed = 123456789;
// The bound on KSstat is the single-precision value of 0.05.
constexpr double kKsBound = static_cast<double>(0.05f);

const char* const kUsage =
    "usage: gsengine FOLDER [--threads N] [--sets FROM:TO]\n"
    "       gsengine merge FOLDER\n"
    "\n"
    "Tests every gene of a study and scores every gene set, reading and writing\n"
    "text files in FOLDER.\n"
    "\n"
    "reads:  class_perm_params.txt  the five settings\n"
    "        LR_data.txt            design counts, class sizes, survival times, log-ratios\n"
    "        GeneSet_data.txt       the gene sets as lists of gene numbers\n"
    "writes: Success.txt            0 while running, 1 when the run finished\n"
    "        Regpar.txt             variance model parameters\n"
    "        Pvalues.txt            one p-value per analysed gene\n"
    "        DEGs.txt               gene sets ranked by their LS p-value\n"
    "\n"
    "--threads N  threads to use (default: all cores, or GSENGINE_THREADS)\n"
    "--sets FROM:TO  a shard: score only gene sets FROM..TO (1-based, inclusive)\n"
    "             and write only DEGs.part-FROM-TO.txt; shards of one folder may\n"
    "             run at the same time. `gsengine merge FOLDER` then joins all\n"
    "             parts into the DEGs.txt, Pvalues.txt and Regpar.txt of one run.\n"
    "\n"
    "exit status: 0 the run finished (or the gene set file declares no sets),\n"
    "             2 the input was refused by the engine's checks,\n"
    "             1 a file could not be read or written, or memory ran out\n";

void say(std::ostream& console, const std::string& text) {
  console << FreeFormLine().text(text).str() << '\n';
}

struct Run {
  std::ostream& console;
  std::string folder;
  int threads = 1;
  // A shard's gene sets, 1-based and inclusive; 0 for a whole run.
  int firstSet = 0, lastSet = 0;

  bool shard() const { return firstSet > 0; }

  std::string path(const char* name) const { return folder + "/" + name; }

  // A result file that cannot be written ends the run as a write failure.
  bool written(bool ok, const std::string& error) {
    if (!ok) console << ' ' << error << '\n';
    return ok;
  }
};

// "FROM:TO" with 1 <= FROM <= TO, both plain decimal numbers.
bool parseSetRange(const char* text, int& first, int& last) {
  const std::string range = text;
  const std::size_t colon = range.find(':');
  if (colon == std::string::npos) return false;
  auto number = [](const std::string& digits, int& value) {
    if (digits.empty() || digits.size() > 9 || digits.find_first_not_of("0123456789") != std::string::npos)
      return false;
    value = std::stoi(digits);
    return true;
  };
  return number(range.substr(0, colon), first) && number(range.substr(colon + 1), last) && first >= 1 &&
         last >= first;
}

bool isFile(const std::string& path) {
  struct stat info {};
  return stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

// The console lines of the gene set stages; a shard counts its sets among
// all sets of the study.
GeneSetProgress consoleProgress(std::ostream& console, int setsBefore, int setCount) {
  GeneSetProgress progress;
  progress.calibrationStarted = [&console] {
    say(console, "Startimg permutations to calibrate p-values...");
  };
  progress.sizeCalibrated = [&console](int done, int total) {
    console << FreeFormLine().integer((100 * done) / total).text(" percents completed").str() << '\n';
  };
  progress.setScored = [&console, setsBefore, setCount](int done, int) {
    console << FreeFormLine()
                   .text("computation for list")
                   .integer(setsBefore + done)
                   .text("\tout of")
                   .integer(setCount)
                   .text("\tcompleted")
                   .str()
            << '\n';
  };
  return progress;
}

// Gene set members are gene numbers of LR_data.txt; the statistics need
// positions among the analysed genes. A member whose gene is not analysed is
// left out of its set.
void mapMembersToAnalysedGenes(const GeneSetList& sets, const std::vector<int>& positionOfGene,
                               std::vector<int>& sizes, std::vector<std::size_t>& offsets,
                               std::vector<int>& members) {
  const std::size_t N = static_cast<std::size_t>(sets.setCount);
  sizes.assign(N, 0);
  offsets.assign(N + 1, 0);
  members.clear();
  members.reserve(sets.setMembers.size());
  for (std::size_t s = 0; s < N; ++s) {
    for (std::size_t k = sets.setOffsets[s]; k < sets.setOffsets[s + 1]; ++k) {
      const int position = positionOfGene[static_cast<std::size_t>(sets.setMembers[k] - 1)];
      if (position > 0) members.push_back(position);
    }
    offsets[s + 1] = members.size();
    sizes[s] = static_cast<int>(offsets[s + 1] - offsets[s]);
  }
}

int runStages(Run& run) {
  std::ostream& console = run.console;
  std::string error;
  // A shard shares the folder with other shards: it writes only its part.
  if (!run.shard() && !run.written(writeRunStatus(run.folder, 0, error), error)) return 1;
  ShardPart part;
  if (run.shard()) {
    for (int f = 0; f < kInputFileCount; ++f)
      if (isFile(run.path(kInputFileNames[f])) &&
          !sha256OfFile(run.path(kInputFileNames[f]), part.inputChecksums[f], error)) {
        say(console, error);
        return 1;
      }
  }

  RunSettings settings;
  if (RunStop stop = readSettings(run.path("class_perm_params.txt"), settings, console);
      stop != RunStop::none)
    return exitStatusOf(stop);

  if (run.shard() && settings.internalRandomSeed == 0) {
    say(console, run.path("class_perm_params.txt") +
                     ": shards need the fixed seed (a non-zero seed setting): with the clock's "
                     "seed each shard would draw from another stream");
    return 2;
  }
  part.settings = settings;
  if (settings.internalRandomSeed != 0) {
    settings.internalRandomSeed = kFixedSeed;
    part.settings.internalRandomSeed = kFixedSeed;
    say(console, "Internal random seed = 123456789 will be used");
    RNSET(kFixedSeed);
  } else {
    say(console, "Random random seed will be used");
    RNSET(0);
  }
  if (settings.randomizedVarianceModel == 1) say(console, "Randomized variance model will be used");
  if (settings.survivalAnalysis == 1) say(console, "Cox proportional hazards model will be used");
  if (settings.linearApproximation == 1) say(console, "Linear approximation will be used");

  ExpressionData data;
  if (RunStop stop = readExpressionData(run.path("LR_data.txt"), settings, data, console, run.threads);
      stop != RunStop::none)
    return exitStatusOf(stop);
  const int genesRead = data.nspot;

  GeneSetList sets;
  if (RunStop stop = readGeneSets(run.path("GeneSet_data.txt"), genesRead, sets, console);
      stop != RunStop::none) {
    if (stop == RunStop::noGeneSets && !run.shard() &&
        !run.written(writeRunStatus(run.folder, 1, error), error))
      return 1;
    return exitStatusOf(stop);
  }
  if (run.shard() && run.lastSet > sets.setCount) {
    say(console, "--sets " + std::to_string(run.firstSet) + ":" + std::to_string(run.lastSet) + ": " +
                     run.path("GeneSet_data.txt") + " has " + std::to_string(sets.setCount) +
                     " gene sets");
    return 2;
  }

  const std::size_t A = static_cast<std::size_t>(data.arrayCount);
  VarianceModelFit fit;
  const bool narrowed = settings.randomizedVarianceModel == 1;
  if (narrowed) {
    fitVarianceModel(data.classSizes.data(), data.ngroup, data.classLabels.data(), data.arrayCount,
                     genesRead, data.logRatios.get(), fit, run.threads);
    if (fit.fitFailed == 1) {
      say(console, "Estimation failed and RVM will not be used.");
      settings.randomizedVarianceModel = 0;
    }
    // Kept genes in file order: each column moves to the same or an earlier
    // place, so the matrix is narrowed in place.
    double* matrix = data.logRatios.get();
    for (std::size_t g = 0; g < data.keptGenes.size(); ++g) {
      const std::size_t from = static_cast<std::size_t>(data.keptGenes[g] - 1);
      if (from != g) std::memmove(matrix + g * A, matrix + from * A, A * sizeof(double));
    }
    data.nspot = static_cast<int>(data.keptGenes.size());
  }
  const int G = data.nspot;
  GeneTestResults results;
  results.statistic.assign(static_cast<std::size_t>(G), 0.0);
  results.pValue.assign(static_cast<std::size_t>(G), 1.0);

  if (settings.randomizedVarianceModel == 1 && fit.KSstat > kKsBound) {
    say(console, "KSstat exceeds the bound. Randomized variance model will not be used");
    fit.KScond = 0;
  } else if (settings.randomizedVarianceModel == 1) {
    console << FreeFormLine()
                   .text("Regularization: a=")
                   .real(fit.a)
                   .text("b=")
                   .real(fit.b)
                   .text("KSstat=")
                   .real(fit.KSstat)
                   .str()
            << '\n';
    fit.KScond = 1;
  } else {
    fit.KScond = 0;
  }
  if (!run.shard() && !run.written(writeRegpar(run.folder, fit, error), error)) return 1;

  testGenes(geneTestInputOf(data, settings.survivalAnalysis, fit), results.statistic.data(), results.pValue.data(), run.threads);
  data.logRatios.reset();

  if (!run.shard()) {
    say(console, "writing p-values into file");
    if (!run.written(writePvalues(run.folder, results.pValue.data(), G, error), error)) return 1;
  }

  std::vector<int> positionOfGene(static_cast<std::size_t>(genesRead), 0);
  if (narrowed) {
    for (std::size_t g = 0; g < data.keptGenes.size(); ++g)
      positionOfGene[static_cast<std::size_t>(data.keptGenes[g] - 1)] = static_cast<int>(g + 1);
  } else {
    for (int g = 0; g < genesRead; ++g) positionOfGene[static_cast<std::size_t>(g)] = g + 1;
  }
  std::vector<int> sizes;
  std::vector<std::size_t> offsets;
  std::vector<int> members;
  mapMembersToAnalysedGenes(sets, positionOfGene, sizes, offsets, members);
  sets.setMembers.clear();
  sets.setMembers.shrink_to_fit();

  const int N = sets.setCount;
  // The sets this run scores: all, or the shard's; their draws start where
  // one run's would, after the stream numbers of every set before them.
  const int first = run.shard() ? run.firstSet - 1 : 0;
  const int scored = run.shard() ? run.lastSet - run.firstSet + 1 : N;
  CalibrationTables tables;
  GeneSetResults sr;
  sr.statLS.assign(static_cast<std::size_t>(scored), 0.0);
  sr.pLS.assign(static_cast<std::size_t>(scored), 1.0);
  sr.statKS.assign(static_cast<std::size_t>(scored), 0.0);
  sr.pKS.assign(static_cast<std::size_t>(scored), 1.0);
  GeneSetSamplingOptions sampling;
  sampling.threadCount = run.threads;
  const GeneSetProgress progress = consoleProgress(console, first, N);
  const NullSampleRequest genes{G, results.pValue.data(), kNullDrawCount};
  RandomStream& stream = libraryRandomStream();
  if (settings.linearApproximation == 1)
    calibrateNullTables(genes, N, sets.maxSetSize, sizes.data(), stream, tables, progress, sampling);
  if (settings.linearApproximation == 0)
    skipRandomStream(stream, streamNumbersFor(sizes.data(), static_cast<std::size_t>(first), kNullDrawCount));
  GeneSetScoringInput scoring;
  scoring.setCount = scored;
  scoring.setSizes = sizes.data() + first;
  scoring.setOffsets = offsets.data() + first;
  scoring.members = members.data();
  scoring.genes = genes;
  scoring.linearApproximation = settings.linearApproximation;
  scoring.tables = &tables;
  scoreGeneSets(scoring, stream, sr, progress, sampling);

  if (run.shard()) {
    part.engineVersion = GSENGINE_VERSION;
    part.firstSet = run.firstSet;
    part.lastSet = run.lastSet;
    part.setCount = N;
    part.nullDrawCount = kNullDrawCount;
    part.fit = fit;
    part.geneCount = G;
    part.pValueChecksum = pValueChecksumOf(results.pValue.data(), G);
    if (run.firstSet == 1) part.pValues = results.pValue;
    part.setSizes.assign(sizes.begin() + first, sizes.begin() + first + scored);
    part.results = std::move(sr);
    const std::string name = shardPartName(run.firstSet, run.lastSet);
    say(console, "Writing " + name + " file...");
    if (!run.written(replaceFile(run.folder, name, shardPartText(part), error), error)) return 1;
    say(console, "Finished writing output files");
    return 0;
  }

  if (!run.written(rankAndWriteGeneSetTable(run.folder, settings.alpha, sr, sizes, console, error), error))
    return 1;
  if (!run.written(writeRunStatus(run.folder, 1, error), error)) return 1;
  say(console, "Finished writing output files");
  return 0;
}

}  // namespace

bool rankAndWriteGeneSetTable(const std::string& folder, double alpha, const GeneSetResults& results,
                              const std::vector<int>& setSizes, std::ostream& console, std::string& error) {
  const int N = static_cast<int>(results.pLS.size());
  std::vector<int> rank(static_cast<std::size_t>(N));
  partialRank(results.pLS.data(), N, rank.data(), N);
  for (int& r : rank) --r;
  const int nDeg = N;
  console << FreeFormLine().text("alpha = ").real(alpha).text("     nDeg=").integer(nDeg).str() << '\n';
  say(console, "Writing DEGs.txt file...");
  return writeGeneSetTable(folder, results, rank, setSizes, nDeg, console, error);
}

GeneTestInput geneTestInputOf(const ExpressionData& data, int survivalAnalysis,
                              const VarianceModelFit& fit) {
  GeneTestInput input;
  input.classSizes = data.classSizes.data();
  input.ngroup = data.ngroup;
  input.classLabels = data.classLabels.data();
  input.paired = data.paired;
  input.nspot = data.nspot;
  input.arrayCount = data.arrayCount;
  input.logRatios = data.logRatios.get();
  input.survivalTimes = data.survivalTimes.data();
  input.survivalAnalysis = survivalAnalysis;
  input.KScond = fit.KScond;
  input.a = fit.a;
  input.b = fit.b;
  input.singleClassEvent = data.singleClassEvent;
  return input;
}

int runEngine(int argc, const char* const* argv, std::ostream& console) {
  if (argc < 2) {
    say(console, "No working path is supplied. Program stops.");
    return 2;
  }
  const std::string first = argv[1];
  if (first == "--help" || first == "-h") {
    console << kUsage;
    return 0;
  }
  if (first == "--version") {
    console << "gsengine " << GSENGINE_VERSION << '\n';
    return 0;
  }
  std::string folder = first.substr(0, kFolderHeld);
  while (!folder.empty() && folder.back() == ' ') folder.pop_back();
  if (folder.size() > kFolderLongest) {
    say(console, "Workpath name is too long. Stop");
    return 2;
  }
  struct stat info {};
  if (folder.empty() || stat(folder.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) {
    console << FreeFormLine().text("exists").integer(0).str() << '\n';
    console << ' ' << folder << " folder does not exist. Program terminated." << '\n';
    return 2;
  }
  const char* threadOption = nullptr;
  const char* setsOption = nullptr;
  for (int i = 2; i + 1 < argc; ++i) {
    if (std::strcmp(argv[i], "--threads") == 0) threadOption = argv[i + 1];
    if (std::strcmp(argv[i], "--sets") == 0) setsOption = argv[i + 1];
  }
  std::string error;
  const int threads = chooseThreadCount(threadOption, std::getenv("GSENGINE_THREADS"), error);
  if (threads == 0) {
    say(console, error);
    return 2;
  }
  Run run{console, folder, threads};
  if (setsOption != nullptr && !parseSetRange(setsOption, run.firstSet, run.lastSet)) {
    say(console, std::string("--sets ") + setsOption +
                     ": give FROM:TO, the 1-based numbers of the first and last gene set, "
                     "with 1 <= FROM <= TO (for example --sets 1:500)");
    return 2;
  }
  // Shards of one folder run side by side; a whole run holds it alone.
  FolderLock lock;
  bool busy = false;
  if (!lock.acquire(folder, run.shard() ? FolderLockMode::shared : FolderLockMode::exclusive, busy,
                    error)) {
    say(console, error);
    return busy ? 2 : 1;
  }
  try {
    const int status = runStages(run);
    console.flush();
    return status;
  } catch (const std::bad_alloc&) {
    say(console, "out of memory: the storage for the study could not be had");
    console.flush();
    return 1;
  }
}
