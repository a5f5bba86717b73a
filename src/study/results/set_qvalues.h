// The sets' q-values: Benjamini-Hochberg of the p-values each table column
// holds, in every null mode, so that a q-value never comes from a null other
// than that of the p beside it.
#pragma once

#include <string>

#include "study/results/number_text.h"
#include "engine/study_run.h"

struct ReportStudy;


// True when the rows' p column holds exact tails (an exact run).
bool pColumnHoldsExactTails(const ReportStudy& study);


// Fills study.qLS, study.qKS (per row, of the rows' pLS and pKS) and, when
// the permutation run kept the random-set p-values beside,
// study.qLSRandomSets and study.qKSRandomSets of those.
void computeSetQValues(ReportStudy& study);
