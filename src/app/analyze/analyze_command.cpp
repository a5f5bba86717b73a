#include "app/analyze/analyze_command.h"

#include <unistd.h>

#include <iostream>
#include <memory>

#include "app/analyze/analyze_study.h"
#include "app/option_checks.h"
#include "app/thread_count.h"
#include "app/prepare/prepare_command.h"

void addAnalyzeCommand(CLI::App& app, const std::vector<std::string>& typedWords, int& exitStatus) {
  CLI::App* command = app.add_subcommand(
      "analyze", "prepare a study folder, run the engine on it and write the report (results.tsv, genes.tsv, report.html)");
  auto options = std::make_shared<AnalyzeOptions>();
  auto quiet = std::make_shared<bool>(false);
  auto threads = std::make_shared<int>(0);
  addPrepareOptions(*command, options->prepare);
  command->add_option("--out", options->out, "the study folder to write")->required();
  command->add_flag("--quiet", *quiet, "no progress (warnings and errors only)");
  command
      ->add_option("--threads", *threads,
                   "threads for prepare, the engine and the report (default: all cores, or GSENGINE_THREADS)")
      ->transform(threadCountCheck());
  command->add_option("--top", options->topCount, "rows of the report's table of top gene sets")
      ->capture_default_str()
      ->transform(wholeNumberCheck(1, kLargestTopCount));
  command->callback([&exitStatus, &typedWords, options, quiet, threads]() {
    if (!resolveThreadCount(*threads, options->threads, std::cerr)) {
      exitStatus = 2;
      return;
    }
    options->prepare.commandLine = typedWords;
    const ProgressMode mode = *quiet ? ProgressMode::quiet : (isatty(STDERR_FILENO) ? ProgressMode::bar : ProgressMode::lines);
    if (mode == ProgressMode::bar) options->terminalFd = STDERR_FILENO;
    exitStatus = analyzeStudy(*options, mode, std::cerr);
  });
}
