#include "app/analyze/analyze_study.h"

#include <chrono>
#include <cstdio>
#include <utility>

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
int runPreparedStudy(const AnalyzeOptions& options, const StudyOptions& typed, ProgressMode mode,
                     StudyRecords& records, const GeneTestResults* given, StudyResults& results,
                     std::ostream& messages) {
  StudyRequest request;
  fillRunRequest(typed, options.threads, request);
  request.folder = options.out;
  // The run narrows the matrix and leaves it in the records for the heat maps.
  request.records = &records;
  request.keepMatrix = true;
  request.givenGenes = given;
  request.callerHoldsFolder = true;
  StudyRunOutcome outcome;
  std::string console, warnings;
  {
    EngineProgress progress(mode, messages, options.terminalFd);
    request.progress = progress.sink();
    outcome = runStudy(request, results);
    progress.finish();
    console = progress.console();
    warnings = progress.warnings();
  }
  // The engine's warnings about its input wait until the progress display ends.
  messages << warnings;
  std::string error;
  if (!writeEngineLog(options.out, console + warnings, error)) messages << "warning: " << error << '\n';
  if (outcome.kind == Outcome::finished) return 0;
  const int status = exitStatusOf(outcome.kind);
  messages << "error: the engine stopped (exit status " << status << "); its messages:\n" << outcome.message << '\n';
  return status == 0 ? 1 : status;
}

}  // namespace

int analyzeStudy(const AnalyzeOptions& options, ProgressMode mode, std::ostream& messages) {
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
  if (const int status = fromGeneTable ? prepareRankedFolder(prepare, options.out, ranked, held, messages)
                                       : prepareStudyFolder(prepare, options.out, prepared, held, messages,
                                                            EngineMatrix::leftInTable);
      status != 0)
    return status;
  const double prepareSeconds = secondsSince(start);

  const auto engineStart = std::chrono::steady_clock::now();
  // From here only the engine's records and the table's names are needed:
  // the table's values become the run's matrix where they lie.
  if (!fromGeneTable && !fillEngineMatrix(prepared, options.threads)) {
    messages << "error: the storage for the study's matrix (" << prepared.table.geneCount() << " genes) could not be had\n";
    return 1;
  }
  RunOfStudy run;
  describeRecordsBeforeTheRun(fromGeneTable ? ranked.engine : prepared.engine, run);
  if (!fromGeneTable) startPreparedSources(prepared, options.threads, run.sources);
  if (const int status = fromGeneTable ? runPreparedStudy(options, ranked.options, mode, ranked.engine, &ranked.genes,
                                                          run.results, messages)
                                       : runPreparedStudy(options, prepared.options, mode, prepared.engine, nullptr,
                                                          run.results, messages);
      status != 0)
    return status;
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
  if (const int status = writeReportOfRun(options.out, report, run, messages); status != 0) return status;
  if (!quiet) {
    char seconds[32];
    std::snprintf(seconds, sizeof seconds, "%.1f", secondsSince(start));
    messages << "done in " << seconds << " s: " << options.out << "/report.html (results.tsv, genes.tsv beside it)\n";
  }
  return 0;
}
