#include "app/command_line.h"

#include <iostream>
#include <string>
#include <vector>

#include <CLI/CLI.hpp>

#include "app/analyze/analyze_command.h"
#include "app/merge_command.h"
#include "app/option_spelling.h"
#include "app/prepare/prepare_command.h"
#include "app/report/report_command.h"
#include "core/outcome.h"
#include "engine/run_driver.h"

namespace {

// Usage errors of a subcommand end with the status of refused input.
constexpr int kUsageError = kExitRefusedInput;

}  // namespace

int runCommandLine(int argc, const char* const* argv) {
  // The words as typed, for the records a subcommand writes.
  const std::vector<std::string> typedWords(argv, argv + argc);
  CLI::App app{"gsengine: gene set analysis of expression studies", "gsengine"};
  int exitStatus = 0;
  addPrepareCommand(app, typedWords, exitStatus);
  addReportCommand(app, exitStatus);
  addAnalyzeCommand(app, typedWords, exitStatus);
  addMergeCommand(app, exitStatus);
  bool isSubcommand = false;
  if (argc >= 2)
    for (const CLI::App* command : app.get_subcommands([](CLI::App*) { return true; }))
      isSubcommand = isSubcommand || command->check_name(argv[1]);
  if (!isSubcommand) return runEngine(argc, argv, std::cout);
  // A misspelt option is named before any check of required ones.
  for (const CLI::App* command : app.get_subcommands([](CLI::App*) { return true; }))
    if (command->check_name(argv[1])) {
      const std::string problem = unknownOptionProblem(*command, std::vector<std::string>(argv + 2, argv + argc));
      if (!problem.empty()) {
        std::cerr << "error: " << problem << "; see gsengine " << argv[1] << " --help\n";
        return kUsageError;
      }
    }
  app.require_subcommand(1);
  // CLI11's own refusals carry the prefix of every other refusal.
  app.failure_message([](const CLI::App* failed, const CLI::Error& e) {
    return "error: " + CLI::FailureMessage::simple(failed, e);
  });
  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    // Words too many: most often the classes given apart (--classes 77 0).
    if (dynamic_cast<const CLI::ExtrasError*>(&e) != nullptr)
      for (const CLI::App* command : app.get_subcommands([](CLI::App*) { return true; }))
        if (command->check_name(argv[1]))
          if (const std::string problem = classesWordsProblem(*command, std::vector<std::string>(argv + 2, argv + argc));
              !problem.empty()) {
            std::cerr << "error: " << problem << "; see gsengine " << argv[1] << " --help\n";
            return kUsageError;
          }
    const int status = app.exit(e, std::cout, std::cerr);
    return status == 0 ? 0 : kUsageError;
  }
  return exitStatus;
}
