#include "app/analyze/analyze_study.h"

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <vector>

#include "app/prepare/output_folder.h"
#include "app/report/report.h"
#include "core/parallel_loops.h"
#include "engine/run_driver.h"

namespace {

double secondsSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Lines of `text` that are warnings or errors.
std::string warningsAndErrors(const std::string& text) {
  std::istringstream in(text);
  std::string out;
  for (std::string line; std::getline(in, line);)
    if (line.starts_with("warning: ") || line.starts_with("error: ")) out += line + '\n';
  return out;
}

std::string runStatusOf(const std::string& folder) {
  std::ifstream in(folder + "/Success.txt");
  std::string word;
  in >> word;
  return word;
}

}  // namespace

int analyzeStudy(const AnalyzeOptions& options, ProgressMode mode, std::ostream& messages) {
  const auto start = std::chrono::steady_clock::now();
  if (mode != ProgressMode::quiet) messages << "prepare: " << options.out << '\n';
  std::ostringstream prepareMessages;
  PrepareOptions prepare = options.prepare;
  prepare.threads = options.threads;
  const int prepared = prepareStudy(prepare, options.out, prepareMessages);
  messages << (mode == ProgressMode::quiet ? warningsAndErrors(prepareMessages.str()) : prepareMessages.str());
  if (prepared != 0) return prepared;
  const double prepareSeconds = secondsSince(start);

  // The engine, in this process, as `gsengine OUT [--threads N]` would run it.
  const auto engineStart = std::chrono::steady_clock::now();
  std::vector<std::string> words = {"gsengine", options.out};
  if (options.threads > 0) {
    words.push_back("--threads");
    words.push_back(std::to_string(options.threads));
  }
  for (const std::string& word : engineNullWords(options.prepare)) words.push_back(word);
  std::vector<const char*> argv;
  for (const std::string& w : words) argv.push_back(w.c_str());
  int engineStatus = 0;
  std::string engineConsole, engineMessages;
  // The engine's warnings about its input wait until the progress display ends.
  std::ostringstream engineWarnings;
  {
    EngineProgress progress(mode, messages);
    std::ostream console(&progress);
    engineStatus = runEngine(static_cast<int>(argv.size()), argv.data(), console, engineWarnings);
    console.flush();
    progress.finish();
    engineConsole = progress.console();
    engineMessages = progress.messages();
  }
  messages << engineWarnings.str();
  engineConsole += engineWarnings.str();
  const double engineSeconds = secondsSince(engineStart);
  std::string error;
  if (!writeFolderFile(options.out, "engine.log", engineConsole, error)) messages << "warning: " << error << '\n';
  if (engineStatus != 0 || runStatusOf(options.out) != "1") {
    messages << "error: the engine stopped (exit status " << engineStatus << "); its messages:\n" << engineMessages;
    return engineStatus != 0 ? engineStatus : 1;
  }

  // The report.
  if (mode == ProgressMode::lines) messages << "report: " << options.out << '\n';
  ReportOptions report;
  report.topCount = options.topCount;
  report.threads = options.threads;
  {
    // The count the engine chose when none was asked for: the same rule it applies.
    std::string unused;
    report.engineThreads = options.threads > 0
                               ? options.threads
                               : chooseThreadCount(nullptr, std::getenv("GSENGINE_THREADS"), unused);
  }
  report.command = options.prepare.commandLine;
  report.stageSeconds = {{"prepare", prepareSeconds}, {"engine", engineSeconds}};
  std::ostringstream reportMessages;
  const int reported = writeReport(options.out, report, reportMessages);
  messages << (mode == ProgressMode::quiet ? warningsAndErrors(reportMessages.str()) : reportMessages.str());
  if (reported != 0) return reported;
  if (mode != ProgressMode::quiet) {
    char seconds[32];
    std::snprintf(seconds, sizeof seconds, "%.1f", secondsSince(start));
    messages << "done in " << seconds << " s: " << options.out << "/report.html (results.tsv, genes.tsv beside it)\n";
  }
  return 0;
}
