// The checks a study given in memory passes before a run uses it: the
// records must be what the readers of the three files would have made.
#pragma once

#include <ostream>

#include "core/outcome.h"
#include "core/study_records.h"

// Prints what is wrong on `console` ("input error: the study's records: ...")
// and returns how the run must stop; Outcome::noGeneSets for no gene sets.
Outcome checkStudyRecords(const StudyRecords& study, std::ostream& console);

// A study whose gene results are given (a gene table made by another
// tool): settings without the variance model or the survival tests, one
// finite statistic and one p-value in [0, 1] per gene, and its gene sets.
Outcome checkGivenGeneRecords(const StudyRecords& study, const GeneTestResults& given, std::ostream& console);
