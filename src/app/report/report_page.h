// report.html: one self-contained page (inline CSS and SVG, no script, no
// font or anything else from the network). Only the top sets get a panel,
// and all sets share a few SVG paths, so the page opens quickly with tens of
// thousands of sets.
#pragma once

#include <string>

#include "app/report/report_options.h"
#include "app/report/report_study.h"

std::string reportPageHtml(const ReportStudy& study, const ReportOptions& options);
