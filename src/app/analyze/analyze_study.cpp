#include "app/analyze/analyze_study.h"

#include <chrono>
#include <cstdio>
#include <utility>

#include "app/step_ending.h"
#include "study/prepare/output_folder.h"
#include "study/prepare/prepare_records.h"
#include "study/prepare/ranked_study.h"
#include "study/report/report.h"
#include "study/report/report_of_run.h"
#include "study/results/prepared_sources.h"
#include "study/run_request.h"
#include "engine/folder_contract.h"
#include "engine/folder_hold.h"
#include "engine/study_run.h"

namespace {

double secondsSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// The engine on the prepared records, in the folder prepare wrote and holds;
// its console and warnings go to engine.log as `gsengine FOLDER` would print them.
// `given` holds a gene table's results instead of the gene tests, or is null.
// `written` holds the checksums prepare took of the files it wrote there.
StepOutcome runPreparedStudy(const AnalyzeOptions& options, const StudyOptions& typed, ProgressMode mode,
                             StudyRecords& records, const GeneTestResults* given,
                             const std::vector<RunFileChecksum>& written, StudyResults& results,
                             std::ostream& messages) {
  StudyRequest request;
  fillRunRequest(typed, options.threads, request);
  request.folder = options.out;
  // The run narrows the matrix and leaves it in the records for the heat maps.
  request.records = &records;
  request.keepMatrix = true;
  request.givenGenes = given;
  request.callerHoldsFolder = true;
  // The folder is held since prepare wrote it: its files are as hashed then.
  request.writtenInputs = written;
  StudyRunOutcome outcome;
  std::string console, warnings;
  StepOutcome step;
  {
    EngineProgress progress(mode, messages, options.terminalFd);
    request.progress = progress.sink();
    outcome = runStudy(request, results);
    progress.finish();
    console = progress.console();
    warnings = progress.warnings();
    // Kept without the mark the console gives them.
    for (const std::string& line : progress.warningLines())
      step.warnings.push_back(line.starts_with("warning: ") ? line.substr(9) : line);
  }
  // The engine's warnings about its input wait until the progress display ends.
  messages << warnings;
  std::string error;
  if (!writeEngineLog(options.out, console + warnings, error)) {
    messages << "warning: " << error << '\n';
    step.warnings.push_back(error);
  }
  if (outcome.kind == Outcome::finished) return step;
  const int status = exitStatusOf(outcome.kind);
  // A run that ended short of its results, whatever its kind, fails analyze.
  step.kind = status == 0 ? Outcome::systemFailure : outcome.kind;
  step.message = "the engine stopped (exit status " + std::to_string(status) + "); its messages:\n" + outcome.message;
  return step;
}

// A later step's ending becomes the whole one's; its warnings follow the earlier steps'.
void takeLaterStep(StepOutcome& later, StepOutcome& all) {
  all.kind = later.kind;
  all.message = std::move(later.message);
  all.warnings.insert(all.warnings.end(), later.warnings.begin(), later.warnings.end());
}

}  // namespace

StepOutcome analyzeStudy(const AnalyzeOptions& options, ProgressMode mode, std::ostream& messages) {
  const auto start = std::chrono::steady_clock::now();
  const bool quiet = mode == ProgressMode::quiet;
  if (!quiet) messages << "prepare: " << options.out << '\n';
  PrepareOptions prepare = options.prepare;
  prepare.threads = options.threads;
  prepare.quiet = quiet;
  PreparedStudy prepared;
  PreparedRankedStudy ranked;
  HeldFolder held;
  const bool fromGeneTable = !prepare.ranked.empty();
  StepOutcome step = fromGeneTable ? prepareRankedFolder(prepare, options.out, ranked, held, messages)
                                   : prepareStudyFolder(prepare, options.out, prepared, held, messages,
                                                        EngineMatrix::leftInTable);
  if (step.kind != Outcome::finished) return step;
  const double prepareSeconds = secondsSince(start);

  const auto engineStart = std::chrono::steady_clock::now();
  // From here only the engine's records and the table's names are needed:
  // the table's values become the run's matrix where they lie.
  if (!fromGeneTable && !fillEngineMatrix(prepared, options.threads)) {
    step.kind = Outcome::outOfMemory;
    step.message = "the storage for the study's matrix (" + std::to_string(prepared.table.geneCount()) +
                   " genes) could not be had";
    return step;
  }
  RunOfStudy run;
  describeRecordsBeforeTheRun(fromGeneTable ? ranked.engine : prepared.engine, run);
  if (!fromGeneTable) startPreparedSources(prepared, options.threads, run.sources);
  StepOutcome ran = fromGeneTable ? runPreparedStudy(options, ranked.options, mode, ranked.engine, &ranked.genes, {},
                                                     run.results, messages)
                                  : runPreparedStudy(options, prepared.options, mode, prepared.engine, nullptr,
                                                     prepared.writtenFiles, run.results, messages);
  takeLaterStep(ran, step);
  if (step.kind != Outcome::finished) return step;
  const double engineSeconds = secondsSince(engineStart);
  // The report takes the run's results as they are: it reads none of them back.
  if (fromGeneTable) {
    fillRankedSources(ranked, run.results, run.sources);
  } else {
    finishPreparedSources(prepared, run.results, run.sources);
    run.data = std::move(prepared.engine.data);
    if (prepared.counted.used) {
      run.countSamples = prepared.counted.samples;
      run.normFactors = prepared.counted.normFactors;
    }
  }

  if (mode == ProgressMode::lines) messages << "report: " << options.out << '\n';
  ReportOptions report;
  report.topCount = options.topCount;
  report.threads = options.threads;
  report.quiet = quiet;
  report.command = options.prepare.commandLine;
  report.stageSeconds = {{"prepare", prepareSeconds}, {"engine", engineSeconds}};
  StepOutcome reported = writeReportOfRun(options.out, report, run, messages);
  // The report's readers end with lines of their own, each an error.
  reported.message = eachLineAnError(reported.message);
  takeLaterStep(reported, step);
  if (step.kind != Outcome::finished) return step;
  if (!quiet) {
    char seconds[32];
    std::snprintf(seconds, sizeof seconds, "%.1f", secondsSince(start));
    messages << "done in " << seconds << " s: " << options.out << "/report.html (results.tsv, genes.tsv beside it)\n";
  }
  return step;
}
