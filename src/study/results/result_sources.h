// What the result tables are built from: the run's results and the names
// and members the study gives them. Filled from memory (analyze, the
// packages) or from a finished folder (the report); the builder of the
// tables (result_tables.h) never knows which.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "engine/study_run.h"

// How a gene's statistic reads: with a sign (two classes, pairs, survival,
// a gene table's statistic) or not (the F of several classes, a gene table
// of p-values only).
enum class ResultDesign { twoClass, multiClass, paired, survival, geneTable, geneTableUnsigned };

// "two-class", "multi-class", "paired", "survival", "ranked", "ranked,
// p-values only": the design's word in the report and run.json.
const char* resultDesignName(ResultDesign design);
bool resultDesignOfName(const std::string& name, ResultDesign& design);
bool statisticHasSign(ResultDesign design);

// The class means of each gene (or its mean within-pair difference), and
// for two classes the difference of the two: genes.tsv's descriptive
// columns and what a set's mean difference is worked out from.
struct GeneMeans {
  std::vector<std::string> names;            // mean_<class>..., difference_<c1>_minus_<c2>
  std::vector<std::vector<double>> columns;  // per name, per gene number; NaN where no value
};

struct SetNaming {
  std::string name, source, description;
};

// A gene of a table of read counts that the count filter left out, which
// the engine never saw.
struct LeftOutGene {
  std::string identifier, reason;
};

struct ResultSources {
  const StudyResults* results = nullptr;
  ResultDesign design = ResultDesign::twoClass;
  std::vector<std::string> classNames;  // one per class of a class design
  std::vector<std::string> geneIdentifiers;  // per gene number
  std::vector<SetNaming> sets;               // per set the run scored (results->sets' order)
  // Per set scored, the members the statistics used: positions among the
  // analysed genes, a gene listed twice kept twice.
  std::vector<std::size_t> memberOffsets;  // sets + 1
  std::vector<int> members;
  GeneMeans means;  // unrounded; no columns for survival and gene tables
  // The engine's rank order of the sets (DEGs.txt's rows), as indices into
  // results->sets; empty: ranked here as the engine ranks them.
  std::vector<std::size_t> engineOrder;
  bool countStudy = false;
  std::vector<LeftOutGene> leftOut;  // a study of read counts
};

// Fills `means` from the matrix as the engine reads it: made before the run
// in memory, which releases the matrix.
void computeGeneMeans(const ExpressionData& data, ResultDesign design, const std::vector<std::string>& classNames,
                      int threads, GeneMeans& means);
