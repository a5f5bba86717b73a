// `gsengine report FOLDER`: from a finished working folder to results.tsv,
// genes.tsv, report.html and run.json in the same folder.
#pragma once

#include <ostream>
#include <string>

#include "core/outcome.h"
#include "study/report/report_options.h"

// The outcome: finished when the four files are written; refusedInput when
// the folder is refused (its run has not finished, its results are older
// than its inputs or do not agree with them); a read or write failure when
// a file cannot be read or written. The warnings and the closing note are
// said on `notes` (the note left out when options.quiet); the warnings and
// the lines that ended a report not written, without "error: ", come back
// as values.
StepOutcome writeReport(const std::string& folder, const ReportOptions& options, std::ostream& notes);

// The same for a run just made in memory (report_of_run.h), which the
// report takes as it is instead of reading the run's result files back;
// `run` is moved from.
struct RunOfStudy;
StepOutcome writeReportOfRun(const std::string& folder, const ReportOptions& options, RunOfStudy& run,
                             std::ostream& notes);
