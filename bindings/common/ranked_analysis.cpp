#include "bindings/common/ranked_analysis.h"

#include <cctype>
#include <new>
#include <sstream>

#include "study/prepare/output_folder.h"
#include "study/prepare/prepare_study.h"
#include "study/prepare/ranked_study.h"
#include "study/report/report.h"
#include "engine/folder_hold.h"

namespace {

// The messages name command-line options; the packages' callers know them
// as arguments: "--min-size 3" reads "min_size 3".
std::string inArgumentWords(std::string text) {
  for (std::size_t at = text.find("--"); at != std::string::npos; at = text.find("--", at)) {
    std::size_t end = at + 2;
    while (end < text.size() && (std::islower(static_cast<unsigned char>(text[end])) || text[end] == '-')) ++end;
    std::string word = text.substr(at + 2, end - at - 2);
    for (char& c : word) c = c == '-' ? '_' : c;
    text.replace(at, end - at, word);
    at += word.size();
  }
  return text;
}

// The refusal among prepare's lines, without "error: ".
std::string refusalIn(const std::string& lines) {
  std::istringstream in(lines);
  std::string refusal;
  for (std::string line; std::getline(in, line);)
    if (line.starts_with("error: ")) refusal = line.substr(7);
  return inArgumentWords(refusal);
}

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
  options.nullMode = request.nullMode;
  std::ostringstream lines;
  if (checkRankedOptions(options, lines) != 0) return {Outcome::refusedInput, refusalIn(lines.str())};
  StudyRequest run;
  run.nullModeFromSettings = false;
  if (!nullModeOf(request.nullMode, run.nullMode))
    return {Outcome::refusedInput, "null " + request.nullMode + " is none of direct, approximate, exact"};
  PreparedRankedStudy prepared;
  const int status = prepareRankedRecords(tableName, table, geneSets, options, prepared, lines);
  result.warnings = prepared.warnings;
  for (std::string& warning : result.warnings) warning = inArgumentWords(warning);
  if (status != 0) return {Outcome::refusedInput, inArgumentWords(prepared.refusal)};
  HeldFolder held;
  if (!request.out.empty()) {
    std::ostringstream written;
    if (const int w = writeRankedFolder(prepared, options, request.out, {}, held, written); w != 0)
      return {w == 2 ? Outcome::refusedInput : Outcome::writeFailure, refusalIn(written.str())};
  }
  run.folder = request.out;
  run.records = &prepared.engine;
  run.givenGenes = &prepared.genes;
  run.writeResultFiles = !request.out.empty();
  run.callerHoldsFolder = !request.out.empty();
  run.threads = options.threads;
  run.progress = request.progress;
  std::string console;
  run.progress.consoleLine = [&console](const std::string& line) { console += line + '\n'; };
  run.cancel = request.cancel;
  if (options.seed != 0 && options.seed != kFixedSeed) {
    run.seedFromSettings = false;
    run.seed = static_cast<int>(options.seed);
  }
  StudyResults results;
  const StudyRunOutcome outcome = runStudy(run, results);
  if (!request.out.empty()) {
    std::string logError;
    if (!writeFolderFile(request.out, "engine.log", console, logError)) result.warnings.push_back(logError);
  }
  if (outcome.kind != Outcome::finished) return {outcome.kind, outcome.message};
  if (!request.out.empty()) {
    ReportOptions report;
    report.threads = options.threads;
    std::ostringstream reported;
    if (const int r = writeReport(request.out, report, reported); r != 0)
      return {r == 2 ? Outcome::refusedInput : Outcome::writeFailure, refusalIn(reported.str())};
  }
  const PreparedStudy tables = resultTableStudyOf(prepared);
  fillResultTables(tables, results, result.sets, result.genes);
  AnalysisSettings& s = result.settings;
  s.design = kRankedDesignName;
  s.nullMode = request.nullMode;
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
