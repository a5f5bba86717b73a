/*
 * Computes the exact tails for every set, stores them per table row, and then decides by comparing
 * texts whether the table already held them. The rows' own p-values are replaced only after all
 * rows have been compared.
 */
#include "app/report/exact_columns.h"

#include <algorithm>

#include "app/report/report_study.h"
#include "engine/output_format.h"
#include "genesets/exact_null.h"

namespace {

// As DEGs.txt writes a p-value: fixed 15/8, here without the leading blanks.
std::string degsText(double value) {
  std::string s;
  appendFixed(s, value, 15, 8);
  return s.substr(std::min(s.find_first_not_of(' '), s.size()));
}

// A fixed 15/8 p-value whose last three decimals are not all 0.
bool finerThanTheCounts(const std::string& text) {
  return text.size() >= 3 && text.compare(text.size() - 3, 3, "000") != 0;
}

}  // namespace

void addExactColumns(ReportStudy& study, const std::vector<std::size_t>& offsets, const std::vector<int>& members,
                     int threads) {
  const std::size_t N = study.table.size();
  std::vector<int> sizes(N);
  // offsets needs N + 1 entries, since the last set's size comes from the entry after its start.
  for (std::size_t s = 0; s < N; ++s) sizes[s] = static_cast<int>(offsets[s + 1] - offsets[s]);
  ExactNullInput in{static_cast<int>(study.pValue.size()), study.pValue.data(), static_cast<int>(N),
                    sizes.data(), offsets.data(), members.data()};
  ExactNullResults exact;
  computeExactNull(in, std::max(threads, 1), exact);
  study.pLSExact.resize(N);
  study.pKSExact.resize(N);
  bool agree = N > 0, finer = false;
  for (std::size_t r = 0; r < N; ++r) {
    const GeneSetTableRow& row = study.table[r];
    // Results are by set, not by row, so the 1-based index must lie within 1 to N.
    const std::size_t s = static_cast<std::size_t>(row.index - 1);
    study.pLSExact[r] = exact.pLS[s];
    study.pKSExact[r] = exact.pKS[s];
    agree = agree && degsText(exact.pLS[s]) == row.pLSText && degsText(exact.pKS[s]) == row.pKSText;
    finer = finer || finerThanTheCounts(row.pLSText) || finerThanTheCounts(row.pKSText);
  }
  // Agreement alone is not enough: 0.01234000 could also come from counts, while 0.01234560 ends
  // in 560 and could not.
  study.exactRun = agree && finer;
  if (!study.exactRun) return;
  for (std::size_t r = 0; r < N; ++r) {
    study.table[r].pLS = study.pLSExact[r];
    study.table[r].pKS = study.pKSExact[r];
  }
}
