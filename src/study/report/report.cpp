#include "study/report/report.h"

#include <algorithm>
#include <chrono>
#include <ctime>
#include <fstream>
#include <future>
#include <new>
#include <sstream>
#include <system_error>
#include <utility>

#include "study/report/file_checksum.h"
#include "study/report/leading_values.h"
#include "study/report/ranked_folder.h"
#include "study/report/released_matrix.h"
#include "study/report/report_of_run.h"
#include "study/report/report_page.h"
#include "study/report/report_study.h"
#include "study/report/report_tables.h"
#include "study/report/result_freshness.h"
#include "study/report/run_record.h"
#include "engine/atomic_file.h"
#include "engine/result_writers.h"
#include "core/outcome.h"
#include "core/parallel_loops.h"

namespace {

bool checksumsOf(const std::string& folder, const char* const* names, std::size_t count,
                 std::vector<FileChecksum>& out, std::string& error) {
  out.clear();
  for (std::size_t k = 0; k < count; ++k) {
    FileChecksum c;
    c.name = names[k];
    if (!computeFileChecksum(folder + "/" + names[k], c, error)) return false;
    out.push_back(c);
  }
  return true;
}

// `work` done on a thread of its own when `beside` (and the system gives
// one), else when its result is asked for.
template <typename Work>
std::future<bool> doneBeside(bool beside, Work work) {
  if (beside) {
    try {
      return std::async(std::launch::async, work);
    } catch (const std::system_error&) {
    }
  }
  return std::async(std::launch::deferred, work);
}

std::string utcNow() {
  const std::time_t now = std::time(nullptr);
  std::tm parts{};
  gmtime_r(&now, &parts);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &parts);
  return text;
}

// The run's records come from the folder (gatherReportStudy) or from the
// run just made (fillReportStudyOfRun); from here on the report is one.
// `run` is null for the folder's.
Outcome writeReportFiles(const std::string& folder, const ReportOptions& options, RunOfStudy* run,
                         std::ostream& messages) {
  const auto started = std::chrono::steady_clock::now();
  const int threads = options.threads > 0 ? options.threads : hardwareThreadCount();
  RunRecordInputs record;
  record.reportThreads = threads;
  record.createdUtc = utcNow();
  ReportStudy study;
  if (run != nullptr) {
    fillReportStudyOfRun(*run, folder, study);
  } else if (const int status = gatherReportStudy(folder, threads, study, messages); status != 0) {
    return status == exitStatusOf(Outcome::refusedInput) ? Outcome::refusedInput : Outcome::readFailure;
  }
  describeSetResults(study, threads);
  // The inputs as the run recorded them before it read them.
  for (const RunFileChecksum& c : study.run.inputs) record.engineInputs.push_back({c.name, c.bytes, c.sha256});
  std::string checksumError;
  if (!checksumsOf(folder, kEngineResultNames, std::size(kEngineResultNames), record.engineResults,
                   checksumError)) {
    messages << checksumError << '\n';
    return Outcome::readFailure;
  }
  if (std::string changed; !checkFilesAgainstTheRunRecord(folder, study.run, study.filesNow, record.engineInputs,
                                                           record.engineResults, changed)) {
    messages << changed << '\n';
    return Outcome::refusedInput;
  }
  std::ifstream prepare(folder + "/prepare.json", std::ios::binary);
  if (prepare) {
    std::ostringstream text;
    text << prepare.rdbuf();
    record.prepareJson = text.str();
  }
  LeadingValues leadingValues;
  if (!readLeadingValues(study, static_cast<std::size_t>(std::max(options.topCount, 0)), threads, leadingValues,
                         messages))
    return Outcome::readFailure;
  const ReleasedMatrix matrix(std::move(study.data), threads);
  // The page is made and written under its temporary name beside, while
  // results.tsv and genes.tsv are made and written; the files replace the
  // old ones in their order, none after a failed one.
  AtomicFileWriter pageFile;
  std::string pageError;
  std::future<bool> pageWritten = doneBeside(threads > 1, [&] {
    const std::string page = reportPageHtml(study, options, leadingValues, record, threads);
    return pageFile.open(folder, "report.html", pageError) && pageFile.write(page, pageError);
  });
  std::string error;
  if (!replaceFile(folder, "results.tsv", resultsTableText(study.tables.sets, threads), error) ||
      !replaceFile(folder, "genes.tsv", geneTableText(study.tables.genes, threads), error) ||
      !(pageWritten.get() ? pageFile.commit(error) : (error = pageError, false))) {
    messages << error << '\n';
    return Outcome::writeFailure;
  }
  record.reportSeconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  if (!replaceFile(folder, "run.json", runRecordJson(study, options, record), error)) {
    messages << error << '\n';
    return Outcome::writeFailure;
  }
  if (!options.quiet)
    messages << "report: wrote results.tsv, genes.tsv, report.html and run.json in " << folder
             << '\n';
  return Outcome::finished;
}

// The report's outcome and its lines, an out-of-memory included.
Outcome writeReportLines(const std::string& folder, const ReportOptions& options, RunOfStudy* run,
                         std::ostream& lines) {
  try {
    return writeReportFiles(folder, options, run, lines);
  } catch (const std::bad_alloc&) {
    lines << "report: out of memory while reading " << folder << '\n';
    return Outcome::outOfMemory;
  }
}

// The report's lines are gathered, whichever reader wrote them: the
// warnings, and the notes of a report written, are said on `notes` in their
// order; the lines that ended a report not written are the outcome's message.
StepOutcome reportStep(const std::string& folder, const ReportOptions& options, RunOfStudy* run,
                       std::ostream& notes) {
  std::ostringstream lines;
  StepOutcome step;
  step.kind = writeReportLines(folder, options, run, lines);
  const std::string warning = "warning: ", error = "error: ";
  std::istringstream each(lines.str());
  for (std::string line; std::getline(each, line);) {
    if (line.rfind(warning, 0) == 0) {
      step.warnings.push_back(line.substr(warning.size()));
      notes << line << '\n';
    } else if (step.kind == Outcome::finished) {
      notes << line << '\n';
    } else {
      if (line.rfind(error, 0) == 0) line.erase(0, error.size());
      step.message += (step.message.empty() ? "" : "\n") + line;
    }
  }
  return step;
}

}  // namespace

StepOutcome writeReport(const std::string& folder, const ReportOptions& options, std::ostream& notes) {
  return reportStep(folder, options, nullptr, notes);
}

StepOutcome writeReportOfRun(const std::string& folder, const ReportOptions& options, RunOfStudy& run,
                             std::ostream& notes) {
  return reportStep(folder, options, &run, notes);
}
