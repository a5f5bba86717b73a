// The page's methods paragraph: what went into the run and how it can be
// repeated (version, command, inputs with their checksums, date, seed, the
// null and its B, the set-size filter, prepare's warnings).
#pragma once

#include <string>

#include "study/report/report_options.h"
#include "study/report/report_study.h"
#include "study/report/run_record.h"

std::string methodsSectionHtml(const ReportStudy& study, const ReportOptions& options, const RunRecordInputs& record);
