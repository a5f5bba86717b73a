/*
 * Looks up each table row's exact tails by its set number, not its row position.
 */
#include "app/report/exact_columns.h"

#include "app/report/report_study.h"

void addExactColumns(ReportStudy& study, const ExactTails& tails) {
  const std::size_t N = study.table.size();
  study.pLSExact.resize(N);
  study.pKSExact.resize(N);
  for (std::size_t r = 0; r < N; ++r) {
    GeneSetTableRow& row = study.table[r];
    // Set numbers count from 1, tails from 0: index 3 reads element 2.
    const std::size_t s = static_cast<std::size_t>(row.index - 1);
    study.pLSExact[r] = tails.pLS[s];
    study.pKSExact[r] = tails.pKS[s];
    if (study.exactRun) {
      row.pLS = tails.pLS[s];
      row.pKS = tails.pKS[s];
    }
  }
}
