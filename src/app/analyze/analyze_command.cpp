/*
 * Sets up the `analyze` subcommand and, once CLI11 has parsed the words, turns the values into one
 * call of analyzeStudy. The setup returns long before the parse, so options, the quiet flag and
 * the thread count live on the heap, shared with the callback. The callback settles the thread
 * count, then checks the inputs, then picks how progress is shown; a refusal at either check sets
 * exit status 2 and leaves the study folder untouched.
 */
#include "app/analyze/analyze_command.h"

#include <unistd.h>

#include <iostream>
#include <memory>
#include <utility>

#include "app/analyze/analyze_study.h"
#include "app/option_checks.h"
#include "app/thread_count.h"
#include "app/step_ending.h"
#include "app/prepare/prepare_command.h"

namespace {

// What analyze needs besides the gene sets: a study's table, sample sheet
// and design, or a gene table from another tool.
std::string missingInput(const PrepareOptions& o) {
  // With a gene table the three study files are not asked for, so this test comes first.
  if (!o.ranked.empty()) return "";
  // Without --ranked these two would have no effect, so they are refused rather than ignored.
  if (!o.pColumn.empty() || !o.statisticColumn.empty())
    return "--p-column and --statistic-column name columns of a --ranked gene table";
  for (const auto& [value, name] : {std::pair{&o.expression, "--expression"}, std::pair{&o.samples, "--samples"},
                                    std::pair{&o.design, "--design"}})
    if (value->empty()) return std::string(name) + " is required (or --ranked FILE, a gene table from another tool)";
  return "";
}

}  // namespace

void addAnalyzeCommand(CLI::App& app, const std::vector<std::string>& typedWords, int& exitStatus) {
  CLI::App* command = app.add_subcommand(
      "analyze", "prepare a study folder, run the engine on it and write the report (results.tsv, genes.tsv, report.html)");
  auto options = std::make_shared<AnalyzeOptions>();
  auto quiet = std::make_shared<bool>(false);
  auto threads = std::make_shared<int>(0);
  // This comes before the loop below, since get_option throws for a name not yet added.
  addPrepareOptions(*command, options->prepare);
  // A gene table from another tool takes the place of these three.
  for (const char* name : {"--expression", "--samples", "--design"}) command->get_option(name)->required(false);
  command
      ->add_option("--ranked", options->prepare.ranked,
                   "a gene table from another tool instead of --expression and --samples: DESeq2 results, limma "
                   "topTable or edgeR topTags (or any table with a p-value column), CSV or TSV, plain or gzip")
      ->group("Inputs");
  command->add_option("--p-column", options->prepare.pColumn, "--ranked: the column of p-values, when not pvalue, P.Value or PValue")
      ->group("Inputs");
  command
      ->add_option("--statistic-column", options->prepare.statisticColumn,
                   "--ranked: the signed statistic giving each set its direction (default: stat, t, log2FoldChange or logFC)")
      ->group("Inputs");
  command->add_option("--out", options->out, "the study folder to write")->required();
  command->add_flag("--quiet", *quiet, "no progress (warnings and errors only)");
  command
      ->add_option("--threads", *threads,
                   "threads for prepare, the engine and the report (default: all cores, or GSENGINE_THREADS)")
      ->transform(threadCountCheck());
  command->add_option("--top", options->topCount, "rows of the report's table of top gene sets")
      ->capture_default_str()
      ->transform(wholeNumberCheck(1, kLargestTopCount));
  // The shared pointers are captured by value, which keeps their targets alive; exitStatus and
  // typedWords are references and must outlive the parse.
  command->callback([&exitStatus, &typedWords, options, quiet, threads]() {
    if (!resolveThreadCount(*threads, options->threads, std::cerr)) {
      exitStatus = 2;
      return;
    }
    options->prepare.commandLine = typedWords;
    if (const std::string missing = missingInput(options->prepare); !missing.empty()) {
      std::cerr << "error: " << missing << '\n';
      exitStatus = 2;
      return;
    }
    // Standard error is asked, not standard output, because progress is written to std::cerr;
    // redirected to a file, it gets plain lines.
    const ProgressMode mode = *quiet ? ProgressMode::quiet : (isatty(STDERR_FILENO) ? ProgressMode::bar : ProgressMode::lines);
    if (mode == ProgressMode::bar) options->terminalFd = STDERR_FILENO;
    exitStatus = sayStepEnding(analyzeStudy(*options, mode, std::cerr), std::cerr);
  });
}
