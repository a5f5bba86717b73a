/*
 * Picks the genes the heat maps draw and copies their values from the expression matrix into a
 * small gene-by-array table. readLeadingValues merges what drawnLeadingGenes picks for each listed
 * set into one ascending list without repeats, the order leadingValuesRow needs for its binary
 * search. Positions and gene numbers are 1-based, table rows and array indices 0-based.
 */
#include "study/report/leading_values.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numeric>
#include <sstream>

#include "study/report/report_study.h"
#include "core/missing_values.h"
#include "engine/input_readers.h"
#include "core/outcome.h"
#include "core/parallel_loops.h"

// The cut follows the sort, so of 30 up and 25 down genes the 40 smallest p-values stay, whatever
// their direction; at equal p the stable sort keeps up genes first.
void drawnLeadingGenes(const ReportStudy& study, const SetDirection& d, std::vector<int>& positions) {
  positions = d.leadingUp;
  positions.insert(positions.end(), d.leadingDown.begin(), d.leadingDown.end());
  std::stable_sort(positions.begin(), positions.end(), [&](int x, int y) {
    return study.pValue[static_cast<std::size_t>(x - 1)] < study.pValue[static_cast<std::size_t>(y - 1)];
  });
  if (positions.size() > kMostHeatMapRows) positions.resize(kMostHeatMapRows);
}

bool readLeadingValues(const ReportStudy& study, std::size_t rows, int threads, LeadingValues& out,
                       std::ostream& messages) {
  out = LeadingValues{};
  rows = std::min(rows, study.listOrder.size());
  std::vector<int> drawn;
  for (std::size_t k = 0; k < rows; ++k) {
    drawnLeadingGenes(study, study.direction[study.listOrder[k]], drawn);
    for (const int position : drawn) out.genes.push_back(study.geneOfPosition[static_cast<std::size_t>(position - 1)]);
  }
  // unique drops only neighbouring repeats, so a gene leading in several sets needs the sort
  // first.
  std::sort(out.genes.begin(), out.genes.end());
  out.genes.erase(std::unique(out.genes.begin(), out.genes.end()), out.genes.end());
  // A gene table brings no values across arrays: no heat maps.
  if (out.genes.empty() || isGeneTableDesign(study.design)) {
    out.genes.clear();
    return true;
  }

  ExpressionData read;
  if (!study.data.logRatios) {
    std::ostringstream engineLines;
    const Outcome o = readExpressionData(study.folder + "/LR_data.txt", study.settings, read, engineLines, threads);
    // Relayed before the outcome is tested, so that a failed read still passes on its lines.
    relayEngineMessages(study.folder, engineLines.str(), messages);
    if (o != Outcome::finished) return false;
  }
  const ExpressionData& data = study.data.logRatios ? study.data : read;
  const std::size_t A = static_cast<std::size_t>(data.arrayCount);
  out.arrayCount = data.arrayCount;
  out.values.resize(out.genes.size() * A);
  parallelFor(static_cast<std::int64_t>(out.genes.size()), threads, [&](std::int64_t begin, std::int64_t end, int) {
    for (std::size_t k = static_cast<std::size_t>(begin); k < static_cast<std::size_t>(end); ++k) {
      const std::size_t gene = static_cast<std::size_t>(out.genes[k] - 1);
      // Leading genes are analysed genes, so each has a position.
      const std::size_t column =
          study.dataByPosition && study.data.logRatios ? static_cast<std::size_t>(study.positionOfGene[gene] - 1) : gene;
      // A gene's A values lie side by side, so its column number times A is where they start.
      const double* x = data.logRatios.get() + column * A;
      for (std::size_t j = 0; j < A; ++j) {
        // A NaN fails either comparison and so stays missing.
        const bool present = data.paired == 1 ? std::fabs(x[j]) < kPairedPresentBelow : x[j] > kPresentAbove;
        out.values[k * A + j] = present ? x[j] : std::numeric_limits<double>::quiet_NaN();
      }
    }
  });
  out.classOfArray.assign(data.classLabels.begin(), data.classLabels.end());
  // Arrays without a label count as class 1, which keeps the sort below within range.
  out.classOfArray.resize(A, 1);
  out.arrayOrder.resize(A);
  std::iota(out.arrayOrder.begin(), out.arrayOrder.end(), 0);
  // Ties keep file order; survival times that do not match the arrays in number fall back to class
  // order.
  if (study.design == "survival" && data.survivalTimes.size() == A)
    std::stable_sort(out.arrayOrder.begin(), out.arrayOrder.end(),
                     [&](int x, int y) { return data.survivalTimes[static_cast<std::size_t>(x)] < data.survivalTimes[static_cast<std::size_t>(y)]; });
  else if (study.design != "paired")
    std::stable_sort(out.arrayOrder.begin(), out.arrayOrder.end(),
                     [&](int x, int y) { return out.classOfArray[static_cast<std::size_t>(x)] < out.classOfArray[static_cast<std::size_t>(y)]; });
  return true;
}

// In genes 3, 8, 12 the search for 8 gives row 1; the search for 9 stops at 12, which differs, and
// gives -1.
int leadingValuesRow(const LeadingValues& values, int gene) {
  const auto at = std::lower_bound(values.genes.begin(), values.genes.end(), gene);
  return at != values.genes.end() && *at == gene ? static_cast<int>(at - values.genes.begin()) : -1;
}
