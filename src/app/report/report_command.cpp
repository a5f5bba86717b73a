/*
 * Registers a command line subcommand with CLI11 and turns what was typed into a call of
 * writeReport. Parsing fills one shared block of values; the callback, which runs once the
 * arguments have been accepted, copies them into ReportOptions. It settles the thread count first
 * and gives up with status 2 when that fails, before writeReport is reached. The exit status
 * leaves through the caller's reference, which must therefore outlive the parse.
 */
#include "app/report/report_command.h"

#include <cstdlib>
#include <iostream>
#include <memory>
#include <string>

#include "app/option_checks.h"
#include "app/step_ending.h"
#include "study/report/report.h"
#include "study/results/number_text.h"
#include "core/parallel_loops.h"

namespace {

// A 0 in alpha or threads means the option was not given: alpha is then taken from the folder's
// settings when the page is built, threads from the callback below.
struct ReportCommandValues {
  std::string folder;
  int topCount = 50;
  double alpha = 0;
  int threads = 0;
};

}  // namespace

void addReportCommand(CLI::App& app, int& exitStatus) {
  // The options write into this block during parsing, after this function has returned. The
  // callback's copy of the pointer keeps it alive until then, so a local struct would not do.
  auto values = std::make_shared<ReportCommandValues>();
  CLI::App* report = app.add_subcommand(
      "report",
      "Reads a folder where `gsengine FOLDER` has finished and writes results.tsv (every gene "
      "set, with q-values and leading genes), genes.tsv (every gene), report.html (one "
      "self-contained page) and run.json (provenance) into it. Refuses a folder whose run did "
      "not finish or whose results are older than its inputs.");
  report->add_option("FOLDER", values->folder, "the engine's working folder")
      ->required()
      ->check(CLI::ExistingDirectory);
  report
      ->add_option("--top", values->topCount,
                   "gene sets in the page's table, each with its own panel")
      ->capture_default_str()
      ->transform(wholeNumberCheck(0, kLargestTopCount));
  report
      ->add_option("--alpha", values->alpha,
                   "the page lists every gene set with qLS or qKS at or below alpha, besides the top table "
                   "(default: the alpha of the folder's settings, 0.05 unless prepare was given another)")
      ->check(fractionCheck(false));
  report
      ->add_option("--threads", values->threads,
                   "threads for the report's own work (default: all cores, or GSENGINE_THREADS)")
      ->transform(threadCountCheck());
  report->callback([values, &exitStatus] {
    ReportOptions options;
    options.topCount = values->topCount;
    options.alpha = values->alpha;
    options.threads = values->threads;
    if (options.threads == 0) {
      std::string error;
      options.threads = chooseThreadCount(nullptr, std::getenv("GSENGINE_THREADS"), error);
      if (options.threads == 0) {
        std::cerr << "error: " << error << '\n';
        exitStatus = 2;
        return;
      }
    }
    // The command is rebuilt from the parsed values, not copied from argv. --top is written even
    // when it was left at its default, while --alpha and --threads appear when given, so a thread
    // count from the environment does not show as an option.
    options.command = {"gsengine", "report", values->folder, "--top",
                       std::to_string(values->topCount)};
    if (values->alpha > 0) {
      options.command.push_back("--alpha");
      options.command.push_back(exactNumberText(values->alpha));
    }
    if (values->threads > 0) {
      options.command.push_back("--threads");
      options.command.push_back(std::to_string(values->threads));
    }
    exitStatus = sayEachLineAnError(writeReport(values->folder, options, std::cerr), std::cerr);
  });
}
