/*
 * Takes a gene table and its gene sets from memory to the caller's result tables. The input is
 * prepared as engine records, written to a folder when one is named, run, and then tabulated, with
 * a report if there is a folder. The first step that does not finish ends the analysis with its
 * own kind and message. The run works through pointers into the prepared study, which therefore
 * has to outlive it.
 */
#include "bindings/common/ranked_analysis.h"

#include <new>
#include <sstream>

#include "study/prepare/output_folder.h"
#include "study/prepare/prepare_study.h"
#include "study/prepare/ranked_study.h"
#include "study/report/report_of_run.h"
#include "study/results/prepared_sources.h"
#include "engine/folder_hold.h"

namespace {

AnalysisOutcome analyze(const std::string& tableName, RankedTable& table, std::vector<GeneSetEntry>& geneSets,
                        const AnalysisRequest& request, AnalysisTables& result) {
  PrepareOptions options = request.prepare;
  options.quiet = true;
  options.spelling = OptionSpelling::arguments;
  std::ostringstream unshown;  // the command line's lines; the records below hold what they say
  PreparedRankedStudy prepared;
  const StepOutcome step = prepareRankedRecords(tableName, table, geneSets, options, prepared, unshown);
  // Copied before the outcome is checked, so the caller gets the warnings even when preparation
  // stops.
  result.warnings = step.warnings;
  if (step.kind != Outcome::finished) return {step.kind, step.message};
  // Declared outside the condition so that it lasts through the run and the report, which use the
  // same folder.
  HeldFolder held;
  if (!request.out.empty())
    if (const StepOutcome written = writeRankedFolder(prepared, options, request.out, {}, held, unshown);
        written.kind != Outcome::finished)
      return {written.kind, written.message};
  StudyRequest run;
  run.records = &prepared.engine;
  run.givenGenes = &prepared.genes;
  RunOfStudy reportedRun;
  // Must precede the run, which may change the records.
  describeRecordsBeforeTheRun(prepared.engine, reportedRun);
  StudyResults results;
  if (AnalysisOutcome ran = runPreparedRecords(prepared.options, request, run, results, result.warnings);
      ran.kind != Outcome::finished)
    return ran;
  // A gene table's genes are the table's, with no class means; without a
  // statistic column its sets have no direction.
  ResultSources sources;
  fillRankedSources(prepared, results, sources);
  if (AnalysisOutcome tabulated = reportAndTabulate(request.out, options.threads, results, sources, reportedRun, result);
      tabulated.kind != Outcome::finished)
    return tabulated;
  AnalysisSettings& s = result.settings;
  s.design = kRankedDesignName;
  // Settings are filled last, so they keep their defaults if an earlier step stops.
  fillRunSettings(options, prepared.options.nullMode, results, static_cast<int>(prepared.geneSets.size()), s);
  return {};
}

}  // namespace

AnalysisOutcome analyzeRankedTable(const std::string& tableName, RankedTable& table,
                                   std::vector<GeneSetEntry>& geneSets, const AnalysisRequest& request,
                                   AnalysisTables& result) {
  // Clears what an earlier call left, since a failure may return before the tables are filled.
  result = AnalysisTables{};
  try {
    return analyze(tableName, table, geneSets, request, result);
  } catch (const std::bad_alloc&) {
    return {Outcome::outOfMemory, "the memory for the study could not be had"};
  }
}
