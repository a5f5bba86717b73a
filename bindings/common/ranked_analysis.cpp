#include "bindings/common/ranked_analysis.h"

#include <new>
#include <sstream>

#include "study/prepare/output_folder.h"
#include "study/prepare/prepare_study.h"
#include "study/prepare/ranked_study.h"
#include "engine/folder_hold.h"

namespace {

// The result tables are built from a prepared study; a gene table's is one
// whose genes are the table's, with no class means (the tables are given
// none), and whose statistic has a sign (up above 0) as a two-class
// study's, or, without a statistic column, none, as several classes' (the
// sets then have no direction).
PreparedStudy resultTableStudyOf(const PreparedRankedStudy& ranked) {
  PreparedStudy study;
  study.kind = ranked.table.statisticColumnName.empty() ? DesignKind::multiClass : DesignKind::twoClass;
  study.table.geneIds = ranked.table.geneIds;
  study.geneSets = ranked.geneSets;
  study.matched = ranked.matched;
  study.kept = ranked.kept;
  return study;
}

AnalysisOutcome analyze(const std::string& tableName, RankedTable& table, std::vector<GeneSetEntry>& geneSets,
                        const AnalysisRequest& request, AnalysisTables& result) {
  PrepareOptions options = request.prepare;
  options.quiet = true;
  options.spelling = OptionSpelling::arguments;
  std::ostringstream unshown;  // the command line's lines; the records below hold what they say
  PreparedRankedStudy prepared;
  const int status = prepareRankedRecords(tableName, table, geneSets, options, prepared, unshown);
  result.warnings = prepared.warnings;
  if (status != 0) return {Outcome::refusedInput, prepared.refusal};
  HeldFolder held;
  if (!request.out.empty())
    if (const StepOutcome written = writeRankedFolder(prepared, options, request.out, {}, held, unshown);
        written.kind != Outcome::finished)
      return {written.kind, written.message};
  StudyRequest run;
  run.records = &prepared.engine;
  run.givenGenes = &prepared.genes;
  StudyResults results;
  if (AnalysisOutcome ran = runPreparedRecords(prepared.options, request, run, results, result.warnings);
      ran.kind != Outcome::finished)
    return ran;
  if (!request.out.empty())
    if (AnalysisOutcome reported = writeFolderReport(request.out, options.threads); reported.kind != Outcome::finished)
      return reported;
  const PreparedStudy tables = resultTableStudyOf(prepared);
  fillResultTables(tables, results, result.sets, result.genes);
  AnalysisSettings& s = result.settings;
  s.design = kRankedDesignName;
  s.nullMode = nullModeName(prepared.options.nullMode);
  s.minSize = options.minSize;
  s.maxSize = options.maxSize;
  s.alpha = options.alpha;
  s.seed = results.seed;
  s.threads = options.threads;
  s.genes = results.genesRead;
  s.genesAnalysed = static_cast<int>(results.analysedGenes.size());
  s.setsRead = static_cast<int>(prepared.geneSets.size());
  s.sets = results.setCount;
  return {};
}

}  // namespace

AnalysisOutcome analyzeRankedTable(const std::string& tableName, RankedTable& table,
                                   std::vector<GeneSetEntry>& geneSets, const AnalysisRequest& request,
                                   AnalysisTables& result) {
  result = AnalysisTables{};
  try {
    return analyze(tableName, table, geneSets, request, result);
  } catch (const std::bad_alloc&) {
    return {Outcome::outOfMemory, "the memory for the study could not be had"};
  }
}
