// What the study compares, in words: which classes, columns and pairs the
// folder's prepare.json and samples.tsv name, which test gave each gene its
// statistic and which sign of it means up. Folders the engine was given by
// hand have neither file; the class numbers stand in for the names.
#pragma once

#include <string>
#include <vector>

struct ReportStudy;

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

void describeContrast(const ReportStudy& study, StudyContrast& contrast);
