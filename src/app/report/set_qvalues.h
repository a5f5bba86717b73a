// The sets' q-values: Benjamini-Hochberg of the p-values each table column
// holds, in every null mode, so that a q-value never comes from a null other
// than that of the p beside it.
#pragma once

#include <string>

#include "engine/study_run.h"

struct ReportStudy;

// An exact tail below this is no normal double (it came out 0 or
// subnormal): the tables write it as the bound "<1e-307" and the q-values
// take the bound for it, which makes their q an upper bound.
constexpr double kSmallestWrittenTail = 1e-307;

// Which null made the rows' pLS and pKS, from what the folder's files say
// (GeneSetNull.txt, the exact tails in DEGs.txt, the settings).
GeneSetNullMode nullModeOfStudy(const ReportStudy& study);

// True when the rows' p column holds exact tails (an exact run).
bool pColumnHoldsExactTails(const ReportStudy& study);

// A p-value as BH takes it: an exact tail beyond a double as its bound.
double pForQValues(double p, bool exactTail);

// Fills study.qLS, study.qKS (per row, of the rows' pLS and pKS) and, when
// the permutation run kept the random-set p-values beside,
// study.qLSRandomSets and study.qKSRandomSets of those.
void computeSetQValues(ReportStudy& study);

// Text of a p-value in results.tsv: six significant digits, an exact tail
// beyond a double as "<1e-307".
std::string setPValueText(double p, bool exactTail);
