// The checks a study given in memory passes before a run uses it: the
// records must be what the readers of the three files would have made.
#pragma once

#include <ostream>
#include <string>

#include "core/outcome.h"
#include "core/study_records.h"

// Prints what is wrong on `console` ("input error: the study's records: ...")
// and returns how the run must stop; Outcome::noGeneSets for no gene sets.
Outcome checkStudyRecords(const StudyRecords& study, std::ostream& console);

// A study whose gene results are given (a gene table made by another
// tool): settings without the variance model or the survival tests, one
// finite statistic and one p-value in [0, 1] per gene, and its gene sets.
Outcome checkGivenGeneRecords(const StudyRecords& study, const GeneTestResults& given, std::ostream& console);

// The design the covariates make with the class: every term must vary, no
// term may be a combination of the terms before it, the class must not be
// one of the covariates, and the fit must leave residual degrees of freedom.
enum class CovariateFault { none, values, spannedTerm, spannedClass, noResidualDf };
struct CovariateDesignCheck {
  CovariateFault fault = CovariateFault::none;
  int term = -1;  // 0-based: the term the earlier ones span
};
CovariateDesignCheck checkCovariateDesign(const ExpressionData& data, int survivalAnalysis);
// Empty when all is well, else what is wrong, naming the terms by number (1-based).
std::string covariateDesignFault(const ExpressionData& data, int survivalAnalysis);
