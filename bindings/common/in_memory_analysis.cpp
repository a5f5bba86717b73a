#include "bindings/common/in_memory_analysis.h"

#include <new>
#include <sstream>
#include <utility>
#include <vector>

#include "study/prepare/output_folder.h"
#include "study/prepare/study_folder.h"
#include "study/report/report.h"
#include "study/report/report_of_run.h"
#include "study/results/prepared_sources.h"
#include "study/run_request.h"
#include "engine/folder_contract.h"
#include "engine/folder_hold.h"

namespace {

// The study folder as prepare writes it (held for the run: its lock,
// marked, an earlier run's results cleared), before the run changes the records.
// `written` gets the checksums of the files as written, for the run's record.
AnalysisOutcome writeStudyFolder(const PreparedStudy& prepared, const AnalysisRequest& request, HeldFolder& held,
                                 std::vector<RunFileChecksum>& written) {
  std::ostringstream messages;
  PrepareOptions options = request.prepare;
  options.quiet = true;
  options.spelling = OptionSpelling::arguments;
  const StepOutcome step = writePreparedFolder(prepared, options, request.out, {}, held, messages, &written);
  return {step.kind, step.message};
}

}  // namespace

AnalysisOutcome reportAndTabulate(const std::string& out, int threads, const StudyResults& results,
                                  const ResultSources& sources, RunOfStudy& reported, AnalysisTables& tables) {
  if (!out.empty()) {
    reported.results = results;
    reported.sources = sources;
    ReportOptions options;
    options.threads = threads;
    std::ostringstream unshown;  // the command line's lines; the outcome holds what ended it
    if (const StepOutcome written = writeReportOfRun(out, options, reported, unshown); written.kind != Outcome::finished)
      return {written.kind, written.message};
  }
  ResultTables built;
  buildResultTables(sources, threads, built);
  tables.sets = std::move(built.sets);
  tables.genes = std::move(built.genes);
  return {};
}

AnalysisOutcome runPreparedRecords(const StudyOptions& options, const AnalysisRequest& request, StudyRequest& run,
                                   StudyResults& results, std::vector<std::string>& warnings) {
  fillRunRequest(options, request.prepare.threads, run);
  run.folder = request.out;
  run.writeResultFiles = !request.out.empty();
  run.callerHoldsFolder = !request.out.empty();
  run.progress = request.progress;
  std::string console;
  run.progress.consoleLine = [&console](const std::string& line) { console += line + '\n'; };
  run.progress.warningLine = [&warnings, &console](const std::string& line) {
    warnings.push_back(line.starts_with("warning: ") ? line.substr(9) : line);
    console += line + '\n';
  };
  run.cancel = request.cancel;
  const StudyRunOutcome outcome = runStudy(run, results);
  // engine.log, as `gsengine analyze` leaves it: what `gsengine FOLDER` would have printed.
  if (std::string logError; !request.out.empty() && !writeEngineLog(request.out, console, logError))
    warnings.push_back(logError);
  return {outcome.kind, outcome.message};
}

void fillRunSettings(const PrepareOptions& asked, GeneSetNullMode nullMode, const StudyResults& run, int setsRead,
                     AnalysisSettings& s) {
  s.nullMode = nullModeName(nullMode);
  s.minSize = asked.minSize;
  s.maxSize = asked.maxSize;
  s.alpha = asked.alpha;
  s.seed = run.seed;
  s.threads = asked.threads;
  s.genes = run.genesRead;
  s.genesAnalysed = static_cast<int>(run.analysedGenes.size());
  s.setsRead = setsRead;
  s.sets = run.setCount;
}

namespace {

void fillSettings(const PreparedStudy& prepared, const AnalysisRequest& request, const StudyResults& run,
                  AnalysisSettings& s) {
  s.design = designName(prepared.kind);
  fillRunSettings(request.prepare, prepared.options.nullMode, run, static_cast<int>(prepared.geneSets.size()), s);
  s.classes = prepared.design.classNames;
  for (const CovariateColumn& c : prepared.covariates.columns)
    s.covariates.push_back(c.name + ": " + covariateEntryText(c, OptionSpelling::arguments));
  s.samplesUsed = static_cast<int>(prepared.design.readSamples.size());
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
  PrepareOptions options = request.prepare;
  options.quiet = true;
  options.spelling = OptionSpelling::arguments;
  PreparedStudy prepared;
  std::ostringstream unshown;  // the command line's lines; the records below hold what they say
  const StepOutcome step = prepareStudyRecords(tables, options, prepared, unshown);
  result.warnings = step.warnings;
  if (step.kind != Outcome::finished) return {step.kind, step.message};
  HeldFolder held;
  std::vector<RunFileChecksum> writtenFiles;
  if (!request.out.empty())
    if (AnalysisOutcome written = writeStudyFolder(prepared, request, held, writtenFiles);
        written.kind != Outcome::finished)
      return written;
  // A table that holds its own values (not a view of the caller's matrix)
  // has them in the engine's matrix now; only its names are needed.
  prepared.table.values.clear();
  prepared.table.callerMatrix = {};
  ResultSources sources;
  startPreparedSources(prepared, options.threads, sources);
  RunOfStudy reported;
  describeRecordsBeforeTheRun(prepared.engine, reported);

  // The run narrows the matrix; it keeps it for the page's heat maps when
  // a folder is written, and releases it otherwise.
  StudyRequest run;
  run.records = &prepared.engine;
  run.keepMatrix = !request.out.empty();
  // The folder is held since its files were written: they are as hashed then.
  run.writtenInputs = std::move(writtenFiles);
  StudyResults results;
  if (AnalysisOutcome ran = runPreparedRecords(prepared.options, request, run, results, result.warnings);
      ran.kind != Outcome::finished)
    return ran;
  // The command line says so on its console; a caller in R or Python sees warnings only.
  if (options.varianceModel && results.fit.KScond != 1)
    result.warnings.push_back(results.fit.fitFailed == 1
                                  ? "variance_model: the model's fit failed; the genes were tested without it"
                                  : "variance_model: the fitted model does not hold (its KS statistic is above 0.05); "
                                    "the genes were tested without it");
  finishPreparedSources(prepared, results, sources);
  reported.data = std::move(prepared.engine.data);
  if (prepared.counted.used) {
    reported.countSamples = prepared.counted.samples;
    reported.normFactors = prepared.counted.normFactors;
  }
  if (AnalysisOutcome tabulated = reportAndTabulate(request.out, options.threads, results, sources, reported, result);
      tabulated.kind != Outcome::finished)
    return tabulated;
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
  return outcome;
}
