// A run just made in memory, as the report takes it: `analyze` hands the
// results its run returned and the prepared study's names and members
// straight to the report, which then reads back none of the run's result
// files, nor LR_data.txt when the run kept its matrix.
#pragma once

#include <ostream>
#include <string>
#include <vector>

#include "study/report/report_options.h"
#include "study/report/report_study.h"
#include "study/results/result_sources.h"

struct RunOfStudy {
  StudyResults results;
  ResultSources sources;  // sources.results is set by the report
  RunSettings settings;   // as the settings file says them (before the run)
  // The design as the engine read it, taken before the run narrows the data.
  int paired = 0;
  std::vector<int> classSizes;
  int arrayCount = 0;
  // A study of read counts: each library's sample and TMM factor.
  std::vector<std::string> countSamples;
  std::vector<double> normFactors;
  // The records' data after a run that kept its matrix (StudyRequest::
  // keepMatrix): the heat maps' values, column g the g-th analysed gene.
  // Without a matrix the report reads LR_data.txt for them.
  ExpressionData data;
};

// What the report takes of the study's records before the run narrows
// them: the settings and the design as the engine reads them.
void describeRecordsBeforeTheRun(const StudyRecords& records, RunOfStudy& run);

// Fills `study` as gatherReportStudy fills it from the folder the run wrote;
// `run` is moved from.
void fillReportStudyOfRun(RunOfStudy& run, const std::string& folder, ReportStudy& study);
