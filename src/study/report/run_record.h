// run.json: where the results came from, so that a run can be traced and
// repeated.
#pragma once

#include <string>
#include <vector>

#include "study/report/file_checksum.h"
#include "study/report/report_options.h"
#include "study/report/report_study.h"

struct RunRecordInputs {
  std::vector<FileChecksum> engineInputs;   // the three files the engine read
  std::vector<FileChecksum> engineResults;  // the files the engine wrote
  double reportSeconds = 0.0;
  int reportThreads = 1;
  std::string createdUtc;   // ISO 8601
  std::string prepareJson;  // prepare.json's text, when the folder has one
};

std::string runRecordJson(const ReportStudy& study, const ReportOptions& options,
                          const RunRecordInputs& record);
