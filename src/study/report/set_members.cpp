/*
 * Cuts a row's members out of the one array all rows share, starting at the row's offset; the two
 * public calls differ only in how many entries they take.
 */
#include "study/report/set_members.h"

#include "study/report/report_study.h"

namespace {

void distinctRange(const ReportStudy& study, std::size_t row, std::size_t count,
                   std::vector<int>& positions) {
  positions.clear();
  // Comparing neighbours is enough: 4 4 7 gives 4 7.
  const int* first = study.orderedMembers.data() + study.memberOffsets[row];
  // A gene listed twice sits twice, side by side, in the ordered members.
  for (std::size_t k = 0; k < count; ++k)
    if (positions.empty() || positions.back() != first[k]) positions.push_back(first[k]);
}

}  // namespace

void leadingMembers(const ReportStudy& study, std::size_t row, std::vector<int>& positions) {
  distinctRange(study, row, static_cast<std::size_t>(study.ksCount[row]), positions);
}

void distinctMembers(const ReportStudy& study, std::size_t row, std::vector<int>& positions) {
  // The next row's offset ends this one, so the last row needs an offset after it.
  distinctRange(study, row, study.memberOffsets[row + 1] - study.memberOffsets[row], positions);
}
