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

// The design the covariates make with the class: every term must vary, no
// term may be a combination of the class and the terms before it, and the
// fit must leave residual degrees of freedom. Empty when all is well, else
// what is wrong, naming the terms by number (1-based).
std::string covariateDesignFault(const ExpressionData& data, int survivalAnalysis);
