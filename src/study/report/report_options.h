// What the caller of the report can choose or tell it.
#pragma once

#include <string>
#include <utility>
#include <vector>

struct ReportOptions {
  int topCount = 50;      // rows of the page's table, each with its panel
  double alpha = 0;       // sets with qLS or qKS at or below it are listed; 0: the folder's setting
  int threads = 0;        // for the report's own work; 0: all cores
  std::vector<std::string> command;  // the command line that asked for the report
  bool quiet = false;     // no closing note; failures are still told
  // Times of the stages the caller ran before the report (prepare, engine).
  std::vector<std::pair<std::string, double>> stageSeconds;
};
