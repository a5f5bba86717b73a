// analyze for R: R's vectors in, the engine's records, R's vectors out.
// Failures come back as a status and the engine's message; the R function
// turns them into conditions.
#include <Rcpp.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "study/prepare/gene_set_file.h"
#include "study/prepare/study_tables.h"
#include "study/prepare/text_lines.h"
#include "bindings/common/background_run.h"
#include "bindings/common/in_memory_analysis.h"
#include "bindings/common/ranked_analysis.h"

namespace {

// NULL gives an empty vector and NA an empty string, so later steps cannot tell a missing cell
// from an empty one. Numbers and other basic types are turned into text by Rcpp's CharacterVector.
std::vector<std::string> stringsOf(SEXP x) {
  std::vector<std::string> out;
  if (Rf_isNull(x)) return out;
  Rcpp::CharacterVector v(x);
  out.reserve(static_cast<std::size_t>(v.size()));
  // NA is tested first because R's missing string holds the characters NA and would otherwise pass
  // as that text.
  for (R_xlen_t i = 0; i < v.size(); ++i) out.push_back(v[i] == NA_STRING ? std::string() : std::string(v[i]));
  return out;
}

// R's genes x samples matrix where it lies, column by column; the engine's
// matrix is the one copy made of it.
CallerMatrixView viewOf(const Rcpp::NumericMatrix& m) {
  // The view only points into R's memory, so it is good for as long as the caller keeps the matrix
  // alive.
  CallerMatrixView view;
  view.data = m.begin();
  view.genes = static_cast<std::size_t>(m.nrow());
  view.samples = static_cast<std::size_t>(m.ncol());
  // Strides count values, not bytes. With 3 genes and 2 samples, gene 1 of sample 1 (from zero)
  // lies at 1 * 1 + 1 * 3 = 4.
  view.geneStride = 1;
  view.sampleStride = static_cast<std::ptrdiff_t>(m.nrow());
  return view;
}

// R's data.frame columns as text cells, one row per sample.
std::vector<std::vector<std::string>> rowsOf(const Rcpp::List& columns) {
  // Turns columns into rows: the columns {a, b} and {1, 2} become the rows {a, 1} and {b, 2}. The
  // columns must be equally long, as in a data frame; a shorter one would leave its last rows a
  // cell short and shift later cells to the left.
  std::vector<std::vector<std::string>> rows;
  for (R_xlen_t c = 0; c < columns.size(); ++c) {
    const std::vector<std::string> cells = stringsOf(columns[c]);
    if (rows.empty()) rows.resize(cells.size());
    for (std::size_t r = 0; r < cells.size() && r < rows.size(); ++r) rows[r].push_back(cells[r]);
  }
  return rows;
}

// Takes two parallel entries: sources[c] names the origin of collections[c], so there must be a
// source for every collection. Stops at the first collection refused, with the reason in
// `refusal`; the callers then start no run, so sets already gathered do no harm.
bool addGeneSets(const Rcpp::List& geneSets, std::vector<GeneSetEntry>& sets, std::string& refusal) {
  const std::vector<std::string> sources = stringsOf(geneSets["sources"]);
  const Rcpp::List collections = geneSets["collections"];
  for (R_xlen_t c = 0; c < collections.size(); ++c) {
    const std::string& source = sources[static_cast<std::size_t>(c)];
    // The R type decides the case: a character vector is a path, of which only the first element
    // is read, and a list holds the sets themselves.
    if (Rf_isString(collections[c])) {  // a GMT file
      TextLines lines;
      if (!lines.openFile(stringsOf(collections[c]).front(), source)) {
        refusal = lines.error();
        return false;
      }
      if (!readGeneSetFile(lines, sets, refusal)) return false;
      continue;
    }
    const Rcpp::List list = collections[c];
    const std::vector<std::string> names = stringsOf(list.names());
    std::vector<std::pair<std::string, std::vector<std::string>>> collection;
    // Each set is paired with its name by position, so a list that isn't empty has to carry names;
    // for a list without names, `names` would be empty here.
    for (R_xlen_t s = 0; s < list.size(); ++s)
      collection.emplace_back(names[static_cast<std::size_t>(s)], stringsOf(list[s]));
    if (!addGeneSetCollection(source, collection, sets, refusal)) return false;
  }
  return true;
}

// Every entry must be present and of a fitting type: Rcpp throws otherwise, which reaches R as an
// error and not as a status. The null mode is not read here but in runPolled.
PrepareOptions prepareOptionsOf(const Rcpp::List& o) {
  PrepareOptions p;
  p.design = Rcpp::as<std::string>(o["design"]);
  p.sampleColumn = Rcpp::as<std::string>(o["sample_column"]);
  p.classColumn = Rcpp::as<std::string>(o["class_column"]);
  p.classes = stringsOf(o["classes"]);
  p.pairColumn = Rcpp::as<std::string>(o["pair_column"]);
  p.covariates = stringsOf(o["covariates"]);
  p.factors = stringsOf(o["factors"]);
  p.timeColumn = Rcpp::as<std::string>(o["time_column"]);
  p.eventColumn = Rcpp::as<std::string>(o["event_column"]);
  p.minSize = Rcpp::as<int>(o["min_size"]);
  p.maxSize = Rcpp::as<int>(o["max_size"]);
  // R has no 64-bit integer of its own, so the seed arrives as a double. Whole numbers are exact
  // up to 2^53, and a fraction would be cut off.
  p.seed = static_cast<std::int64_t>(Rcpp::as<double>(o["seed"]));
  p.alpha = Rcpp::as<double>(o["alpha"]);
  p.varianceModel = Rcpp::as<bool>(o["variance_model"]);
  p.counts = Rcpp::as<bool>(o["counts"]);
  p.minPresent = Rcpp::as<double>(o["min_present"]);
  p.duplicates = Rcpp::as<std::string>(o["duplicates"]);
  p.ignoreCase = Rcpp::as<bool>(o["ignore_case"]);
  p.stripVersion = Rcpp::as<bool>(o["strip_version"]);
  p.permutations = Rcpp::as<int>(o["permutations"]);
  p.threads = Rcpp::as<int>(o["threads"]);
  return p;
}

// These helpers copy into vectors that R owns, so the results outlive the engine's tables.
Rcpp::NumericVector numbersOf(const std::vector<double>& v) { return Rcpp::NumericVector(v.begin(), v.end()); }
Rcpp::IntegerVector countsOf(const std::vector<int>& v) { return Rcpp::IntegerVector(v.begin(), v.end()); }
Rcpp::CharacterVector textsOf(const std::vector<std::string>& v) { return Rcpp::wrap(v); }

// One character vector per row, so the list lines up with the other columns; a row without genes
// gives character(0), not NULL.
Rcpp::List listsOf(const std::vector<std::vector<std::string>>& v) {
  Rcpp::List out(v.size());
  for (std::size_t r = 0; r < v.size(); ++r) out[static_cast<R_xlen_t>(r)] = textsOf(v[r]);
  return out;
}

// Without a signed statistic results.tsv has NA in up, down and the leading lists.
Rcpp::IntegerVector signedCountsOf(const SetTable& t, const std::vector<int>& v) {
  // The column keeps its length when the values are replaced, so it still matches the other
  // columns row by row.
  Rcpp::IntegerVector out = countsOf(v);
  if (!t.hasSign) std::fill(out.begin(), out.end(), NA_INTEGER);
  return out;
}

Rcpp::List signedListsOf(const SetTable& t, const std::vector<std::vector<std::string>>& v) {
  if (t.hasSign) return listsOf(v);
  Rcpp::List out(v.size());
  // A single NA says that direction is unknown, which differs from the character(0) that listsOf
  // gives when there are simply no genes.
  for (R_xlen_t r = 0; r < out.size(); ++r) out[r] = Rcpp::CharacterVector::create(NA_STRING);
  return out;
}

// Columns stand in the order they are added, so moving a push_back changes the order R sees. Some
// are there only for certain runs, and the caller has to look them up by name, not by position.
Rcpp::List setColumns(const SetTable& t) {
  Rcpp::List out = Rcpp::List::create(
      Rcpp::Named("rank") = countsOf(t.rank), Rcpp::Named("number") = countsOf(t.number),
      Rcpp::Named("name") = textsOf(t.name), Rcpp::Named("source") = textsOf(t.source),
      Rcpp::Named("description") = textsOf(t.description), Rcpp::Named("size") = countsOf(t.size),
      Rcpp::Named("statLS") = numbersOf(t.statLS), Rcpp::Named("pLS") = numbersOf(t.pLS),
      Rcpp::Named("qLS") = numbersOf(t.qLS), Rcpp::Named("statKS") = numbersOf(t.statKS),
      Rcpp::Named("pKS") = numbersOf(t.pKS), Rcpp::Named("qKS") = numbersOf(t.qKS),
      Rcpp::Named("leading_count") = countsOf(t.leadingCount), Rcpp::Named("leading_genes") = listsOf(t.leadingGenes));
  out.push_back(textsOf(t.direction), "direction");
  out.push_back(numbersOf(t.meanStatistic), "mean_statistic");
  out.push_back(signedCountsOf(t, t.up), "up");
  out.push_back(signedCountsOf(t, t.down), "down");
  // This column's name comes from the run itself, and an empty name means there is no such column.
  if (!t.meanDifferenceName.empty()) out.push_back(numbersOf(t.meanDifference), t.meanDifferenceName);
  if (t.hasClasses) out.push_back(numbersOf(t.classSpread), "class_spread");
  out.push_back(signedListsOf(t, t.leadingUp), "leading_up");
  out.push_back(signedListsOf(t, t.leadingDown), "leading_down");
  out.push_back(numbersOf(t.pLSExact), "pLS_exact");
  out.push_back(numbersOf(t.pKSExact), "pKS_exact");
  if (t.hasRandomSets) {
    out.push_back(numbersOf(t.pLSRandomSets), "pLS_random_sets");
    out.push_back(numbersOf(t.qLSRandomSets), "qLS_random_sets");
    out.push_back(numbersOf(t.pKSRandomSets), "pKS_random_sets");
    out.push_back(numbersOf(t.qKSRandomSets), "qKS_random_sets");
  }
  return out;
}

Rcpp::List geneColumns(const GeneTable& t) {
  // A copy, so that writing NA below leaves the engine's table as it was.
  Rcpp::IntegerVector number = countsOf(t.number);
  // A gene the count filter left out has no number of the engine's.
  for (R_xlen_t g = 0; g < number.size(); ++g)
    if (number[g] == 0) number[g] = NA_INTEGER;
  Rcpp::List out = Rcpp::List::create(
      Rcpp::Named("number") = number, Rcpp::Named("identifier") = textsOf(t.identifier),
      Rcpp::Named("statistic") = numbersOf(t.statistic), Rcpp::Named("p") = numbersOf(t.p),
      Rcpp::Named("q") = numbersOf(t.q));
  // means[c] belongs to meanNames[c]; there is one extra column for each name, and none without
  // names.
  for (std::size_t c = 0; c < t.meanNames.size(); ++c) out.push_back(numbersOf(t.means[c]), t.meanNames[c]);
  if (!t.filtered.empty()) out.push_back(textsOf(t.filtered), "filtered");
  return out;
}

Rcpp::List settingsOf(const AnalysisSettings& s) {
  Rcpp::List out = Rcpp::List::create(
      Rcpp::Named("design") = s.design, Rcpp::Named("null") = s.nullMode, Rcpp::Named("classes") = textsOf(s.classes),
      Rcpp::Named("min_size") = s.minSize, Rcpp::Named("max_size") = s.maxSize, Rcpp::Named("alpha") = s.alpha,
      Rcpp::Named("seed") = s.seed, Rcpp::Named("threads") = s.threads, Rcpp::Named("genes") = s.genes,
      Rcpp::Named("genes_analysed") = s.genesAnalysed, Rcpp::Named("samples_used") = s.samplesUsed,
      Rcpp::Named("sets_read") = s.setsRead, Rcpp::Named("sets") = s.sets);
  out.push_back(textsOf(s.covariates), "covariates");
  // An empty list stands for a model that was not used, so the entry exists either way and its
  // length tells the cases apart. The counts entry below works alike.
  out.push_back(s.varianceModelUsed
                    ? Rcpp::List::create(Rcpp::Named("a") = s.a, Rcpp::Named("b") = s.b, Rcpp::Named("KSstat") = s.KSstat)
                    : Rcpp::List(),
                "variance_model");
  // stringsAsFactors is an instruction to DataFrame::create and not a column; it keeps the sample
  // names as text.
  out.push_back(s.counts ? Rcpp::List::create(
                               Rcpp::Named("genes_in_table") = s.genesInTable, Rcpp::Named("genes_kept") = s.genesKept,
                               Rcpp::Named("libraries") = Rcpp::DataFrame::create(
                                   Rcpp::Named("sample") = textsOf(s.librarySamples),
                                   Rcpp::Named("library_size") = numbersOf(s.librarySizes),
                                   Rcpp::Named("norm_factor") = numbersOf(s.normFactors),
                                   Rcpp::Named("stringsAsFactors") = false))
                         : Rcpp::List(),
                "counts");
  return out;
}

// These words are what the R function gets to decide on. A run without gene sets counts as
// finished, as in resultsOf, which adds the tables for the same two kinds. Read, write and memory
// failures all become "failed", and only the message tells them apart.
const char* outcomeName(Outcome kind) {
  switch (kind) {
    case Outcome::finished:
    case Outcome::noGeneSets:
      return "finished";
    case Outcome::refusedInput:
      return "refused";
    case Outcome::cancelled:
      return "interrupted";
    default:
      return "failed";
  }
}

// Has the signature R_ToplevelExec asks for. Called directly, R_CheckUserInterrupt would jump past
// the C++ destructors of runPolled while the run's thread still uses its locals.
void checkInterrupt(void*) { R_CheckUserInterrupt(); }

// True while no interrupt is pending; R's own check, which would jump out
// of this frame, runs inside a top-level context.
bool noInterrupt() { return R_ToplevelExec(checkInterrupt, nullptr) == TRUE; }

// Runs `analysis` on a thread of its own while this one shows progress and
// checks for an interrupt (which cancels the run).
void runPolled(AnalysisRequest& request, const Rcpp::List& options, AnalysisOutcome& outcome,
               const std::function<AnalysisOutcome()>& analysis) {
  // Both entry points share these settings, and they must be in the request before the run starts,
  // since `analysis` reads it from the other thread.
  request.prepare.nullMode = Rcpp::as<std::string>(options["null"]);
  request.out = Rcpp::as<std::string>(options["out"]);
  const bool showProgress = Rcpp::as<bool>(options["progress"]);
  RunProgressState state;
  state.attachTo(request.progress);
  std::atomic<bool> cancel{false};
  // The request now points at a local of this function, so it serves this one run and must not be
  // used for another after the return.
  request.cancel = &cancel;
  std::string shown;
  // R's API may be used only from this thread. The first function runs on the other one, so
  // `analysis` must not call into R; the second polls here and may.
  runWhilePolling([&] { outcome = analysis(); },
                  [&] {
                    // Prints only when the text has changed. The carriage return goes back to the
                    // line's start, and padding to 60 characters covers a longer text shown
                    // before: "abc" is followed by 57 blanks.
                    if (showProgress && state.text() != shown) {
                      shown = state.text();
                      REprintf("\r%-60s", shown.c_str());
                    }
                    // The check uses up the pending interrupt, so this false is the one sign of it
                    // and must not be dropped.
                    return noInterrupt();
                  },
                  cancel);
  // Blanks the progress line and returns to its start, so that R's next output does not land
  // behind old text.
  if (showProgress && !shown.empty()) REprintf("\r%-60s\r", "");
  // The message is replaced only if the run really ended as cancelled. An interrupt that comes too
  // late leaves a finished outcome, with its tables, as it is.
  if (outcome.kind == Outcome::cancelled && cancel) outcome.message = "interrupted: the run did not finish";
}

// Status, message and warnings are there for every outcome, the tables only after a finished run,
// so a caller has to look at the status before reading them.
Rcpp::List resultsOf(const AnalysisOutcome& outcome, const AnalysisTables& result) {
  Rcpp::List out = Rcpp::List::create(Rcpp::Named("status") = outcomeName(outcome.kind),
                                      Rcpp::Named("message") = outcome.message,
                                      Rcpp::Named("warnings") = textsOf(result.warnings));
  if (outcome.kind == Outcome::finished || outcome.kind == Outcome::noGeneSets) {
    out.push_back(setColumns(result.sets), "sets");
    out.push_back(geneColumns(result.genes), "genes");
    out.push_back(settingsOf(result.settings), "settings");
  }
  return out;
}

}  // namespace

// [[Rcpp::export(name = ".analyze")]]
Rcpp::List analyzeInR(Rcpp::NumericMatrix expression, SEXP geneIds, SEXP sampleIds, SEXP sampleColumns,
                      Rcpp::List sampleTable, Rcpp::List geneSets, Rcpp::List options) {
  // The view of `expression` points into R's matrix; the parameter keeps that matrix alive until
  // the run is over.
  StudyTables tables;
  tables.expressionName = "expression";
  tables.samplesName = "samples";
  std::string refusal;
  // A fresh outcome has to count as finished: the test before runPolled takes that kind to mean
  // that nothing was refused.
  AnalysisOutcome outcome;
  // The checks run in order and stop at the first refusal, so `refusal` holds the message of that
  // one step.
  if (!expressionTableOverMatrix("expression", stringsOf(geneIds), stringsOf(sampleIds), viewOf(expression),
                                 tables.expression, refusal) ||
      !sampleSheetFromColumns("samples", stringsOf(sampleColumns), rowsOf(sampleTable), tables.samples, refusal) ||
      !addGeneSets(geneSets, tables.geneSets, refusal))
    outcome = {Outcome::refusedInput, refusal};

  AnalysisRequest request;
  // Options are read even after a refusal, so an unusable option raises an R error before the
  // refusal can be returned.
  request.prepare = prepareOptionsOf(options);
  AnalysisTables result;
  if (outcome.kind == Outcome::finished)
    runPolled(request, options, outcome, [&] { return analyzeStudyTables(tables, request, result); });
  return resultsOf(outcome, result);
}

// A gene table made by another tool: identifiers, p-values (NA for none)
// and statistics (empty for none), as analyze_ranked() took them.
// [[Rcpp::export(name = ".analyze_ranked")]]
Rcpp::List analyzeRankedInR(SEXP geneIds, Rcpp::NumericVector p, Rcpp::NumericVector statistic, std::string pName,
                            std::string statisticName, Rcpp::List geneSets, Rcpp::List options) {
  RankedTable table;
  std::vector<GeneSetEntry> sets;
  std::string refusal;
  AnalysisOutcome outcome;
  // The p-values and statistics are copied out of R's vectors here. An NA among them arrives as a
  // NaN, which is how C++ sees R's missing double.
  if (!rankedTableFromColumns("table", stringsOf(geneIds), std::vector<double>(p.begin(), p.end()),
                              std::vector<double>(statistic.begin(), statistic.end()), pName, statisticName, table,
                              refusal) ||
      !addGeneSets(geneSets, sets, refusal))
    outcome = {Outcome::refusedInput, refusal};
  AnalysisRequest request;
  request.prepare = prepareOptionsOf(options);
  // A ranked table has no samples to compare, and analyzeRankedTable expects the design to be
  // empty, whatever the options said.
  request.prepare.design.clear();
  AnalysisTables result;
  // The run moves from `table` and `sets`, so it can be started only once with them.
  if (outcome.kind == Outcome::finished)
    runPolled(request, options, outcome, [&] { return analyzeRankedTable("table", table, sets, request, result); });
  return resultsOf(outcome, result);
}

// The p-value and statistic columns a header names, as the command line
// recognises them: tool, p column and statistic column, "" for none.
// [[Rcpp::export(name = ".recognise_ranked_columns")]]
Rcpp::CharacterVector recogniseRankedColumnsInR(SEXP header) {
  const RankedColumns found = recogniseRankedColumns(stringsOf(header));
  // R gets the three texts by name, with `p` for the p-value column, so renaming an entry changes
  // what the R caller has to ask for.
  return Rcpp::CharacterVector::create(Rcpp::Named("tool") = found.tool, Rcpp::Named("p") = found.pColumn,
                                       Rcpp::Named("statistic") = found.statisticColumn);
}
