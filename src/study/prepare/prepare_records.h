// From a study's tables in memory to the engine's records: the one place
// where prepare's rules (duplicate genes, the design, the use filter, the
// matching and size limits of the gene sets) turn tables into a study the
// engine runs. `prepare` writes the result into a folder; `analyze` and the
// bindings also run the engine on the records directly.
//
// For the bindings, without any file:
//   StudyTables tables;
//   expressionTableOverMatrix("expression", geneIds, sampleIds, view, tables.expression, refusal);
//   // (or expressionTableFromMatrix with the values copied gene by gene)
//   sampleSheetFromColumns("samples", columns, rows, tables.samples, refusal);
//   addGeneSetCollection("sets", {{"SET_A", {"TP53", "MDM2"}}, ...}, tables.geneSets, refusal);
//   tables.expressionName = "expression"; tables.samplesName = "samples";
//   PrepareOptions options;  // design, columns, classes, sizes, alpha, ... as `analyze` takes them;
//                            // the file paths stay empty; options.threads a resolved count
//   PreparedStudy prepared;
//   StepOutcome step = prepareStudyRecords(tables, options, prepared, messages);
//   // step.kind finished: prepared.engine holds what the engine's readers would fill
//   // from the three files prepare writes; run it with
//   StudyRequest request;
//   request.records = &prepared.engine;
//   request.writeResultFiles = false;  // no folder: the results stay in memory
//   request.threads = options.threads;
//   StudyResults results;
//   StudyRunOutcome outcome = runStudy(request, results);
// or, to leave a folder as `analyze` does: writePreparedFolder (study_folder.h)
// with no inputs, holding it, then runStudy with request.folder set and
// request.callerHoldsFolder = true.
#pragma once

#include <cstddef>
#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "study/prepare/covariate_columns.h"
#include "study/prepare/count_preparation.h"
#include "study/prepare/design_mapping.h"
#include "study/prepare/engine_files.h"
#include "study/prepare/expression_table.h"
#include "study/prepare/gene_set_file.h"
#include "study/prepare/gene_set_matching.h"
#include "study/prepare/study_tables.h"
#include "study/prepare/variance_use_filter.h"
#include "engine/study_run.h"
#include "study/study_options.h"

struct PrepareOptions;

struct PreparedStudy {
  // What the engine's readers fill from class_perm_params.txt, LR_data.txt
  // and GeneSet_data.txt as prepare writes them, value for value.
  StudyRecords engine;

  // What those files and the listings (genes.tsv, sets.tsv, samples.tsv)
  // and prepare.json are written from.
  EngineSettings settings;
  StudyOptions options;  // as the one check typed them
  DesignKind kind = DesignKind::twoClass;
  std::string expressionName;
  std::string samplesName;
  ExpressionTable table;  // with its duplicate genes resolved (--counts: the kept genes' log2-CPM)
  std::size_t genesInTable = 0;
  std::string samplesFormat;
  DesignMapping design;
  CovariateDesign covariates;  // no columns without --covariates
  std::vector<char> useFlags;  // empty without the variance model
  UseFilterCounts useCounts;
  CountedGenes counted;  // used with --counts
  std::vector<GeneSetEntry> geneSets;  // every set read, in input order
  std::vector<MatchedGeneSet> matched;
  std::vector<MemberMatchCount> matchCounts;
  KeptGeneSets kept;  // the sets the engine gets, in input order
  std::vector<std::string> warnings;  // as shown, without "warning: "
};

// Where the engine's matrix comes from: a copy of the table's values made
// with the records; or the table's own values, turned into the engine's
// matrix in place by fillEngineMatrix once the folder's files are written
// from the table, so that a study read from files is held once.
enum class EngineMatrix { copied, leftInTable };

// Checks the options that are no file, then turns `tables` (moved from)
// into `prepared`, on options.threads threads; with EngineMatrix::leftInTable
// prepared.engine has everything but the matrix. Notes and warnings
// ("warning: ...") go to `messages` as they arise, a line each; the
// warnings are also kept in `prepared`. Returns the outcome (finished,
// refusedInput for the tables or the options, outOfMemory when the storage
// for the engine's matrix cannot be had), the refusal and the warnings.
StepOutcome prepareStudyRecords(StudyTables& tables, const PrepareOptions& options, PreparedStudy& prepared,
                                std::ostream& messages, EngineMatrix matrix = EngineMatrix::copied);

// The engine's matrix of a study prepared with EngineMatrix::leftInTable:
// the table's own values become it in place, on `threads` threads, and the
// table keeps its names alone; a caller's matrix the table reads is copied.
// False when the storage for a copy cannot be had.
bool fillEngineMatrix(PreparedStudy& prepared, int threads);
