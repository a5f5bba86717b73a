#include "engine/run_driver.h"

#include <sys/stat.h>

#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "engine/input_readers.h"
#include "engine/output_format.h"
#include "core/partial_rank.h"
#include "engine/result_writers.h"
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
    "usage: gsengine FOLDER [--threads N]\n"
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

  std::string path(const char* name) const { return folder + "/" + name; }

  // A result file that cannot be written ends the run as a write failure.
  bool written(bool ok, const std::string& error) {
    if (!ok) console << ' ' << error << '\n';
    return ok;
  }
};

// The console lines of the gene set stages.
GeneSetProgress consoleProgress(std::ostream& console) {
  GeneSetProgress progress;
  progress.calibrationStarted = [&console] {
    say(console, "Startimg permutations to calibrate p-values...");
  };
  progress.sizeCalibrated = [&console](int done, int total) {
    console << FreeFormLine().integer((100 * done) / total).text(" percents completed").str() << '\n';
  };
  progress.setScored = [&console](int done, int total) {
    console << FreeFormLine()
                   .text("computation for list")
                   .integer(done)
                   .text("\tout of")
                   .integer(total)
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
  if (!run.written(writeRunStatus(run.folder, 0, error), error)) return 1;

  RunSettings settings;
  if (RunStop stop = readSettings(run.path("class_perm_params.txt"), settings, console);
      stop != RunStop::none)
    return exitStatusOf(stop);

  if (settings.internalRandomSeed != 0) {
    settings.internalRandomSeed = kFixedSeed;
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
    if (stop == RunStop::noGeneSets && !run.written(writeRunStatus(run.folder, 1, error), error))
      return 1;
    return exitStatusOf(stop);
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
  if (!run.written(writeRegpar(run.folder, fit, error), error)) return 1;

  testGenes(geneTestInputOf(data, settings.survivalAnalysis, fit), results.statistic.data(), results.pValue.data(), run.threads);
  data.logRatios.reset();

  say(console, "writing p-values into file");
  if (!run.written(writePvalues(run.folder, results.pValue.data(), G, error), error)) return 1;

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
  CalibrationTables tables;
  GeneSetResults sr;
  sr.statLS.assign(static_cast<std::size_t>(N), 0.0);
  sr.pLS.assign(static_cast<std::size_t>(N), 1.0);
  sr.statKS.assign(static_cast<std::size_t>(N), 0.0);
  sr.pKS.assign(static_cast<std::size_t>(N), 1.0);
  GeneSetSamplingOptions sampling;
  sampling.threadCount = run.threads;
  const GeneSetProgress progress = consoleProgress(console);
  const NullSampleRequest genes{G, results.pValue.data(), kNullDrawCount};
  RandomStream& stream = libraryRandomStream();
  if (settings.linearApproximation == 1)
    calibrateNullTables(genes, N, sets.maxSetSize, sizes.data(), stream, tables, progress, sampling);
  GeneSetScoringInput scoring;
  scoring.setCount = N;
  scoring.setSizes = sizes.data();
  scoring.setOffsets = offsets.data();
  scoring.members = members.data();
  scoring.genes = genes;
  scoring.linearApproximation = settings.linearApproximation;
  scoring.tables = &tables;
  scoreGeneSets(scoring, stream, sr, progress, sampling);

  std::vector<int> rank(static_cast<std::size_t>(N));
  partialRank(sr.pLS.data(), N, rank.data(), N);
  for (int& r : rank) --r;
  const int nDeg = N;
  console << FreeFormLine().text("alpha = ").real(settings.alpha).text("     nDeg=").integer(nDeg).str()
          << '\n';
  say(console, "Writing DEGs.txt file...");
  if (!run.written(writeGeneSetTable(run.folder, sr, rank, sizes, nDeg, console, error), error))
    return 1;
  if (!run.written(writeRunStatus(run.folder, 1, error), error)) return 1;
  say(console, "Finished writing output files");
  return 0;
}

}  // namespace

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
  for (int i = 2; i + 1 < argc; ++i)
    if (std::strcmp(argv[i], "--threads") == 0) threadOption = argv[i + 1];
  std::string error;
  const int threads = chooseThreadCount(threadOption, std::getenv("GSENGINE_THREADS"), error);
  if (threads == 0) {
    say(console, error);
    return 2;
  }
  Run run{console, folder, threads};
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
