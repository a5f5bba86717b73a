#include "engine/study_run.h"

#include <sys/stat.h>

#include <algorithm>
#include <exception>
#include <filesystem>
#include <iterator>
#include <new>
#include <ostream>
#include <streambuf>
#include <system_error>

#include "core/parallel_loops.h"
#include "engine/checksum.h"
#include "engine/folder_contract.h"
#include "engine/folder_hold.h"
#include "engine/gene_results_file.h"
#include "engine/gene_stages.h"
#include "engine/input_readers.h"
#include "engine/output_format.h"
#include "engine/permutation_null.h"
#include "engine/record_checks.h"
#include "engine/run_folder.h"
#include "engine/result_writers.h"
#include "engine/exact_tails_file.h"
#include "engine/run_record_file.h"
#include "engine/shard_part.h"
#include "engine/termination.h"
#include "genesets/calibration.h"
#include "genesets/exact_null.h"
#include "genesets/gene_set_scoring.h"
#include "numeric/random_stream.h"

namespace {

// The console as a stream for the stages that print: every finished line
// goes to the sink's consoleLine; the last one is kept for the outcome.
class ConsoleLines : public std::streambuf {
 public:
  explicit ConsoleLines(const std::function<void(const std::string&)>& sink) : sink_(sink) {}
  const std::string& last() const { return last_; }

 protected:
  int overflow(int c) override {
    if (c == traits_type::eof()) return 0;
    if (c == '\n') {
      if (sink_) sink_(pending_);
      last_.swap(pending_);
      pending_.clear();
    } else {
      pending_.push_back(static_cast<char>(c));
    }
    return c;
  }
  std::streamsize xsputn(const char* s, std::streamsize n) override {
    for (std::streamsize i = 0; i < n; ++i) overflow(static_cast<unsigned char>(s[i]));
    return n;
  }

 private:
  const std::function<void(const std::string&)>& sink_;
  std::string pending_, last_;
};

struct Run {
  Run(const StudyRequest& q, StudyResults& r, std::ostream& c)
      : request(q), results(r), console(c), study(q.records != nullptr ? q.records : &read),
        setShard(q.firstSet != 0 || q.lastSet != 0),
        relabellingShard(q.firstRelabelling != 0 || q.lastRelabelling != 0),
        shard(setShard || relabellingShard), writing(q.writeResultFiles),
        permutation(!q.nullModeFromSettings && q.nullMode == GeneSetNullMode::permutation) {}

  const StudyRequest& request;
  StudyResults& results;
  std::ostream& console;
  StudyRecords read;     // the study as read from the folder
  StudyRecords* study;   // `read` or the caller's records
  bool setShard = false;         // --sets FROM:TO
  bool relabellingShard = false;  // --relabellings FROM:TO
  bool shard = false;
  bool writing = false;  // the folder's result files are written
  bool permutation = false;  // the permutation null makes the p-values
  // The matrix as read, kept for the permutation null's variance model
  // fits when the use flags narrow the analysed matrix.
  std::vector<double> matrixAsRead;
  RandomStream stream;
  SeedSource seedSource = SeedSource::fixed;
  AnalysedGenes genes;
  AnalysedSets sets;
  CalibrationTables tables;
  GeneSetNullMode mode = GeneSetNullMode::direct;  // as chosen by chooseSeedAndMode
  // Why an input's checksum could not be taken; empty when all were.
  std::string inputsUnsummed;
  // A shard's record of what it was made from: the inputs' checksums (taken
  // before they are read) and the settings as read, with the seed as used.
  ShardPart part;
  // The permutation null's counts per set, which a shard's part carries.
  PermutationCounts permutationCounts;
  // The folder's inputs as they were before they were read, to tell at the
  // end whether the results are of the files the folder now holds.
  InputFileState inputsAtStart[std::size(kRecordedInputNames)];

  std::string path(const char* name) const { return request.folder + "/" + name; }
  void say(const std::string& text) { console << FreeFormLine().text(text).str() << '\n'; }
  // A result file that cannot be written ends the run as a write failure.
  Outcome written(bool ok, const std::string& error) {
    if (ok) return Outcome::finished;
    console << ' ' << error << '\n';
    return Outcome::writeFailure;
  }
  void warn(const std::vector<std::string>& lines) {
    if (request.progress.warningLine)
      for (const std::string& line : lines) request.progress.warningLine(line);
  }
  void started(RunStage stage) {
    if (request.progress.stageStarted) request.progress.stageStarted(stage);
  }
  bool cancelled() const { return request.cancel != nullptr && request.cancel->load(); }
};

// The console lines and progress of the gene set stages; a shard's console
// counts its sets among all sets of the study.
GeneSetProgress progressOf(Run& run, int setsBefore = 0) {
  GeneSetProgress progress;
  std::ostream& console = run.console;
  const RunProgressSink& sink = run.request.progress;
  progress.calibrationStarted = [&console] {
    console << FreeFormLine().text("Startimg permutations to calibrate p-values...").str() << '\n';
  };
  progress.sizeCalibrated = [&console, &sink](int done, int total) {
    console << FreeFormLine().integer((100 * done) / total).text(" percents completed").str() << '\n';
    if (sink.stageProgress) sink.stageProgress(RunStage::calibrate, done, total);
  };
  const int setCount = run.study->sets.setCount;
  progress.setScored = [&console, &sink, setsBefore, setCount](int done, int total) {
    console << FreeFormLine()
                   .text("computation for list")
                   .integer(setsBefore + done)
                   .text("\tout of")
                   .integer(setCount)
                   .text("\tcompleted")
                   .str()
            << '\n';
    if (sink.stageProgress) sink.stageProgress(RunStage::score, done, total);
  };
  return progress;
}

// What the permutation null needs of the request.
Outcome checkPermutationRequest(Run& run) {
  if (run.relabellingShard && !run.permutation) {
    run.say("--relabellings FROM:TO is a shard of the permutation null: give it with --null permutation");
    return Outcome::refusedInput;
  }
  if (!run.permutation) return Outcome::finished;
  if (run.request.permutations < 1) {
    run.say("--permutations " + std::to_string(run.request.permutations) +
            ": give the number of random relabellings, a whole number of 1 or more (default 1000)");
    return Outcome::refusedInput;
  }
  if (run.request.givenGenes != nullptr) {
    run.say("--null permutation relabels the samples, and gene results given without their study have no samples "
            "to relabel: use the exact, direct or approximate null");
    return Outcome::refusedInput;
  }
  return Outcome::finished;
}

// The seed and the null mode the request and the settings give, announced.
Outcome chooseSeedAndMode(Run& run) {
  RunSettings& s = run.study->settings;
  const StudyRequest& request = run.request;
  run.mode = s.linearApproximation == 1 ? GeneSetNullMode::approximate : GeneSetNullMode::direct;
  if (!request.nullModeFromSettings) {
    // Exact mode draws nothing; the settings then say direct, which is what
    // the calibration and the stream skip ahead of a shard look at. The
    // permutation null keeps the settings' random-set mode for the p-values
    // it writes beside its own.
    run.mode = request.nullMode;
    if (request.nullMode != GeneSetNullMode::permutation)
      s.linearApproximation = request.nullMode == GeneSetNullMode::approximate ? 1 : 0;
  }
  if (Outcome o = checkPermutationRequest(run); o != Outcome::finished) return o;
  if (!request.seedFromSettings && (request.seed < 1 || request.seed > 2147483646)) {
    run.say("the seed " + std::to_string(request.seed) + " is not one of 1 to 2147483646");
    return Outcome::refusedInput;
  }
  if (run.shard && request.seedFromSettings && s.internalRandomSeed == 0) {
    run.say(run.path(kSettingsFileName) +
            std::string(": shards need the fixed seed (a non-zero seed setting): with the clock's "
                        "seed each shard would draw from another stream"));
    return Outcome::refusedInput;
  }
  const int seed = !request.seedFromSettings ? request.seed : s.internalRandomSeed != 0 ? kFixedSeed : 0;
  if (seed != 0) {
    s.internalRandomSeed = seed;
    run.say("Internal random seed = " + std::to_string(seed) + " will be used");
  } else {
    run.say("Random random seed will be used");
  }
  seedRandomStream(run.stream, seed);
  // A clock seed is drawn here, once, and recorded as the seed of the run.
  run.results.seed = static_cast<int>(run.stream.state);
  run.seedSource = !request.seedFromSettings ? SeedSource::given : seed != 0 ? SeedSource::fixed : SeedSource::clock;
  run.results.record.seed = {run.results.seed, run.seedSource};
  run.part.settings = s;
  if (s.randomizedVarianceModel == 1) run.say("Randomized variance model will be used");
  if (s.survivalAnalysis == 1) run.say("Cox proportional hazards model will be used");
  if (s.linearApproximation == 1) run.say("Linear approximation will be used");
  if (run.mode == GeneSetNullMode::exact) run.say("Exact null tails will be used: no random gene sets");
  if (run.permutation)
    run.say("Permutation null with " + std::to_string(request.permutations) + " permutations will be used");
  return Outcome::finished;
}

// read: the settings, the seed and mode, then the data and the gene sets.
Outcome readStudy(Run& run) {
  StudyRecords& r = *run.study;
  if (run.request.records == nullptr) {
    if (Outcome stop = readSettings(run.path(kSettingsFileName), r.settings, run.console); stop != Outcome::finished)
      return stop;
  }
  if (Outcome o = chooseSeedAndMode(run); o != Outcome::finished) return o;
  if (run.request.givenGenes != nullptr) return checkGivenGeneRecords(r, *run.request.givenGenes, run.console);
  if (run.request.records != nullptr) return checkStudyRecords(r, run.console);
  std::vector<std::string> warnings;
  Outcome stop = readExpressionData(run.path(kExpressionFileName), r.settings, r.data, run.console,
                                    run.request.threads, &warnings);
  run.warn(warnings);
  if (stop != Outcome::finished) return stop;
  std::error_code noFile;
  if (std::filesystem::exists(std::filesystem::symlink_status(run.path(kCovariateFileName), noFile))) {
    stop = readCovariates(run.path(kCovariateFileName), r.settings, r.data, run.console);
    if (stop != Outcome::finished) return stop;
  }
  warnings.clear();
  stop = readGeneSets(run.path(kGeneSetFileName), r.data.nspot, r.sets, run.console, &warnings);
  run.warn(warnings);
  return stop;
}

// fit: the variance model on all genes as read and its judgement, Regpar.txt.
Outcome fitModel(Run& run) {
  StudyRecords& r = *run.study;
  if (r.settings.randomizedVarianceModel == 1) run.started(RunStage::fit);
  if (run.request.givenGenes == nullptr)
    fitVarianceStage(r.settings, r.data, run.request.threads, run.console, run.results.fit);
  if (run.results.fit.fitFailed == 1) run.results.settings.randomizedVarianceModel = 0;
  if (!run.writing || run.shard) return Outcome::finished;  // a shard writes only its part
  std::string error;
  return run.written(writeRegpar(run.request.folder, run.results.fit, error), error);
}

// test: the analysed genes, then Pvalues.txt and GeneResults.txt.
Outcome testAnalysedGenes(Run& run) {
  run.started(RunStage::test);
  StudyRecords& r = *run.study;
  // The permutation null fits the variance model to relabellings of all
  // genes as read; narrowing would leave it only the analysed ones.
  const bool narrows = r.settings.randomizedVarianceModel == 1 &&
                       r.data.keptGenes.size() < static_cast<std::size_t>(r.data.nspot);
  if (run.permutation && narrows) {
    const double* matrix = r.data.logRatios.get();
    run.matrixAsRead.assign(matrix, matrix + static_cast<std::size_t>(r.data.arrayCount) *
                                                 static_cast<std::size_t>(r.data.nspot));
  }
  if (const GeneTestResults* given = run.request.givenGenes; given != nullptr) {
    run.genes.genesRead = r.data.nspot;
    run.genes.geneNumbers.resize(static_cast<std::size_t>(r.data.nspot));
    for (int g = 1; g <= r.data.nspot; ++g) run.genes.geneNumbers[static_cast<std::size_t>(g - 1)] = g;
    run.genes.results = *given;
  } else {
    run.warn(warningLinesOf(
        testGenesStage(r.settings, r.data, run.results.fit, run.request.threads, run.genes,
                       run.permutation || run.request.keepMatrix)));
  }
  if (!run.writing || run.shard) return Outcome::finished;
  run.say("writing p-values into file");
  std::string error;
  const AnalysedGenes& g = run.genes;
  if (Outcome o = run.written(writePvalues(run.request.folder, g.results.pValue.data(),
                                           static_cast<int>(g.results.pValue.size()), error),
                              error);
      o != Outcome::finished)
    return o;
  return run.written(writeGeneResults(run.request.folder, g, error), error);
}

GeneSetSamplingOptions samplingOf(const Run& run) {
  GeneSetSamplingOptions sampling;
  sampling.threadCount = run.request.threads;
  sampling.cancel = run.request.cancel;
  return sampling;
}

NullSampleRequest genesOf(const Run& run) {
  const std::vector<double>& p = run.genes.results.pValue;
  return NullSampleRequest{static_cast<int>(p.size()), p.data(), kNullDrawCount};
}

// A shard of the permutation null's relabellings that does not start at 1
// leaves the random-set p-values to the one that does: computing them in
// every such shard would repeat the random-set null once per shard.
bool randomSetsLeftToAnotherShard(const Run& run) {
  return run.relabellingShard && run.request.firstRelabelling != 1;
}

// calibrate: the null tables of the approximate mode.
void calibrate(Run& run) {
  const GeneSetList& sets = run.study->sets;
  if (run.study->settings.linearApproximation != 1 || randomSetsLeftToAnotherShard(run)) return;
  run.started(RunStage::calibrate);
  calibrateNullTables(genesOf(run), sets.setCount, sets.maxSetSize, run.sets.sizes.data(), run.stream,
                      run.tables, progressOf(run), samplingOf(run));
}

// A permutation run reports its own p-values; the competitive ones beside
// them come from the exact tails rather than from 100000 random sets per
// set, which would cost several times the permutations. Approximate mode,
// when the settings ask for it, stays as asked.
bool competitiveFromExactTails(const Run& run) {
  return run.permutation && run.study->settings.linearApproximation == 0;
}

// The exact tails of the sets scored, computed here once whatever the mode,
// so that nothing reading the results computes a null of its own.
void keepExactTails(Run& run, int first, int count) {
  ExactTails& exact = run.results.exact;
  // Where the score stage computed them, they are its p-values.
  if ((run.mode == GeneSetNullMode::exact || competitiveFromExactTails(run)) && !randomSetsLeftToAnotherShard(run)) {
    exact.pLS = run.results.sets.pLS;
    exact.pKS = run.results.sets.pKS;
    return;
  }
  const std::vector<double>& p = run.genes.results.pValue;
  const ExactNullInput in{static_cast<int>(p.size()), p.data(), count, run.sets.sizes.data() + first,
                          run.sets.offsets.data() + first, run.sets.members.data()};
  ExactNullResults tails;
  computeExactNull(in, run.request.threads, tails);
  exact.pLS = std::move(tails.pLS);
  exact.pKS = std::move(tails.pKS);
}

// score: LS and KS of every set with their p-values; a shard's sets only,
// their draws starting where one run's would: after the stream numbers of
// every set before them.
void score(Run& run) {
  run.started(RunStage::score);
  const StudyRequest& q = run.request;
  const int first = run.setShard ? q.firstSet - 1 : 0;
  const int count = run.setShard ? q.lastSet - q.firstSet + 1 : run.study->sets.setCount;
  const std::size_t n = static_cast<std::size_t>(count);
  GeneSetResults& sr = run.results.sets;
  sr.statLS.assign(n, 0.0);
  sr.pLS.assign(n, 1.0);
  sr.statKS.assign(n, 0.0);
  sr.pKS.assign(n, 1.0);
  const int linearApproximation = run.study->settings.linearApproximation;
  const bool exact = run.mode == GeneSetNullMode::exact || competitiveFromExactTails(run);
  if (linearApproximation == 0 && !exact)
    skipRandomStream(run.stream,
                     streamNumbersFor(run.sets.sizes.data(), static_cast<std::size_t>(first), kNullDrawCount));
  GeneSetScoringInput scoring;
  scoring.setCount = count;
  scoring.setSizes = run.sets.sizes.data() + first;
  scoring.setOffsets = run.sets.offsets.data() + first;
  scoring.members = run.sets.members.data();
  scoring.genes = genesOf(run);
  scoring.linearApproximation = linearApproximation;
  scoring.tables = &run.tables;
  scoring.exactNull = exact;
  scoring.statisticsOnly = randomSetsLeftToAnotherShard(run);
  scoreGeneSets(scoring, run.stream, sr, progressOf(run, first), samplingOf(run));
  keepExactTails(run, first, count);
  run.results.firstSet = first + 1;
  run.results.setSizes.assign(run.sets.sizes.begin() + first, run.sets.sizes.begin() + first + count);
}

// permute: the permutation null's p-values replace the random-set ones,
// which move beside them into GeneSetNull.txt's record.
void permute(Run& run) {
  if (!run.permutation) return;
  run.started(RunStage::permute);
  StudyRecords& r = *run.study;
  StudyResults& results = run.results;
  PermutationNullRequest q;
  q.genes = geneTestInputOf(r.data, r.settings.survivalAnalysis, results.fit);
  q.varianceModel.refit = r.settings.randomizedVarianceModel == 1 ? 1 : 0;
  if (!run.matrixAsRead.empty()) {
    q.varianceModel.fitMatrix = run.matrixAsRead.data();
    q.varianceModel.fitGeneCount = results.genesRead;
  }
  GeneSetResults& sets = results.sets;
  // A shard of sets scores its own sets in every relabelled study.
  const std::size_t first = static_cast<std::size_t>(results.firstSet - 1);
  q.setCount = static_cast<int>(sets.pLS.size());
  q.setSizes = run.sets.sizes.data() + first;
  q.setOffsets = run.sets.offsets.data() + first;
  q.members = run.sets.members.data();
  q.observedLS = sets.statLS.data();
  q.observedKS = sets.statKS.data();
  q.permutations = run.request.permutations;
  q.firstRelabelling = run.request.firstRelabelling;
  q.lastRelabelling = run.request.lastRelabelling;
  q.seed = results.seed;
  q.threadCount = run.request.threads;
  q.cancel = run.request.cancel;
  std::ostream& console = run.console;
  const RunProgressSink& sink = run.request.progress;
  q.progress = [&console, &sink](int done, int total) {
    console << FreeFormLine().text("permutations:").integer(done).text(" of").integer(total).text(" completed").str()
            << '\n';
    if (sink.stageProgress) sink.stageProgress(RunStage::permute, done, total);
  };
  GeneSetNullRecord& record = results.permutation;
  const int mode = r.settings.linearApproximation;
  record.randomSetNull = mode == 1 ? "approximate" : competitiveFromExactTails(run) ? "exact" : "none";
  record.randomSetPLS = sets.pLS;
  record.randomSetPKS = sets.pKS;
  PermutationCounts& counts = run.permutationCounts;
  countPermutationNull(q, counts, record.outcome);
  for (int s = 0; s < q.setCount; ++s) {
    const std::size_t at = static_cast<std::size_t>(s);
    const bool empty = q.setSizes[s] <= 0;
    sets.pLS[at] = permutationPValue(counts.ls[at], record.outcome.relabelledStudies, empty);
    sets.pKS[at] = permutationPValue(counts.ks[at], record.outcome.relabelledStudies, empty);
  }
  record.sentence = permutationNullSentence(record.outcome);
  RunRecord& recorded = results.record;
  recorded.permutationsAsked = q.permutations;
  recorded.permutationsUsed = record.outcome.relabelledStudies;
  recorded.permutationsAll = record.outcome.enumerated;
  record.warning = permutationFloorWarning(record.outcome, q.setCount, r.settings.alpha);
  if (!record.warning.empty()) run.warn({record.warning});
  if (!run.request.keepMatrix) r.data.logRatios.reset();
  run.matrixAsRead = std::vector<double>();
}

// What the run was, as far as the stages have not said it already.
void recordRun(Run& run) {
  RunRecord& record = run.results.record;
  record.nullMode = run.mode;
  record.threads = run.request.threads;
  record.version = GSENGINE_VERSION;
}

// The checksums of the result files the run wrote (the folder was cleared
// of earlier ones when it was taken), for its record: a report tells by
// them a file edited after the run.
Outcome recordResultChecksums(Run& run) {
  std::string error;
  if (checksumResultFiles(run.request.folder, run.results.record.results, error)) return Outcome::finished;
  run.say(error);
  return Outcome::readFailure;
}

// write: the exact tails, the permutation null's record, DEGs.txt, the run
// record, then Success.txt = 1.
Outcome writeResults(Run& run) {
  std::string error;
  const StudyResults& r = run.results;
  if (Outcome o = run.written(writeExactTails(run.request.folder, r.exact, error), error); o != Outcome::finished)
    return o;
  if (run.permutation)
    if (Outcome o = run.written(writeGeneSetNullFile(run.request.folder, r.permutation, error), error);
        o != Outcome::finished)
      return o;
  if (Outcome o = run.written(rankAndWriteGeneSetTable(run.request.folder, r.settings.alpha, r.sets,
                                                       r.setSizes, run.console, error),
                              error);
      o != Outcome::finished)
    return o;
  recordRun(run);
  if (Outcome o = recordResultChecksums(run); o != Outcome::finished) return o;
  if (Outcome o = run.written(writeRunRecord(run.request.folder, r.record, error), error); o != Outcome::finished)
    return o;
  if (Outcome o = run.written(writeRunStatus(run.request.folder, 1, error), error); o != Outcome::finished)
    return o;
  stopGuardingRunStatus(run.path(kRunStatusFileName));
  return Outcome::finished;
}

// A shard writes its part: its rows with full precision and what it was made from.
Outcome writePart(Run& run) {
  ShardPart& part = run.part;
  const StudyRequest& q = run.request;
  const AnalysedGenes& g = run.genes;
  part.engineVersion = GSENGINE_VERSION;
  // A shard of relabellings holds every set.
  part.firstSet = run.setShard ? q.firstSet : 1;
  part.lastSet = run.setShard ? q.lastSet : run.study->sets.setCount;
  part.setCount = run.study->sets.setCount;
  part.nullDrawCount = run.mode == GeneSetNullMode::exact ? 0 : kNullDrawCount;  // exact: no random sets
  part.fit = run.results.fit;
  part.geneCount = static_cast<int>(g.results.pValue.size());
  part.pValueChecksum = pValueChecksumOf(g.results.pValue.data(), part.geneCount);
  part.genesRead = g.genesRead;
  if (part.firstSet == 1) {
    part.pValues = g.results.pValue;
    part.statistics = g.results.statistic;
    part.analysedGenes = g.geneNumbers;
  }
  part.setSizes = run.results.setSizes;
  part.results = run.results.sets;
  part.nullMode = nullModeName(run.mode);
  part.design = run.results.record.design;
  part.exact = run.results.exact;
  if (run.permutation) {
    PermutationPart& p = part.permutation;
    const GeneSetNullRecord& record = run.results.permutation;
    p.permutations = q.permutations;
    // A shard of sets runs every relabelled study.
    p.firstRelabelling = run.relabellingShard ? q.firstRelabelling : 1;
    p.lastRelabelling = run.relabellingShard ? q.lastRelabelling : q.permutations;
    p.outcome = record.outcome;
    p.randomSetNull = record.randomSetNull;
    p.lsCount = run.permutationCounts.ls;
    p.ksCount = run.permutationCounts.ks;
    p.randomSetPLS = record.randomSetPLS;
    p.randomSetPKS = record.randomSetPKS;
  }
  const std::string name = run.relabellingShard ? relabellingPartName(q.firstRelabelling, q.lastRelabelling)
                                                : shardPartName(part.firstSet, part.lastSet);
  run.say("Writing " + name + " file...");
  std::string error;
  return run.written(replaceFile(q.folder, name, shardPartText(part), error), error);
}

// Which file each input is and when it last changed, before it is read.
void noteInputStates(Run& run) {
  for (std::size_t f = 0; f < std::size(kRecordedInputNames); ++f)
    run.inputsAtStart[f] = inputFileStateOf(run.path(kRecordedInputNames[f]));
}

// The inputs whose state or checksum is not what it was at the start, as
// "A, B"; empty when none changed. The checksums are taken again: a file
// rewritten within the file system's time step keeps its state.
std::string changedInputs(Run& run) {
  std::vector<std::string> changed;
  for (std::size_t f = 0; f < std::size(kRecordedInputNames); ++f)
    if (!(inputFileStateOf(run.path(kRecordedInputNames[f])) == run.inputsAtStart[f]))
      changed.emplace_back(kRecordedInputNames[f]);
  for (const RunFileChecksum& start : run.results.record.inputs) {
    std::string now, unread;
    if (std::find(changed.begin(), changed.end(), start.name) == changed.end() &&
        (!sha256OfFile(run.path(start.name.c_str()), now, unread) || now != start.sha256))
      changed.push_back(start.name);
  }
  std::string names;
  for (const std::string& name : changed) names += (names.empty() ? "" : ", ") + name;
  return names;
}

// An input replaced or rewritten while the run read it leaves results of
// no one study: they are not written (a run leaves Success.txt at 0, a shard
// sets it to 0, since the folder's results are no longer of its inputs).
Outcome checkInputsUnchanged(Run& run) {
  if (run.request.records != nullptr) return Outcome::finished;
  const std::string changed = changedInputs(run);
  if (changed.empty()) return Outcome::finished;
  if (run.shard) {
    std::string error;
    if (!writeRunStatus(run.request.folder, 0, error)) run.say(error);
  }
  run.say(changed + " changed while the " + (run.shard ? "shard" : "run") + " read " +
          (changed.find(',') == std::string::npos ? "it" : "them") +
          ": no results were written and Success.txt is 0; run again on the inputs as they are now");
  return Outcome::refusedInput;
}

// A shard on inputs newer than the folder's finished results: those results
// are no longer of the inputs, so Success.txt no longer says they are.
Outcome unmarkStaleResults(Run& run) {
  const InputFileState results = inputFileStateOf(run.path(kGeneSetTableFileName));
  if (!results.present || !inputFileStateOf(run.path(kRunStatusFileName)).present) return Outcome::finished;
  bool newer = false;
  for (const char* name : kRecordedInputNames)
    newer = newer || inputFileStateOf(run.path(name)).modifiedNs > results.modifiedNs;
  std::string error;
  if (newer && !writeRunStatus(run.request.folder, 0, error)) return run.written(false, error);
  return Outcome::finished;
}

// The checksum the caller handed over for an input it wrote into the folder
// it holds, or null. Only a run on records in memory takes one: it reads
// none of the files, and the caller holding the folder keeps them as written.
const RunFileChecksum* writtenInputChecksum(const StudyRequest& q, const std::string& name) {
  if (q.records == nullptr || !q.callerHoldsFolder) return nullptr;
  for (const RunFileChecksum& c : q.writtenInputs)
    if (c.name == name) return &c;
  return nullptr;
}

// A run that writes its results takes the checksums of the inputs before it
// reads them, for its record (and a shard's part: the three files), and to
// tell at its end whether they changed meanwhile.
Outcome checksumInputs(Run& run) {
  if (!run.writing) return Outcome::finished;
  for (std::size_t f = 0; f < std::size(kRecordedInputNames); ++f) {
    const std::string path = run.path(kRecordedInputNames[f]);
    struct stat info {};
    if (stat(path.c_str(), &info) != 0) continue;  // the reader names a missing file; no covariates
    // Nor is a pipe or a device read here: the reader refuses it, and
    // reading it twice would take what the reader is to see.
    if (!S_ISREG(info.st_mode)) {
      run.inputsUnsummed = path + ": not a regular file, so its checksum cannot be recorded";
      continue;
    }
    RunFileChecksum c;
    c.name = kRecordedInputNames[f];
    std::string error;
    if (const RunFileChecksum* written = writtenInputChecksum(run.request, c.name)) {
      c = *written;
    } else if (!sha256OfFile(path, c.sha256, c.bytes, error)) {
      // A whole run lets the reader name the fault of a file it cannot
      // open; a file read after all still ends the run (inputsUnsummed).
      if (!run.shard) {
        run.inputsUnsummed = error;
        continue;
      }
      run.say(error);
      return Outcome::readFailure;
    }
    if (f < std::size(run.part.inputChecksums))
      run.part.inputChecksums[f] = c.sha256;
    else
      run.part.covariateChecksum = c.sha256;
    run.results.record.inputs.push_back(c);
  }
  return Outcome::finished;
}

// A run that ends at a gene set file declaring no sets has finished.
Outcome finishWithoutSets(Run& run) {
  if (!run.writing || run.shard) return Outcome::noGeneSets;
  if (Outcome o = checkInputsUnchanged(run); o != Outcome::finished) return o;
  std::string error;
  if (Outcome o = run.written(writeRunStatus(run.request.folder, 1, error), error); o != Outcome::finished)
    return o;
  stopGuardingRunStatus(run.path(kRunStatusFileName));
  return Outcome::noGeneSets;
}

bool isFolder(const std::string& path) {
  struct stat info {};
  return !path.empty() && stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// What the request itself must hold before anything is touched.
Outcome checkRequest(Run& run) {
  const StudyRequest& q = run.request;
  if (q.threads < 1 || q.threads > kMostThreads) {
    run.say("the thread count " + std::to_string(q.threads) + " is not a whole number from 1 to " +
            std::to_string(kMostThreads));
    return Outcome::refusedInput;
  }
  if ((q.firstSet != 0 || q.lastSet != 0) && (q.firstSet < 1 || q.lastSet < q.firstSet)) {
    run.say("--sets " + std::to_string(q.firstSet) + ":" + std::to_string(q.lastSet) +
            ": give FROM:TO, the 1-based numbers of the first and last gene set, with 1 <= FROM <= TO");
    return Outcome::refusedInput;
  }
  if (q.givenGenes != nullptr && q.records == nullptr) {
    run.say("gene results given need the study's records (its settings and gene sets) beside them");
    return Outcome::refusedInput;
  }
  if ((q.firstRelabelling != 0 || q.lastRelabelling != 0) &&
      (q.firstRelabelling < 1 || q.lastRelabelling < q.firstRelabelling)) {
    run.say("--relabellings " + std::to_string(q.firstRelabelling) + ":" + std::to_string(q.lastRelabelling) +
            ": give FROM:TO, the 1-based numbers of the first and last relabelled study, with 1 <= FROM <= TO");
    return Outcome::refusedInput;
  }
  if (run.setShard && run.relabellingShard) {
    run.say("--sets and --relabellings cut one run two ways: give one of them");
    return Outcome::refusedInput;
  }
  if (run.shard && q.records != nullptr) {
    run.say("a shard runs on the folder's files, not on a study in memory");
    return Outcome::refusedInput;
  }
  if ((run.writing || q.records == nullptr) && !isFolder(q.folder)) {
    run.say(q.folder + " folder does not exist. Program terminated.");
    return Outcome::refusedInput;
  }
  return Outcome::finished;
}

// The folder held for the run, unless the caller holds it.
Outcome holdForRun(Run& run, HeldFolder& held) {
  if (!run.writing || run.request.callerHoldsFolder) return Outcome::finished;
  std::string message;
  const Outcome o = run.shard ? holdFolderForShard(run.request.folder, held, message)
                              : holdFolder(run.request.folder, held, message);
  if (o != Outcome::finished) run.say(message);
  return o;
}

Outcome runStages(Run& run) {
  HeldFolder held;
  if (Outcome o = checkRequest(run); o != Outcome::finished) return o;
  if (Outcome o = holdForRun(run, held); o != Outcome::finished) return o;
  if (run.request.records == nullptr) noteInputStates(run);
  if (run.shard)
    if (Outcome o = unmarkStaleResults(run); o != Outcome::finished) return o;
  if (Outcome o = checksumInputs(run); o != Outcome::finished) return o;
  run.started(RunStage::read);
  if (Outcome o = readStudy(run); o != Outcome::finished)
    return o == Outcome::noGeneSets ? finishWithoutSets(run) : o;
  if (!run.inputsUnsummed.empty()) {
    run.say(run.inputsUnsummed);
    return Outcome::readFailure;
  }
  const StudyRequest& q = run.request;
  run.results.settings = run.study->settings;
  run.results.genesRead = run.study->data.nspot;
  run.results.setCount = run.study->sets.setCount;
  run.results.record.design = designName(run.study->data, run.study->settings);
  if (run.relabellingShard && q.lastRelabelling > q.permutations) {
    run.say("--relabellings " + std::to_string(q.firstRelabelling) + ":" + std::to_string(q.lastRelabelling) +
            ": the run has " + std::to_string(q.permutations) + " permutations (--permutations B)");
    return Outcome::refusedInput;
  }
  if (run.setShard && q.lastSet > run.study->sets.setCount) {
    run.say("--sets " + std::to_string(q.firstSet) + ":" + std::to_string(q.lastSet) + ": " +
            run.path(kGeneSetFileName) + " has " + std::to_string(run.study->sets.setCount) + " gene sets");
    return Outcome::refusedInput;
  }
  auto stop = [&run] {
    run.say("cancelled: the run did not finish");
    return Outcome::cancelled;
  };
  if (run.permutation && run.study->data.covariateCount > 0 && run.study->settings.survivalAnalysis == 1) {
    run.say("--null permutation: no relabelling of a survival design keeps its covariates' part in the hazard, "
            "so this null cannot respect them; the random-set nulls (direct, approximate) and --null exact "
            "work with covariates");
    return Outcome::refusedInput;
  }
  if (run.cancelled()) return stop();
  if (Outcome o = fitModel(run); o != Outcome::finished) return o;
  if (run.cancelled()) return stop();
  if (Outcome o = testAnalysedGenes(run); o != Outcome::finished) return o;
  remapSetMembers(run.study->sets, run.genes, run.sets);
  run.study->sets.setMembers = std::vector<int>();
  if (run.cancelled()) return stop();
  calibrate(run);
  if (run.cancelled()) return stop();
  score(run);
  if (run.cancelled()) return stop();
  permute(run);
  if (run.cancelled()) return stop();
  run.started(RunStage::write);
  if (run.writing) {
    if (Outcome o = checkInputsUnchanged(run); o != Outcome::finished) return o;
    const Outcome o = run.shard ? writePart(run) : writeResults(run);
    if (o != Outcome::finished) return o;
    run.say("Finished writing output files");
  }
  return Outcome::finished;
}

void moveResults(Run& run) {
  StudyResults& r = run.results;
  r.nullMode = run.mode;
  recordRun(run);
  r.analysedGenes = std::move(run.genes.geneNumbers);
  r.genes = std::move(run.genes.results);
}

}  // namespace

StudyRunOutcome runStudy(const StudyRequest& request, StudyResults& results) {
  results = StudyResults{};
  ConsoleLines lines(request.progress.consoleLine);
  std::ostream console(&lines);
  Run run(request, results, console);
  StudyRunOutcome outcome;
  try {
    outcome.kind = runStages(run);
  } catch (const std::bad_alloc&) {
    run.say("out of memory: the storage for the study could not be had");
    outcome.kind = Outcome::outOfMemory;
  } catch (const std::system_error& e) {
    run.say(std::string("the system refused the run: ") + e.what());
    outcome.kind = Outcome::systemFailure;
  } catch (const std::exception& e) {
    run.say(std::string("the run failed: ") + e.what());
    outcome.kind = Outcome::systemFailure;
  }
  moveResults(run);
  if (outcome.kind != Outcome::finished && outcome.kind != Outcome::noGeneSets) {
    outcome.message = lines.last();
    if (!outcome.message.empty() && outcome.message[0] == ' ') outcome.message.erase(0, 1);
  }
  return outcome;
}
