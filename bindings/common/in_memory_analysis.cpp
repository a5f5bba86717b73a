#include "bindings/common/in_memory_analysis.h"

#include <cctype>
#include <new>
#include <sstream>
#include <utility>

#include "study/prepare/output_folder.h"
#include "study/prepare/study_folder.h"
#include "study/report/report.h"
#include "engine/folder_contract.h"
#include "engine/folder_hold.h"

bool nullModeOf(const std::string& name, GeneSetNullMode& mode) { return nullModeOfName(name, mode); }

namespace {

// Prepare's lines: the warnings are kept, a refusal ("error: ...") is the
// message of the outcome.
void takePrepareLines(const std::string& text, std::vector<std::string>& warnings, std::string& error) {
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    if (line.starts_with("warning: ")) warnings.push_back(line.substr(9));
    if (line.starts_with("error: ")) error = line.substr(7);
  }
}

// The engine's messages name command-line options; the packages' callers
// know them as arguments: "--min-size 3" reads "min_size 3".
std::string inArgumentNames(std::string text) {
  static const char* const options[] = {
      "sample-column", "class-column",   "classes",     "pair-column",   "time-column",   "event-column",
      "null",          "min-size",       "max-size",    "seed",          "threads",       "alpha",
      "variance-model", "min-present",   "duplicates",  "ignore-case",   "strip-version", "permutations",
      "design",        "covariates",     "factors",     "counts"};
  for (std::size_t at = text.find("--"); at != std::string::npos; at = text.find("--", at + 1)) {
    for (const char* option : options) {
      const std::string name = option;
      const std::size_t end = at + 2 + name.size();
      const bool wordEnds = end == text.size() || !(std::isalnum(static_cast<unsigned char>(text[end])) || text[end] == '-');
      if (text.compare(at + 2, name.size(), name) != 0 || !wordEnds) continue;
      std::string argument = name;
      for (char& c : argument) c = c == '-' ? '_' : c;
      text.replace(at, name.size() + 2, argument);
      break;
    }
  }
  return text;
}

AnalysisOutcome refused(const std::string& message) { return {Outcome::refusedInput, message}; }

// The study folder as prepare writes it (held for the run: its lock,
// marked, an earlier run's results cleared), before the run changes the records.
AnalysisOutcome writeStudyFolder(const PreparedStudy& prepared, const AnalysisRequest& request, HeldFolder& held) {
  std::ostringstream messages;
  PrepareOptions options = request.prepare;
  options.quiet = true;
  const StepOutcome step = writePreparedFolder(prepared, options, request.out, {}, held, messages);
  if (step.kind == Outcome::finished) return {};
  return {step.kind == Outcome::refusedInput ? Outcome::refusedInput : Outcome::writeFailure, step.message};
}

AnalysisOutcome writeFolderReport(const AnalysisRequest& request) {
  ReportOptions report;
  report.threads = request.prepare.threads;
  std::ostringstream messages;
  const int status = writeReport(request.out, report, messages);
  if (status == 0) return {};
  std::string error;
  std::vector<std::string> unused;
  takePrepareLines(messages.str(), unused, error);
  if (error.empty()) error = messages.str();
  while (!error.empty() && error.back() == '\n') error.pop_back();
  return {status == 2 ? Outcome::refusedInput : Outcome::writeFailure, error};
}

void fillSettings(const PreparedStudy& prepared, const AnalysisRequest& request, const StudyResults& run,
                  AnalysisSettings& s) {
  s.design = designName(prepared.kind);
  s.nullMode = request.nullMode;
  s.classes = prepared.design.classNames;
  for (const CovariateColumn& c : prepared.covariates.columns) s.covariates.push_back(c.name + ": " + covariateEntryText(c));
  s.minSize = request.prepare.minSize;
  s.maxSize = request.prepare.maxSize;
  s.alpha = request.prepare.alpha;
  s.seed = run.seed;
  s.threads = request.prepare.threads;
  s.genes = run.genesRead;
  s.genesAnalysed = static_cast<int>(run.analysedGenes.size());
  s.samplesUsed = static_cast<int>(prepared.design.readSamples.size());
  s.setsRead = static_cast<int>(prepared.geneSets.size());
  s.sets = run.setCount;
  s.varianceModelUsed = run.fit.KScond == 1;
  s.a = run.fit.a;
  s.b = run.fit.b;
  s.KSstat = run.fit.KSstat;
  s.counts = prepared.counted.used;
  if (s.counts) {
    s.genesInTable = static_cast<int>(prepared.counted.reasons.size());
    s.genesKept = static_cast<int>(prepared.counted.kept);
    s.librarySamples = prepared.counted.samples;
    s.librarySizes = prepared.counted.librarySizes;
    s.normFactors = prepared.counted.normFactors;
  }
}

AnalysisOutcome analyze(StudyTables& tables, const AnalysisRequest& request, AnalysisTables& result) {
  StudyRequest run;
  run.nullModeFromSettings = false;
  if (!nullModeOf(request.nullMode, run.nullMode))
    return refused("null " + request.nullMode + " is none of direct, approximate, exact, permutation");
  PrepareOptions options = request.prepare;
  options.approximate = run.nullMode == GeneSetNullMode::approximate;
  options.quiet = true;

  PreparedStudy prepared;
  std::ostringstream unshown;  // the command line's lines; the records below hold what they say
  const int status = prepareStudyRecords(tables, options, prepared, unshown);
  result.warnings = prepared.warnings;
  if (status != 0) return {status == 2 ? Outcome::refusedInput : Outcome::systemFailure, prepared.refusal};
  HeldFolder held;
  if (!request.out.empty())
    if (AnalysisOutcome written = writeStudyFolder(prepared, request, held); written.kind != Outcome::finished)
      return written;
  // A table that holds its own values (not a view of the caller's matrix)
  // has them in the engine's matrix now; only its names are needed.
  std::vector<double>().swap(prepared.table.values);
  prepared.table.callerMatrix = {};
  computeGeneMeans(prepared, options.threads, result.genes);

  // The run narrows and releases the matrix: the records are not used after it.
  run.folder = request.out;
  run.records = &prepared.engine;
  run.writeResultFiles = !request.out.empty();
  run.callerHoldsFolder = !request.out.empty();
  run.permutations = options.permutations;
  run.threads = options.threads;
  run.progress = request.progress;
  std::string console;
  run.progress.consoleLine = [&console](const std::string& line) { console += line + '\n'; };
  run.progress.warningLine = [&result, &console](const std::string& line) {
    result.warnings.push_back(line.starts_with("warning: ") ? line.substr(9) : line);
    console += line + '\n';
  };
  run.cancel = request.cancel;
  // Seed N is seed N, as `gsengine analyze --seed N` runs it: the settings
  // file can say only fixed or the clock.
  if (options.seed != 0 && options.seed != kFixedSeed) {
    run.seedFromSettings = false;
    run.seed = static_cast<int>(options.seed);
  }
  StudyResults results;
  const StudyRunOutcome outcome = runStudy(run, results);
  if (!request.out.empty()) {
    // engine.log, as `gsengine analyze` leaves it: what `gsengine FOLDER` would have printed.
    std::string logError;
    if (!writeFolderFile(request.out, "engine.log", console, logError)) result.warnings.push_back(logError);
  }
  if (outcome.kind != Outcome::finished) return {outcome.kind, outcome.message};
  // The command line says so on its console; a caller in R or Python sees warnings only.
  if (options.varianceModel && results.fit.KScond != 1)
    result.warnings.push_back(results.fit.fitFailed == 1
                                  ? "--variance-model: the model's fit failed; the genes were tested without it"
                                  : "--variance-model: the fitted model does not hold (its KS statistic is above 0.05); "
                                    "the genes were tested without it");
  if (!request.out.empty())
    if (AnalysisOutcome reported = writeFolderReport(request); reported.kind != Outcome::finished) return reported;
  fillResultTables(prepared, results, result.sets, result.genes);
  fillSettings(prepared, request, results, result.settings);
  return {};
}

}  // namespace

AnalysisOutcome analyzeStudyTables(StudyTables& tables, const AnalysisRequest& request, AnalysisTables& result) {
  result = AnalysisTables{};
  AnalysisOutcome outcome;
  try {
    outcome = analyze(tables, request, result);
  } catch (const std::bad_alloc&) {
    outcome = {Outcome::outOfMemory, "the memory for the study could not be had"};
  }
  outcome.message = inArgumentNames(outcome.message);
  for (std::string& warning : result.warnings) warning = inArgumentNames(warning);
  return outcome;
}
