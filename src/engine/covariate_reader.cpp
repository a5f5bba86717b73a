/*
 * Reads the covariate file into one flat matrix, term after term with one value per array, and
 * refuses a file whose shape, values or design do not fit the study. The design in data must be
 * filled first, because arrayCount and paired decide how many values each term's line holds.
 * Reading goes from the term count through the rows to a check of the finished matrix.
 */
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "engine/folder_contract.h"
#include "engine/free_form_reader.h"
#include "engine/input_readers.h"
#include "engine/output_format.h"
#include "engine/record_checks.h"

namespace {

// The largest covariate term count a file may declare: far above any design.
constexpr int kMostCovariateTerms = 10000;

Outcome covariateError(std::ostream& console, const std::string& text) {
  console << FreeFormLine().text(std::string("input error: ") + kCovariateFileName + ": " + text).str() << '\n';
  return Outcome::refusedInput;
}

// The outcome separates a failure of the system from a fault in the file's content.
Outcome readFailure(std::ostream& console, const FreeFormReader& reader) {
  console << ' ' << reader.error() << '\n';
  return reader.failedBySystem() ? Outcome::readFailure : Outcome::refusedInput;
}

}  // namespace

Outcome readCovariates(const std::string& path, const RunSettings& settings, ExpressionData& data,
                       std::ostream& console) {
  FreeFormReader reader;
  if (!reader.open(path, kCovariateFileName)) return readFailure(console, reader);
  reader.beginRead("the number of covariate terms");
  std::int32_t terms = 0;
  if (!reader.readInt(terms)) return readFailure(console, reader);
  reader.endRead();
  // Zero terms is accepted: the matrix stays empty and the row loop does not run, but the design
  // check still does.
  if (terms < 0 || terms > kMostCovariateTerms)
    return covariateError(console, "the number of covariate terms is " + std::to_string(terms) +
                                       "; give 0 to " + std::to_string(kMostCovariateTerms));
  const std::size_t A = static_cast<std::size_t>(data.arrayCount);
  const bool paired = data.paired == 1;
  const std::size_t perTerm = paired ? 2 * A : A;
  // Tested before the matrix is allocated, so a short file that declares many terms is refused
  // without taking the storage. Ten terms for 6 pairs need 10 * 12 = 120 values.
  if (static_cast<std::uint64_t>(terms) * perTerm > reader.valuesLeftAtMost())
    return covariateError(console, "the file is too short for " + std::to_string(terms) + " terms of " +
                                       std::to_string(perTerm) + " values");
  data.covariateCount = terms;
  data.covariates.assign(static_cast<std::size_t>(terms) * A, 0.0);
  std::vector<double> row(perTerm);
  for (int k = 0; k < terms; ++k) {
    reader.beginRead("covariate term " + std::to_string(k + 1));
    if (!reader.readDoublesAtMost(row.data(), static_cast<std::int64_t>(perTerm), kLargestReadValue, "covariate value"))
      return readFailure(console, reader);
    // Read on, a short line would take the next term's values.
    if (reader.line() != reader.readFirstLine())
      return covariateError(console, "line " + std::to_string(reader.readFirstLine()) + ": covariate term " +
                                         std::to_string(k + 1) + " holds " + std::to_string(reader.valuesOnReadFirstLine()) +
                                         " values where " + std::to_string(perTerm) +
                                         (paired ? " (the first members of the pairs, then the second)" : " (one per array)") +
                                         " are needed; write each term's values on its one line");
    reader.endRead();
    // The negated comparison also refuses a NaN, for which every ordered comparison is false.
    for (std::size_t j = 0; j < perTerm; ++j)
      if (!(std::fabs(row[j]) <= kLargestReadValue))
        return covariateError(console, "covariate term " + std::to_string(k + 1) + ": value " +
                                           std::to_string(j + 1) + " is beyond 1e100 in size");
    double* term = data.covariates.data() + static_cast<std::size_t>(k) * A;
    // A paired term is stored as first member minus second, as the log-ratios are, so it has A
    // values either way. With A = 3, term[0] is row[0] - row[3].
    for (std::size_t j = 0; j < A; ++j) term[j] = paired ? row[j] - row[A + j] : row[j];
  }
  // This check comes last because it needs all the terms; when it refuses, data already holds
  // them.
  if (const std::string fault = covariateDesignFault(data, settings.survivalAnalysis); !fault.empty())
    return covariateError(console, fault);
  return Outcome::finished;
}
