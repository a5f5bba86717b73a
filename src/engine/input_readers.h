// Readers of the three input files. Each fills its record or prints what is
// wrong and returns how the run must stop.
#pragma once

#include <ostream>
#include <string>
#include <vector>

#include "core/study_records.h"
#include "engine/checksum.h"
#include "engine/settings_file.h"
#include "core/outcome.h"

// With threadCount > 1 a second thread gets the matrix pages from the
// kernel while this one parses. Content that the layout discards but a file
// seldom holds by intent (rows after the last gene, values after a row's
// last value) is told in one line per kind appended to `warnings`. With
// `checksum` the checksum and size of the whole file, as the read took its
// bytes, are given too, so that a caller checking the file against a record
// need not open it again.
Outcome readExpressionData(const std::string& path, const RunSettings& settings,
                           ExpressionData& data, std::ostream& console, int threadCount = 1,
                           std::vector<std::string>* warnings = nullptr, TakenChecksum* checksum = nullptr);
// Likewise sets after the last declared set and members after a set's size.
Outcome readGeneSets(const std::string& path, int geneCount, GeneSetList& sets,
                     std::ostream& console, std::vector<std::string>* warnings = nullptr);
// The covariates file: the number of terms T, then T rows of one value per
// array in LR_data.txt's order (for pairs the first members, then the
// second members: twice the pairs). Fills data.covariates (pairs: the
// within-pair differences) and checks the design they make with the class.
Outcome readCovariates(const std::string& path, const RunSettings& settings, ExpressionData& data,
                       std::ostream& console);
