// Which way a gene set moves: the sign of its members' mean gene statistic,
// how many members go each way, and the mean difference of their class means
// (or within-pair differences) in the expression table's units.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "app/report/set_records.h"

struct ReportStudy;


// t (two classes), paired t and the Cox z have a sign; the F of several
// classes has none.
bool statisticHasSign(const std::string& design);
// The column of ReportStudy::means that holds a gene's difference (class 1
// minus class 2, or the mean within-pair difference); -1 when there is none.
int differenceColumn(const ReportStudy& study);
// What one set's direction is worked out from, per position (analysed gene):
// its statistic and its difference (NaN where none; null when the design has
// no difference column).
struct SetDirectionGenes {
  const double* statistic = nullptr;
  const double* difference = nullptr;
  bool hasSign = false;
};

// Fills `d` from the set's distinct members and its distinct leading members
// (positions, smallest p first).
void describeSetDirection(const SetDirectionGenes& genes, const std::vector<int>& members,
                          const std::vector<int>& leading, SetDirection& d);
// One entry per row of study.table.
void computeSetDirections(const ReportStudy& study, std::vector<SetDirection>& perRow);
