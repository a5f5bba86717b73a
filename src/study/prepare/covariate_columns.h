// Covariates from the sample sheet: each named column enters every gene's
// model beside the class, a column of numbers as a number, a column of text
// (or one named by --factors) as a factor of indicators, the reference
// level being the first to appear in the sheet among the arrays used.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "study/prepare/design_mapping.h"
#include "study/prepare/sample_sheet.h"

enum class CovariateEntry { number, factor, codedFactor };

struct CovariateColumn {
  std::string name;
  CovariateEntry entry = CovariateEntry::number;
  std::vector<std::string> levels;  // factors: the reference first
  std::size_t firstTerm = 0, termCount = 0;
};

struct CovariateDesign {
  std::vector<CovariateColumn> columns;
  std::vector<std::string> termNames;    // "age", or "batch=b2" for a level's indicator
  std::vector<std::size_t> termColumn;   // per term, its column
  // Term after term, one value per value of a gene's read (the design's
  // readSamples: arrays, or for pairs the first members then the second).
  std::vector<double> values;
  std::vector<std::string> warnings;
};

// False with `refusal` naming the column (and the sheet line) at fault.
bool mapCovariates(const SampleSheet& sheet, const DesignMapping& design, const std::vector<std::string>& covariates,
                   const std::vector<std::string>& factors, CovariateDesign& out, std::string& refusal,
                   OptionSpelling spelling = OptionSpelling::commandLine);

// How a column entered, in words: "a number", "a factor of 3 levels,
// reference b1", "a factor (--factors) of 5 levels, reference 1".
std::string covariateEntryText(const CovariateColumn& column, OptionSpelling spelling = OptionSpelling::commandLine);
