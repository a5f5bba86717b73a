// A finished run as the two tables `gsengine report` writes (results.tsv and
// genes.tsv), but as typed columns in memory: the bindings turn them into a
// data.frame or a pandas DataFrame column by column. The numbers are those
// the files hold, value for value (the set statistics as DEGs.txt rounds
// them, the per-gene numbers exact, the means to ten digits).
#pragma once

#include <string>
#include <vector>

#include "study/prepare/prepare_records.h"
#include "engine/study_run.h"

// One row per gene set, in the report's order (smallest pLS first, ties by
// the exact tail); the columns of results.tsv.
struct SetTable {
  std::vector<int> rank, number, size;
  std::vector<std::string> name, source, description;
  std::vector<double> statLS, pLS, qLS, statKS, pKS, qKS;  // q: BH of the p beside it
  std::vector<int> leadingCount;
  std::vector<std::vector<std::string>> leadingGenes;  // from the smallest p up
  // Which way each set moves (study/results/set_direction.h). Without a signed
  // statistic (several classes) up, down and the leading lists are NA:
  // hasSign is false.
  bool hasSign = false;
  std::vector<std::string> direction;
  std::vector<double> meanStatistic;
  std::vector<int> up, down;
  std::string meanDifferenceName;     // mean_difference_<c1>_minus_<c2>; empty: no such column
  std::vector<double> meanDifference;
  // Several classes: direction names the class where the members are
  // highest, classSpread its effect size (set_direction.h).
  bool hasClasses = false;
  std::vector<double> classSpread;
  std::vector<std::vector<std::string>> leadingUp, leadingDown;
  std::vector<double> pLSExact, pKSExact;
  // After a permutation run: the random-set p-values kept beside and their
  // own q-values (pLS_random_sets, qLS_random_sets, ...); hasRandomSets false
  // and the columns empty otherwise.
  bool hasRandomSets = false;
  std::vector<double> pLSRandomSets, qLSRandomSets, pKSRandomSets, qKSRandomSets;
};

// One row per gene of the study, in its order; NaN where a gene was not
// analysed (the variance model's use filter) or a mean has no value.
struct GeneTable {
  std::vector<int> number;
  std::vector<std::string> identifier;
  std::vector<double> statistic, p, q;
  std::vector<std::string> meanNames;        // mean_<class>..., difference_<c1>_minus_<c2>
  std::vector<std::vector<double>> means;    // per mean column, per gene
  // A study of read counts: after the analysed genes, those the count
  // filter left out (number 0, no statistic), with the reason; empty
  // for every other study.
  std::vector<std::string> filtered;
};

// The class means (or the mean within-pair difference, and for two classes
// the difference of the two), per gene as the engine reads the study: made
// before the run, which releases the matrix.
void computeGeneMeans(const PreparedStudy& prepared, int threads, GeneTable& genes);

// Fills the sets and the per-gene columns of `genes` (its means kept) from
// the prepared study and what its run holds.
void fillResultTables(const PreparedStudy& prepared, const StudyResults& results, SetTable& sets,
                      GeneTable& genes);
