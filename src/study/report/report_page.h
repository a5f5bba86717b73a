// report.html: one self-contained page (inline CSS and SVG, no script, no
// font or anything else from the network). Only the top sets get a panel (sets past them with a q-value at or below
// alpha get a row),
// and all sets share a few SVG paths, so the page opens quickly with tens of
// thousands of sets.
#pragma once

#include <string>

#include "study/report/leading_values.h"
#include "study/report/report_options.h"
#include "study/report/report_study.h"
#include "study/report/run_record.h"

// `values`: the leading genes' values for the heat maps (leading_values.h);
// `record`: what went into the run, for the methods paragraph. The same
// page on any number of threads.
std::string reportPageHtml(const ReportStudy& study, const ReportOptions& options, const LeadingValues& values,
                           const RunRecordInputs& record, int threads);
