// `gsengine report FOLDER`: from a finished working folder to results.tsv,
// genes.tsv, report.html and run.json in the same folder.
#pragma once

#include <ostream>
#include <string>

#include "core/outcome.h"
#include "study/report/report_options.h"

// Returns the exit status: 0 when the four files are written; 2 when the
// folder is refused (its run has not finished, its results are older than its
// inputs or do not agree with them); 1 when a file cannot be read or written.
// Every refusal and failure is explained on `messages`.
int writeReport(const std::string& folder, const ReportOptions& options, std::ostream& messages);

// The same for a run just made in memory (report_of_run.h), which the
// report takes as it is instead of reading the run's result files back;
// `run` is moved from.
struct RunOfStudy;
int writeReportOfRun(const std::string& folder, const ReportOptions& options, RunOfStudy& run,
                     std::ostream& messages);

struct ReportOutcome {
  Outcome kind = Outcome::finished;
  std::string message;  // the lines that ended the report, without "error: "; empty when written
};

// The same for a caller that hands the outcome on (the packages): nothing
// is said, the kind and the refusal or failure come back as values.
ReportOutcome writeReportOutcome(const std::string& folder, const ReportOptions& options);
ReportOutcome writeReportOfRunOutcome(const std::string& folder, const ReportOptions& options, RunOfStudy& run);
