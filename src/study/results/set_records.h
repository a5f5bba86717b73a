// What the report works out of a gathered study, as plain records: which
// way each set moves (set_direction.h) and what the study compares
// (study_contrast.h). Kept apart from the routines that fill them, which
// read the whole ReportStudy that holds these records.
#pragma once

#include <string>
#include <vector>

struct SetDirection {
  // "up", "down", "mixed"; survival "higher risk", "lower risk", "mixed";
  // several classes "highest in <class>"; "none" for a set without members.
  std::string direction = "none";
  double meanStatistic = 0.0;      // over the set's distinct analysed members
  int up = 0, down = 0;            // members with a statistic above / below 0
  double meanDifference = 0.0;     // NaN when the design has no difference column
  // Several classes: the members' class means, each gene centred on the mean
  // of its class means, averaged over the members; the highest class
  // (0-based, -1 when none) and the largest minus the smallest of them.
  int highestClass = -1;
  double classSpread = 0.0;  // NaN outside several classes
  // Leading members (positions) by the sign of their statistic, smallest p first.
  std::vector<int> leadingUp, leadingDown;
};

struct StudyContrast {
  // The page's settings line, e.g. "difference: 77 minus 0, column hours,
  // pairs by subject".
  std::string summary;
  // "77 minus 0"; empty when the design has no difference of two classes.
  std::string difference;
  // One sentence: the test behind a gene's statistic and what its sign means.
  std::string statisticMeaning;
  // The covariates beside the class and how each entered, e.g. "batch (a
  // factor of 4 levels, reference b1), age (a number)"; empty without them.
  std::string covariates;
  // Per array as the engine reads it: the sample, or the pair of a paired design.
  std::vector<std::string> arrayNames;
};
