// Which null made a study's gene set p-values, said for a biologist, and
// every text of the page that depends on it: the settings block's sentence,
// the glossary's entries for p and q, the captions' notes. All are keyed on
// the study's one nullMode field: the random-set nulls are competitive (do
// the set's genes stand out from the other genes?), the permutation null
// self-contained (do they respond at all?).
#pragma once

#include <string>

#include "engine/gene_set_null_file.h"
#include "engine/study_run.h"

struct ReportStudy;

// The settings block's sentence. `permutation` is read only in permutation
// mode; `linearApproximation` tells a run that computed no p-values.
std::string geneSetNullSentence(GeneSetNullMode mode, int linearApproximation, const GeneSetNullRecord& permutation);

// The null in a few words, for captions: "100000 random gene sets per set", ...
std::string nullInFewWords(const ReportStudy& study);
// The glossary's text of pLS or pKS (`statistic` "LS" or "KS").
std::string setPValueMeaning(const ReportStudy& study, const std::string& statistic);
// The glossary's text of qLS, qKS.
std::string setQValueMeaning(const ReportStudy& study);
// The glossary's text of the order of the rows.
std::string setOrderMeaning(const ReportStudy& study);
// What the page shows in place of a p-value the null cannot resolve: "< 1e-5"
// for a p of 0 from random sets, at most 1e-5 for the approximate tables'
// smallest level, "< 1e-307" for an exact tail beyond a double; empty in
// permutation mode, whose p-values are never below 1/(B+1).
std::string unresolvedPText(const ReportStudy& study);
// "<", or the at-most sign where the unresolved p is the approximate
// tables' smallest level.
std::string unresolvedRelation(const ReportStudy& study);
// True when the row's p is shown as unresolvedPText.
bool pIsUnresolved(const ReportStudy& study, double p);
// The p-value taken in place of an unresolved one for the bound on its q.
double unresolvedPBound(const ReportStudy& study);
// The scatter's caption note on its axis and band.
std::string scatterNullNote(const ReportStudy& study, bool anyUnresolved);
// The last note of the page, on q-values.
std::string qValueFootnote(const ReportStudy& study);
// How many relabellings, in words: the number, or "more than 10^18".
std::string relabellingCountWords(const GeneSetNullRecord& record);
