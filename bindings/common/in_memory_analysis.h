// `analyze` for the R and Python packages: a study's tables in memory,
// prepared by prepare's own rules into the engine's records and run by the
// typed run, without a file in between; the results come back as the
// columns of results.tsv and genes.tsv. With a folder named, the folder and
// its report are also written as `gsengine analyze` writes them.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "study/prepare/prepare_study.h"
#include "study/prepare/study_tables.h"
#include "study/report/report_of_run.h"
#include "study/results/result_tables.h"
#include "study/study_options.h"
#include "core/outcome.h"
#include "engine/study_run.h"

struct AnalysisRequest {
  // The design, its columns, the size limits, alpha, the seed, the null
  // mode by its name; the file paths stay empty. `prepare.threads` is the
  // thread count, resolved. The messages name the options as the packages'
  // arguments.
  PrepareOptions prepare;
  std::string out;  // the folder to write; empty for none
  RunProgressSink progress;
  const std::atomic<bool>* cancel = nullptr;
};

// What the run used, for the caller's record of it.
struct AnalysisSettings {
  std::string design, nullMode;
  std::vector<std::string> classes;
  std::vector<std::string> covariates;  // "column: how it entered", in model order
  int minSize = 0, maxSize = 0;
  double alpha = 0.0;
  int seed = 0;  // the seed the random stream started from
  int threads = 0;
  int genes = 0, genesAnalysed = 0, samplesUsed = 0, setsRead = 0, sets = 0;
  bool varianceModelUsed = false;
  double a = 0.0, b = 0.0, KSstat = 0.0;
  // counts = TRUE: the genes of the table, those the count filter kept, and
  // each library (sample of the design) with its size over the kept genes
  // and its TMM factor.
  bool counts = false;
  int genesInTable = 0, genesKept = 0;
  std::vector<std::string> librarySamples;
  std::vector<double> librarySizes, normFactors;
};

struct AnalysisTables {
  SetTable sets;
  GeneTable genes;
  AnalysisSettings settings;
  std::vector<std::string> warnings;  // without "warning: "
};

struct AnalysisOutcome {
  Outcome kind = Outcome::finished;
  std::string message;  // why it stopped; empty when finished
};

// `tables` is moved from. `result` is filled when the outcome is finished.
AnalysisOutcome analyzeStudyTables(StudyTables& tables, const AnalysisRequest& request, AnalysisTables& result);

// The run of prepared records, as the typed options ask (`run` holds the
// records, and the given genes of a gene table): into request.out when one
// is named, with its engine.log; the run's warnings are added to `warnings`.
AnalysisOutcome runPreparedRecords(const StudyOptions& options, const AnalysisRequest& request, StudyRequest& run,
                                   StudyResults& results, std::vector<std::string>& warnings);
// The run just made as the caller's tables, and, when it wrote the folder
// `out`, as its report, which is handed the run in memory (`reported`, its
// study described before the run, is moved from); the report's outcome as
// a value.
AnalysisOutcome reportAndTabulate(const std::string& out, int threads, const StudyResults& results,
                                  const ResultSources& sources, RunOfStudy& reported, AnalysisTables& tables);
// What every analysis reports of its run alike: the null, the size limits,
// alpha and threads asked, the seed used and the counts of genes and sets.
void fillRunSettings(const PrepareOptions& asked, GeneSetNullMode nullMode, const StudyResults& run, int setsRead,
                     AnalysisSettings& settings);
