/*
 * Fills the q-value columns of a report study from its set table, LS and KS each on their own.
 * After a permutation run it does the same for the random-set p-values. The q-values stand in the
 * table's row order, whatever order the p-values are stored in.
 */
#include "study/results/set_qvalues.h"

#include <vector>

#include "study/results/bh_qvalues.h"
#include "study/report/report_study.h"

bool pColumnHoldsExactTails(const ReportStudy& study) { return study.nullMode == GeneSetNullMode::exact; }

namespace {

// BH over the rows of one column; `pOfRow` gives row r's p.
template <class PofRow>
void qValuesOfColumn(std::size_t rows, PofRow pOfRow, std::vector<double>& q) {
  std::vector<double> p(rows);
  for (std::size_t r = 0; r < rows; ++r) p[r] = pOfRow(r);
  q.assign(rows, 1.0);
  computeBhQValues(p.data(), rows, q.data());
}

}  // namespace

void computeSetQValues(ReportStudy& study) {
  const std::size_t N = study.table.size();
  const bool exact = pColumnHoldsExactTails(study);
  qValuesOfColumn(N, [&](std::size_t r) { return pForQValues(study.table[r].pLS, exact); }, study.qLS);
  qValuesOfColumn(N, [&](std::size_t r) { return pForQValues(study.table[r].pKS, exact); }, study.qKS);
  // Cleared before the early return, so a study without random-set p-values is left with empty
  // columns.
  study.qLSRandomSets.clear();
  study.qKSRandomSets.clear();
  const GeneSetNullRecord& null = study.geneSetNull;
  if (!study.permutationNull || null.randomSetNull == "none" || null.randomSetPLS.size() != N) return;
  // The record is ordered by set and `index` counts from 1: a row with index 4 reads entry 3.
  auto setOf = [&](std::size_t r) { return static_cast<std::size_t>(study.table[r].index - 1); };
  qValuesOfColumn(N, [&](std::size_t r) { return null.randomSetPLS[setOf(r)]; }, study.qLSRandomSets);
  qValuesOfColumn(N, [&](std::size_t r) { return null.randomSetPKS[setOf(r)]; }, study.qKSRandomSets);
}
