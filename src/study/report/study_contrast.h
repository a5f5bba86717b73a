// What the study compares, in words: which classes, columns and pairs the
// folder's prepare.json and samples.tsv name, which test gave each gene its
// statistic and which sign of it means up. Folders the engine was given by
// hand have neither file; the class numbers stand in for the names.
#pragma once

#include <string>
#include <vector>

#include "study/results/set_records.h"

struct ReportStudy;


void describeContrast(const ReportStudy& study, StudyContrast& contrast);
