// The arrays' values of the genes the page draws as heat maps (some of the
// leading genes of the sets that get a panel), from the matrix the gathered study
// kept or the run just made handed on (LR_data.txt is read only when
// neither holds one).
#pragma once

#include <ostream>
#include <vector>

#include "study/results/set_direction.h"

struct ReportStudy;

struct LeadingValues {
  int arrayCount = 0;
  std::vector<int> genes;      // gene numbers, ascending
  std::vector<double> values;  // per gene of `genes`, arrayCount values; NaN when missing
  // The arrays in the heat map's column order: class by class, by survival
  // time, or the pairs in file order.
  std::vector<int> arrayOrder;  // 0-based
  std::vector<int> classOfArray;  // 1-based class per array (survival: 1 censored, 2 event)
};

// The leading genes a set's heat map draws (positions): at most
// kMostHeatMapRows of them, from the smallest p-value up, up and down alike.
constexpr std::size_t kMostHeatMapRows = 40;
void drawnLeadingGenes(const ReportStudy& study, const SetDirection& d, std::vector<int>& positions);

// Values of the genes the heat maps of study.listOrder's first `rows` rows draw.
// Returns false (with the reason on `messages`) when LR_data.txt cannot be read.
bool readLeadingValues(const ReportStudy& study, std::size_t rows, int threads, LeadingValues& out,
                       std::ostream& messages);
// Index into out.genes of a gene number; -1 when it is not there.
int leadingValuesRow(const LeadingValues& values, int gene);
