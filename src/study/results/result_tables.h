// The one builder of a finished run's result tables: the columns of
// results.tsv and genes.tsv as typed columns in memory. The report formats
// them into its files and page; the packages turn them into a data.frame or
// a pandas DataFrame column by column. Every decision about the tables is
// made here: the order of the sets, the q-values, the direction, the
// leading genes, the means and the genes the count filter left out.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "study/results/result_sources.h"
#include "study/results/set_records.h"

// One row per gene set, in the report's order (smallest pLS first, ties by
// the exact tail); the columns of results.tsv. The set statistics are the
// doubles DEGs.txt's texts denote, the p-values those of the run's null
// (an exact run's in full).
struct SetTable {
  std::vector<int> rank, number, size;
  std::vector<std::string> name, source, description;
  std::vector<double> statLS, pLS, qLS, statKS, pKS, qKS;  // q: BH of the p beside it
  // pLS and pKS are exact tails (an exact run): one beyond a double is
  // written as its bound.
  bool pAreExactTails = false;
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
  std::vector<int> number;  // 0 for a gene the count filter left out
  std::vector<std::string> identifier;
  std::vector<double> statistic, p, q;
  std::vector<std::string> meanNames;        // mean_<class>..., difference_<c1>_minus_<c2>
  std::vector<std::vector<double>> means;    // per mean column, per gene, as genes.tsv writes them
  // A study of read counts: after the analysed genes, those the count
  // filter left out (number 0, no statistic), with the reason; empty
  // for every other study.
  std::vector<std::string> filtered;
};

// Per row of the set table, what the page draws beyond its columns: the
// members the statistics used (positions) from the smallest p up, the KS
// point among them, and the direction's record with its leading positions.
struct SetListing {
  std::vector<std::size_t> setOfRow;       // index into the run's sets
  std::vector<std::size_t> memberOffsets;  // rows + 1
  std::vector<int> orderedMembers;
  std::vector<int> ksCount;  // leading members: the first ksCount of the ordered ones
  std::vector<SetDirection> direction;
};

struct ResultTables {
  SetTable sets;
  GeneTable genes;
  SetListing listing;
};

void buildResultTables(const ResultSources& sources, int threads, ResultTables& tables);
