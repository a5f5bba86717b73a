#include "engine/run_driver.h"

#include <sys/stat.h>

#include <cstdlib>
#include <cstring>
#include <exception>
#include <iostream>
#include <new>
#include <string>
#include <system_error>
#include <vector>

#include "core/parallel_loops.h"
#include "core/partial_rank.h"
#include "core/study_records.h"
#include "engine/checksum.h"
#include "engine/folder_lock.h"
#include "engine/input_readers.h"
#include "engine/output_format.h"
#include "engine/result_writers.h"
#include "engine/run_folder.h"
#include "engine/shard_part.h"
#include "engine/termination.h"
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

const char* const kUsageLine =
    "usage: gsengine FOLDER [--threads N] [--sets FROM:TO] | gsengine merge FOLDER";
const char* const kUsage =
    "usage: gsengine FOLDER [--threads N] [--sets FROM:TO]\n"
    "       gsengine merge FOLDER\n"
    "       gsengine prepare|analyze|report ...  (from a study's own files; see gsengine COMMAND --help)\n"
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
    "--threads N  threads to use, 1 to 4096 (default: all cores, or GSENGINE_THREADS)\n"
    "--sets FROM:TO  a shard: score only gene sets FROM..TO (1-based, inclusive)\n"
    "             and write only DEGs.part-FROM-TO.txt; shards of one folder may\n"
    "             run at the same time (they need the fixed seed). `gsengine merge\n"
    "             FOLDER` then joins all parts into the Regpar.txt, Pvalues.txt,\n"
    "             DEGs.txt and Success.txt of one run, byte for byte.\n"
    "\n"
    "exit status: 0 the run finished (or the gene set file declares no sets)\n"
    "             2 the input is at fault: an argument, a folder in use by another\n"
    "               run, a missing input file, a malformed or out-of-range value,\n"
    "               a failed design or gene set check\n"
    "             1 the system is at fault: a read or write error, a full disk, a\n"
    "               permission, memory, threads, or a signal that ended the run\n"
    "Success.txt is 1 only when the run finished; the result files in FOLDER are\n"
    "then all this run's.\n";

void say(std::ostream& console, const std::string& text) {
  console << FreeFormLine().text(text).str() << '\n';
}

struct Run {
  std::ostream& console;
  std::ostream& warnings;
  std::string folder;
  int threads = 1;
  // A shard's gene sets, 1-based and inclusive; 0 for a whole run.
  int firstSet = 0, lastSet = 0;

  bool shard() const { return firstSet > 0; }
  std::string path(const char* name) const { return folder + "/" + name; }

  // A result file that cannot be written ends the run as a write failure.
  RunStop written(bool ok, const std::string& error) {
    if (ok) return RunStop::none;
    console << ' ' << error << '\n';
    return RunStop::readFailure;
  }
  void warn(const std::vector<std::string>& lines) {
    for (const std::string& line : lines) warnings << line << '\n';
  }
};

// The console lines of the gene set stages; a shard counts its sets among
// all sets of the study.
GeneSetProgress consoleProgress(std::ostream& console, int setsBefore = 0, int setCount = 0) {
  GeneSetProgress progress;
  progress.calibrationStarted = [&console] {
    say(console, "Startimg permutations to calibrate p-values...");
  };
  progress.sizeCalibrated = [&console](int done, int total) {
    console << FreeFormLine().integer((100 * done) / total).text(" percents completed").str() << '\n';
  };
  progress.setScored = [&console, setsBefore, setCount](int done, int total) {
    console << FreeFormLine()
                   .text("computation for list")
                   .integer(setsBefore + done)
                   .text("\tout of")
                   .integer(setCount > 0 ? setCount : total)
                   .text("\tcompleted")
                   .str()
            << '\n';
  };
  return progress;
}

// Everything a run holds, stage by stage.
struct RunRecords {
  RunSettings settings;
  ExpressionData data;
  GeneSetList sets;
  int genesRead = 0;  // G0
  bool narrowed = false;
  VarianceModelFit fit;
  GeneTestResults results;
  // The sets over the analysed genes.
  std::vector<int> sizes;
  std::vector<std::size_t> offsets;
  std::vector<int> members;
  CalibrationTables tables;
  GeneSetResults setResults;
  // A shard's record of what it was made from: the inputs' checksums (taken
  // before they are read) and the settings as read, with the seed as used.
  ShardPart part;
};

// read: the settings and the seed, then the data and the gene sets.
RunStop readStudy(Run& run, RunRecords& r) {
  std::ostream& console = run.console;
  if (RunStop stop = readSettings(run.path("class_perm_params.txt"), r.settings, console);
      stop != RunStop::none)
    return stop;
  if (run.shard() && r.settings.internalRandomSeed == 0) {
    say(console, run.path("class_perm_params.txt") +
                     ": shards need the fixed seed (a non-zero seed setting): with the clock's "
                     "seed each shard would draw from another stream");
    return RunStop::inputError;
  }
  r.part.settings = r.settings;
  if (r.settings.internalRandomSeed != 0) {
    r.part.settings.internalRandomSeed = kFixedSeed;
    r.settings.internalRandomSeed = kFixedSeed;
    say(console, "Internal random seed = 123456789 will be used");
    RNSET(kFixedSeed);
  } else {
    say(console, "Random random seed will be used");
    RNSET(0);
  }
  if (r.settings.randomizedVarianceModel == 1) say(console, "Randomized variance model will be used");
  if (r.settings.survivalAnalysis == 1) say(console, "Cox proportional hazards model will be used");
  if (r.settings.linearApproximation == 1) say(console, "Linear approximation will be used");

  std::vector<std::string> warnings;
  RunStop stop = readExpressionData(run.path("LR_data.txt"), r.settings, r.data, console,
                                    run.threads, &warnings);
  run.warn(warnings);
  if (stop != RunStop::none) return stop;
  r.genesRead = r.data.nspot;
  warnings.clear();
  stop = readGeneSets(run.path("GeneSet_data.txt"), r.genesRead, r.sets, console, &warnings);
  run.warn(warnings);
  return stop;
}

// fit: the variance model on all genes as read, its judgement, Regpar.txt.
RunStop fitModel(Run& run, RunRecords& r) {
  std::ostream& console = run.console;
  VarianceModelFit& fit = r.fit;
  r.narrowed = r.settings.randomizedVarianceModel == 1;
  if (r.narrowed) {
    fitVarianceModel(r.data.classSizes.data(), r.data.ngroup, r.data.classLabels.data(),
                     r.data.arrayCount, r.genesRead, r.data.logRatios.get(), fit, run.threads);
    if (fit.fitFailed == 1) {
      say(console, "Estimation failed and RVM will not be used.");
      r.settings.randomizedVarianceModel = 0;
    }
  }
  if (r.settings.randomizedVarianceModel == 1 && fit.KSstat > kKsBound) {
    say(console, "KSstat exceeds the bound. Randomized variance model will not be used");
    fit.KScond = 0;
  } else if (r.settings.randomizedVarianceModel == 1) {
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
  if (run.shard()) return RunStop::none;  // a shard writes only its part
  std::string error;
  return run.written(writeRegpar(run.folder, fit, error), error);
}

// narrow: with the variance model asked for, only the genes flagged for use
// are analysed. Kept genes are in file order: each column moves to the same
// or an earlier place, so the matrix is narrowed in place.
void narrowToKeptGenes(RunRecords& r) {
  if (!r.narrowed) return;
  const std::size_t A = static_cast<std::size_t>(r.data.arrayCount);
  double* matrix = r.data.logRatios.get();
  for (std::size_t g = 0; g < r.data.keptGenes.size(); ++g) {
    const std::size_t from = static_cast<std::size_t>(r.data.keptGenes[g] - 1);
    if (from != g) std::memmove(matrix + g * A, matrix + from * A, A * sizeof(double));
  }
  r.data.nspot = static_cast<int>(r.data.keptGenes.size());
}

// test: every analysed gene, then Pvalues.txt.
RunStop testAnalysedGenes(Run& run, RunRecords& r) {
  const int G = r.data.nspot;
  r.results.statistic.assign(static_cast<std::size_t>(G), 0.0);
  r.results.pValue.assign(static_cast<std::size_t>(G), 1.0);
  const int notFinite = testGenes(geneTestInputOf(r.data, r.settings.survivalAnalysis, r.fit),
                                  r.results.statistic.data(), r.results.pValue.data(), run.threads);
  if (notFinite > 0)
    run.warnings << "warning: " << notFinite
                 << (notFinite == 1 ? " gene" : " genes")
                 << " got a test statistic or p-value that is not a finite number; "
                    "they are given the statistic 0 and the p-value 1\n";
  r.data.logRatios.reset();
  if (run.shard()) return RunStop::none;
  say(run.console, "writing p-values into file");
  std::string error;
  return run.written(writePvalues(run.folder, r.results.pValue.data(), G, error), error);
}

// remap: gene set members are gene numbers of LR_data.txt; the statistics
// need positions among the analysed genes. A member whose gene is not
// analysed is left out of its set.
void remapMembersToAnalysedGenes(RunRecords& r) {
  std::vector<int> positionOfGene(static_cast<std::size_t>(r.genesRead), 0);
  if (r.narrowed) {
    for (std::size_t g = 0; g < r.data.keptGenes.size(); ++g)
      positionOfGene[static_cast<std::size_t>(r.data.keptGenes[g] - 1)] = static_cast<int>(g + 1);
  } else {
    for (int g = 0; g < r.genesRead; ++g) positionOfGene[static_cast<std::size_t>(g)] = g + 1;
  }
  const GeneSetList& sets = r.sets;
  const std::size_t N = static_cast<std::size_t>(sets.setCount);
  r.sizes.assign(N, 0);
  r.offsets.assign(N + 1, 0);
  r.members.clear();
  r.members.reserve(sets.setMembers.size());
  for (std::size_t s = 0; s < N; ++s) {
    for (std::size_t k = sets.setOffsets[s]; k < sets.setOffsets[s + 1]; ++k) {
      const int position = positionOfGene[static_cast<std::size_t>(sets.setMembers[k] - 1)];
      if (position > 0) r.members.push_back(position);
    }
    r.offsets[s + 1] = r.members.size();
    r.sizes[s] = static_cast<int>(r.offsets[s + 1] - r.offsets[s]);
  }
  r.sets.setMembers.clear();
  r.sets.setMembers.shrink_to_fit();
}

GeneSetSamplingOptions samplingOf(const Run& run) {
  GeneSetSamplingOptions sampling;
  sampling.threadCount = run.threads;
  return sampling;
}

NullSampleRequest genesOf(const RunRecords& r) {
  return NullSampleRequest{r.data.nspot, r.results.pValue.data(), kNullDrawCount};
}

// calibrate: the null tables of the approximate mode.
void calibrate(Run& run, RunRecords& r) {
  if (r.settings.linearApproximation != 1) return;
  calibrateNullTables(genesOf(r), r.sets.setCount, r.sets.maxSetSize, r.sizes.data(),
                      libraryRandomStream(), r.tables, consoleProgress(run.console),
                      samplingOf(run));
}

// score: LS and KS of every set with their p-values; a shard's sets only,
// their draws starting where one run's would: after the stream numbers of
// every set before them.
void score(Run& run, RunRecords& r) {
  const int first = run.shard() ? run.firstSet - 1 : 0;
  const int count = run.shard() ? run.lastSet - run.firstSet + 1 : r.sets.setCount;
  const std::size_t n = static_cast<std::size_t>(count);
  GeneSetResults& sr = r.setResults;
  sr.statLS.assign(n, 0.0);
  sr.pLS.assign(n, 1.0);
  sr.statKS.assign(n, 0.0);
  sr.pKS.assign(n, 1.0);
  RandomStream& stream = libraryRandomStream();
  if (r.settings.linearApproximation == 0)
    skipRandomStream(stream, streamNumbersFor(r.sizes.data(), static_cast<std::size_t>(first), kNullDrawCount));
  GeneSetScoringInput scoring;
  scoring.setCount = count;
  scoring.setSizes = r.sizes.data() + first;
  scoring.setOffsets = r.offsets.data() + first;
  scoring.members = r.members.data();
  scoring.genes = genesOf(r);
  scoring.linearApproximation = r.settings.linearApproximation;
  scoring.tables = &r.tables;
  scoreGeneSets(scoring, stream, sr, consoleProgress(run.console, first, r.sets.setCount),
                samplingOf(run));
}

// write: DEGs.txt, then Success.txt = 1.
RunStop writeResults(Run& run, RunRecords& r) {
  std::string error;
  if (RunStop stop = run.written(rankAndWriteGeneSetTable(run.folder, r.settings.alpha, r.setResults,
                                                          r.sizes, run.console, error),
                                 error);
      stop != RunStop::none)
    return stop;
  return run.written(writeRunStatus(run.folder, 1, error), error);
}

// A shard writes its part: its rows with full precision and what it was made from.
RunStop writePart(Run& run, RunRecords& r) {
  ShardPart& part = r.part;
  part.engineVersion = GSENGINE_VERSION;
  part.firstSet = run.firstSet;
  part.lastSet = run.lastSet;
  part.setCount = r.sets.setCount;
  part.nullDrawCount = kNullDrawCount;
  part.fit = r.fit;
  part.geneCount = r.data.nspot;
  part.pValueChecksum = pValueChecksumOf(r.results.pValue.data(), r.data.nspot);
  if (run.firstSet == 1) part.pValues = r.results.pValue;
  const std::ptrdiff_t first = run.firstSet - 1;
  const std::ptrdiff_t count = static_cast<std::ptrdiff_t>(r.setResults.pLS.size());
  part.setSizes.assign(r.sizes.begin() + first, r.sizes.begin() + first + count);
  part.results = std::move(r.setResults);
  const std::string name = shardPartName(run.firstSet, run.lastSet);
  say(run.console, "Writing " + name + " file...");
  std::string error;
  return run.written(replaceFile(run.folder, name, shardPartText(part), error), error);
}

// A shard takes the checksums of the inputs before it reads them.
RunStop checksumInputs(Run& run, RunRecords& r) {
  for (int f = 0; f < kInputFileCount; ++f) {
    const std::string path = run.path(kInputFileNames[f]);
    struct stat info {};
    if (stat(path.c_str(), &info) != 0) continue;  // the reader names a missing file
    std::string error;
    if (!sha256OfFile(path, r.part.inputChecksums[f], error)) {
      say(run.console, error);
      return RunStop::readFailure;
    }
  }
  return RunStop::none;
}

// A run that ends at a gene set file declaring no sets has finished.
RunStop finishWithoutSets(Run& run) {
  std::string error;
  return run.written(writeRunStatus(run.folder, 1, error), error);
}

int runStages(Run& run) {
  RunRecords r;
  if (run.shard()) {
    if (RunStop stop = checksumInputs(run, r); stop != RunStop::none) return exitStatusOf(stop);
  }
  if (RunStop stop = readStudy(run, r); stop != RunStop::none)
    return stop == RunStop::noGeneSets && !run.shard() && finishWithoutSets(run) != RunStop::none
               ? 1
               : exitStatusOf(stop);
  if (run.shard() && run.lastSet > r.sets.setCount) {
    say(run.console, "--sets " + std::to_string(run.firstSet) + ":" + std::to_string(run.lastSet) +
                         ": " + run.path("GeneSet_data.txt") + " has " +
                         std::to_string(r.sets.setCount) + " gene sets");
    return 2;
  }
  if (RunStop stop = fitModel(run, r); stop != RunStop::none) return exitStatusOf(stop);
  narrowToKeptGenes(r);
  if (RunStop stop = testAnalysedGenes(run, r); stop != RunStop::none) return exitStatusOf(stop);
  remapMembersToAnalysedGenes(r);
  calibrate(run, r);
  score(run, r);
  if (run.shard()) {
    if (RunStop stop = writePart(run, r); stop != RunStop::none) return exitStatusOf(stop);
    say(run.console, "Finished writing output files");
    return 0;
  }
  if (RunStop stop = writeResults(run, r); stop != RunStop::none) return exitStatusOf(stop);
  stopGuardingRunStatus();
  say(run.console, "Finished writing output files");
  return 0;
}

bool isFolder(const std::string& path) {
  struct stat info {};
  return !path.empty() && stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

std::string withoutTrailingBlanks(std::string text) {
  while (!text.empty() && text.back() == ' ') text.pop_back();
  return text;
}

int refuseCommandLine(std::ostream& console, const std::string& why) {
  say(console, why);
  say(console, kUsageLine);
  return 2;
}

// "FROM:TO" with 1 <= FROM <= TO, both plain decimal numbers.
bool parseSetRange(const std::string& range, int& first, int& last) {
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

// Whether the command line asks for a shard (checked in full by readOptions).
bool asksForShard(int argc, const char* const* argv) {
  for (int i = 2; i < argc; ++i)
    if (std::strcmp(argv[i], "--sets") == 0) return true;
  return false;
}

// The arguments after the folder: `--threads N` and `--sets FROM:TO`.
bool readOptions(int argc, const char* const* argv, const char*& threadOption, int& firstSet,
                 int& lastSet, std::string& why) {
  threadOption = nullptr;
  bool setsGiven = false;
  for (int i = 2; i < argc; ++i) {
    const std::string argument = argv[i];
    // Which of two values would hold is no guess to make for the user.
    if ((argument == "--threads" && threadOption != nullptr) || (argument == "--sets" && setsGiven)) {
      why = argument + " is given twice; give it once";
      return false;
    }
    if (argument == "--threads") {
      if (i + 1 >= argc) {
        why = "--threads needs a value: a whole number from 1 to 4096";
        return false;
      }
      threadOption = argv[++i];
    } else if (argument == "--sets") {
      if (i + 1 >= argc || !parseSetRange(argv[i + 1], firstSet, lastSet)) {
        why = std::string("--sets ") + (i + 1 < argc ? argv[i + 1] : "") +
              ": give FROM:TO, the 1-based numbers of the first and last gene set, with "
              "1 <= FROM <= TO (for example --sets 1:500)";
        return false;
      }
      setsGiven = true;
      ++i;
    } else if (argument.size() > 1 && argument[0] == '-') {
      why = "unknown option '" + argument + "'";
      return false;
    } else {
      why = "one working folder only: '" + argument + "' is a second one";
      return false;
    }
  }
  return true;
}

// From the command line to the stages, with the folder locked and marked
// unfinished before any check that can refuse the run.
int startRun(int argc, const char* const* argv, std::ostream& console, std::ostream& warnings) {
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
  if (first.size() > 1 && first[0] == '-' && first.find('/') == std::string::npos)
    return refuseCommandLine(console, "the working folder comes first, not the option '" + first + "'");
  std::string folder = withoutTrailingBlanks(first.substr(0, kFolderHeld));
  // A name too long to be used still names a folder whose 1 must not stay.
  std::string named = folder.size() > kFolderLongest ? withoutTrailingBlanks(first) : folder;
  // Blanks at the end are part of a folder's name here: a folder named so is
  // used as given, and no other folder (the name without them) is ever
  // written for it.
  const bool endsInBlank = !first.empty() && first.back() == ' ';
  if (endsInBlank) {
    if (isFolder(first))
      folder = named = first;
    else
      named.clear();
  }

  // Shards of one folder run side by side and leave the folder's files to
  // the whole run and the merge, which hold it alone.
  const bool shard = asksForShard(argc, argv);
  FolderLock lock;
  if (isFolder(named) && shard) {
    bool busy = false;
    std::string error;
    if (!lock.acquire(named, FolderLockMode::shared, busy, error)) {
      say(console, error);
      return busy ? 2 : 1;
    }
  } else if (isFolder(named)) {
    bool busy = false;
    std::string error;
    if (!lock.acquire(named, FolderLockMode::exclusive, busy, error)) {
      if (busy) {
        say(console, error);
        return 2;
      }
      std::string marking;
      if (!markRunUnfinished(named, marking)) error += "; " + marking;
      say(console, error);
      return 1;
    }
    guardRunStatus(named + "/Success.txt");
    const bool marked = markRunUnfinished(named, error);
    // With Success.txt at 0 nothing of an earlier run may stay to be taken
    // for this run's, even when this run is refused next.
    removeLeftoverTemporaries(named);
    std::string removal;
    const bool removed = removeEarlierResults(named, removal);
    if (!marked || !removed) {
      say(console, !marked ? error : removal);
      return 1;
    }
  }
  if (folder.size() > kFolderLongest) {
    say(console, "Workpath name is too long. Stop");
    return 2;
  }
  if (!lock.held()) {
    console << FreeFormLine().text("exists").integer(0).str() << '\n';
    console << ' ' << folder << " folder does not exist. Program terminated." << '\n';
    if (endsInBlank)
      say(console, "the folder name '" + first + "' ends in a blank, and no folder has that name; blanks are part of a "
                   "folder's name, so the run does not use '" + folder + "' in its place");
    return 2;
  }
  const char* threadOption = nullptr;
  int firstSet = 0, lastSet = 0;
  std::string why;
  if (!readOptions(argc, argv, threadOption, firstSet, lastSet, why))
    return refuseCommandLine(console, why);
  const int threads = chooseThreadCount(threadOption, std::getenv("GSENGINE_THREADS"), why);
  if (threads == 0) return refuseCommandLine(console, why);

  Run run{console, warnings, folder, threads, firstSet, lastSet};
  return runStages(run);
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
  return runEngine(argc, argv, console, std::cerr);
}

int runEngine(int argc, const char* const* argv, std::ostream& console, std::ostream& warnings) {
  return runToTheEnd(console, "run", "the storage for the study could not be had",
                     [&] { return startRun(argc, argv, console, warnings); });
}
