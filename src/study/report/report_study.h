// Everything the report shows, gathered from a finished working folder: the
// study as the engine read it, the per-gene tests, the gene set table and the
// names that genes.tsv and sets.tsv give to the numbers.
#pragma once

#include <ostream>
#include <string>
#include <vector>

#include "study/report/engine_result_files.h"
#include "study/report/result_freshness.h"
#include "study/results/result_tables.h"
#include "study/results/set_records.h"
#include "study/report/study_annotations.h"
#include "engine/gene_set_null_file.h"
#include "core/study_records.h"
#include "engine/run_record_file.h"
#include "engine/study_run.h"

// The design of a study of a gene table made by another tool, and of one
// whose table has no statistic column (its sets then have no direction).
inline constexpr const char* kRankedDesign = "ranked";
inline constexpr const char* kRankedUnsignedDesign = "ranked, p-values only";
inline bool isGeneTableDesign(const std::string& design) {
  return design == kRankedDesign || design == kRankedUnsignedDesign;
}
// t (two classes), paired t and the Cox z have a sign, and so has a gene
// table's statistic (stat, t, log fold change); the F of several classes has none.
bool statisticHasSign(const std::string& design);

struct ReportStudy {
  std::string folder;
  RunSettings settings;

  // Design as LR_data.txt declares it.
  std::string design;  // "two-class", "multi-class", "paired", "survival" or "ranked"
  int paired = 0;
  std::vector<int> classSizes;
  int arrayCount = 0;
  std::vector<std::string> classNames;  // one per class of a class design

  // Genes. Position g = 1..genesAnalysed is the g-th analysed gene, the row
  // of Pvalues.txt; the variance model's use flags can leave genes out.
  int genesInFile = 0;
  int genesAnalysed = 0;
  std::vector<std::string> geneIdentifiers;  // per gene number
  std::vector<int> geneOfPosition;           // per position: 1-based gene number
  std::vector<int> positionOfGene;           // per gene number: position, 0 when not analysed
  std::vector<double> statistic, pValue, qValue;  // per position

  // A study of read counts: the genes the count filter left out, and each
  // library's TMM factor, from prepare.json (samples in the order of the
  // design's values).
  bool countStudy = false;
  std::vector<FilteredGene> filteredGenes;
  std::vector<std::string> countSamples;
  std::vector<double> normFactors;

  VarianceModelLine varianceModel;  // from Regpar.txt
  // From GeneSetNull.txt: the permutation null made the set p-values.
  bool permutationNull = false;
  GeneSetNullRecord geneSetNull;
  // What the run was, as it recorded it (RunRecord.txt): its null mode,
  // seed, threads, design and inputs. The seed is always known.
  RunRecord run;
  // The checksums of the folder's inputs and results as the report found
  // them, which the run's record is checked against.
  FolderFilesNow filesNow;
  bool seedKnown = false;
  RunSeed seed;

  // Gene sets: the rows of DEGs.txt, in the engine's rank order as read,
  // in the report's order once described (describeSetResults).
  int setCount = 0;
  std::vector<SetDescription> sets;  // per set number
  std::vector<GeneSetTableRow> table;
  // Per row, the exact null tails the run kept (GeneSetExact.txt); exactRun
  // when the run's null mode was exact, so they are its own p-values.
  std::vector<double> pLSExact, pKSExact;
  bool exactRun = false;
  // The null that made the rows' pLS and pKS: every caption, glossary entry
  // and q-value of the report is keyed on this one field.
  GeneSetNullMode nullMode = GeneSetNullMode::direct;
  // Per row: BH of the rows' own pLS and pKS, and after a permutation run
  // BH of the random-set p-values kept beside (empty otherwise).
  std::vector<double> qLS, qKS;
  std::vector<double> qLSRandomSets, qKSRandomSets;
  // Per row, the members the statistics used (positions) from the smallest
  // p-value up, and the KS point among them.
  std::vector<std::size_t> memberOffsets;  // rows + 1
  std::vector<int> orderedMembers;
  std::vector<int> ksCount;  // leading members: the first ksCount of the ordered ones

  // The study's data as read, kept for the heat maps' values
  // (leading_values.h), so that LR_data.txt is read once; released after.
  ExpressionData data;
  // Whether data's columns are the analysed genes by position (the matrix
  // as the gene tests left it) rather than the genes of the file.
  bool dataByPosition = false;

  // The run's records as the folder holds them, and the names and members
  // the result tables are built from (sources.results is set when they are
  // built); the class means are sources.means.
  StudyResults results;
  ResultSources sources;
  // Worked out from the above once it is gathered (describeSetResults): the
  // result tables, by the one builder; the page's rows are theirs.
  ResultTables tables;
  StudyContrast contrast;
  std::vector<SetDirection> direction;  // per row
  std::vector<std::size_t> listOrder;   // the rows as the report lists them, by pLS
};

// Fills `study` from `folder`. Refuses (returns 2, with the reason on
// `messages`) a folder whose run has not finished, whose results are older
// than its inputs, or whose result files do not agree with what its inputs
// give; returns 1 when a file cannot be read, 0 on success. The per-gene
// results come from GeneResults.txt; a folder of an older run without it
// gets them from the run's own stages on `threads` threads. Either way the
// p-values are checked against Pvalues.txt digit for digit.
// The engine's readers' lines, each file named in `folder`.
void relayEngineMessages(const std::string& folder, const std::string& lines, std::ostream& messages);

int gatherReportStudy(const std::string& folder, int threads, ReportStudy& study,
                      std::ostream& messages);

// Builds the result tables from what gatherReportStudy filled, and lays the
// rows out in their order with their q-values, direction and members, and
// the contrast (set_summaries.cpp); every report file needs them.
void describeSetResults(ReportStudy& study, int threads);

// The column of sources.means that holds a gene's difference (class 1
// minus class 2, or the mean within-pair difference); -1 when there is none.
int differenceColumn(const ReportStudy& study);

// Formats of names used by every report file.
std::string geneLabel(const ReportStudy& study, int position);
