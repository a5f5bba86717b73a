/*
 * Turns the sheet columns a user names into numeric terms of a model. The rows behind a gene's
 * read come from the design mapping, which must be complete first; they are kept in two orders,
 * read order for the values written out and sheet order for finding levels. A column is judged
 * numeric or not from its cells, then adds one term of numbers or one indicator term per level
 * after the first. The terms share one flat list of values, and a column remembers where its own
 * begin.
 */
#include "study/prepare/covariate_columns.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <set>

#include "study/prepare/delimited_text.h"

namespace {

// A numeric covariate with this many distinct whole values or fewer looks
// like codes of groups.
constexpr std::size_t kMostCodes = 5;

// A lone dot counts as missing here, which isEmptyValue in the design mapping does not accept as
// such.
bool isMissing(const std::string& v) {
  return v.empty() || v == "NA" || v == "NaN" || v == "nan" || v == "null" || v == ".";
}

// strtod must use up the whole text, so "12 kg" is no number. errno is cleared first because
// strtod sets it on a range error but does not reset it; isfinite turns away "inf" and "nan".
bool numberOf(const std::string& text, double& value) {
  errno = 0;
  char* end = nullptr;
  value = std::strtod(text.c_str(), &end);
  return end != text.c_str() && *end == '\0' && errno == 0 && std::isfinite(value);
}

bool contains(const std::vector<std::string>& names, const std::string& name) {
  return std::find(names.begin(), names.end(), name) != names.end();
}

// The sheet rows of the values of a gene's read, and those rows ascending
// without repeats (the order the sheet gives its levels in).
void rowsOfRead(const DesignMapping& design, std::vector<std::size_t>& rows, std::vector<std::size_t>& inSheetOrder) {
  // With readSamples 0, 2 and sheetRowOf 5, 9, 1, rows becomes 5, 1 and inSheetOrder becomes 1, 5.
  rows.clear();
  for (int sample : design.readSamples) rows.push_back(design.sheetRowOf[static_cast<std::size_t>(sample)]);
  inSheetOrder = rows;
  std::sort(inSheetOrder.begin(), inSheetOrder.end());
  inSheetOrder.erase(std::unique(inSheetOrder.begin(), inSheetOrder.end()), inSheetOrder.end());
}

}  // namespace

bool mapCovariates(const SampleSheet& sheet, const DesignMapping& design, const std::vector<std::string>& covariates,
                   const std::vector<std::string>& factors, CovariateDesign& out, std::string& refusal,
                   OptionSpelling spelling) {
  out = CovariateDesign{};
  // Columns named as factors alone join after the covariates, so a column need not stand in both
  // lists; one that does enters once.
  std::vector<std::string> names = covariates;
  for (const std::string& f : factors)
    if (!contains(names, f)) names.push_back(f);
  if (names.empty()) return true;
  if (sheet.format == "CLS") {
    refusal = sheet.fileName + ": a CLS file gives classes only; " + optionName("covariates", spelling) +
              " needs a sample sheet";
    return false;
  }
  std::vector<std::size_t> rows, inSheetOrder;
  rowsOfRead(design, rows, inSheetOrder);
  for (std::size_t i = 0; i < names.size(); ++i) {
    const std::string& name = names[i];
    // The search covers the names before position i and returns its end when nothing matches. A
    // repeat can come from `covariates` alone, since the merge above skips names already present.
    if (std::find(names.begin(), names.begin() + static_cast<std::ptrdiff_t>(i), name) != names.begin() + static_cast<std::ptrdiff_t>(i)) {
      refusal = optionName("covariates", spelling) + " names " + shownValue(name) + " twice";
      return false;
    }
    const int c = sheetColumn(sheet, name);
    if (c < 0) {
      std::string columns;
      for (const std::string& n : sheet.columns) appendItem(columns, ", ", n);
      refusal = sheet.fileName + ": " + optionName("covariates", spelling) + " " + shownValue(name) +
                " names no column; the columns are " + columns;
      return false;
    }
    auto cell = [&](std::size_t row) -> const std::string& { return sheet.rows[row][static_cast<std::size_t>(c)]; };
    // One cell that is no number makes the whole column text. The loop still runs on, because a
    // missing cell further down refuses the column either way.
    bool numeric = true;
    std::set<double> distinct;
    for (std::size_t row : inSheetOrder) {
      if (isMissing(cell(row))) {
        refusal = sheet.fileName + ": line " + std::to_string(sheet.rowLines[row]) + ": covariate " + shownValue(name) +
                  " has no value; every array of the design needs a value of every covariate";
        return false;
      }
      double v = 0.0;
      if (numeric && numberOf(cell(row), v)) distinct.insert(v);
      else numeric = false;
    }
    CovariateColumn column;
    column.name = name;
    column.firstTerm = out.termNames.size();
    const bool asFactor = !numeric || contains(factors, name);
    if (!asFactor) {
      column.entry = CovariateEntry::number;
      // Values 1, 2, 3 bring the warning; 1.5, 2, 3 or six different whole numbers do not.
      const bool whole = std::all_of(distinct.begin(), distinct.end(), [](double v) { return v == std::floor(v); });
      if (whole && distinct.size() <= kMostCodes && distinct.size() > 1)
        out.warnings.push_back("covariate " + shownValue(name) + " holds only " + std::to_string(distinct.size()) +
                               " distinct whole numbers and enters as a number (a straight line in them); if they "
                               "are codes of groups (batch 1..5), name the column in " +
                               optionName("factors", spelling));
      out.termNames.push_back(name);
      out.termColumn.push_back(i);
      // Values follow the order of a gene's read, not the sheet. Every cell parsed in the first
      // pass, so the result is not tested again.
      for (std::size_t row : rows) {
        double v = 0.0;
        numberOf(cell(row), v);
        out.values.push_back(v);
      }
    } else {
      column.entry = numeric ? CovariateEntry::codedFactor : CovariateEntry::factor;
      // Levels are compared as text, so 1 and 1.0 are two levels.
      for (std::size_t row : inSheetOrder)
        if (!contains(column.levels, cell(row))) column.levels.push_back(cell(row));
      // The reference level has no indicator of its own.
      for (std::size_t level = 1; level < column.levels.size(); ++level) {
        out.termNames.push_back(name + "=" + column.levels[level]);
        out.termColumn.push_back(i);
        for (std::size_t row : rows) out.values.push_back(cell(row) == column.levels[level] ? 1.0 : 0.0);
      }
      // A single level has added no term above. Columns handled earlier are already in `out`, so
      // its content means nothing after false.
      if (column.levels.size() < 2) {
        refusal = "covariate " + shownValue(name) + " is " + shownValue(column.levels.empty() ? "" : column.levels[0]) +
                  " on every array of the design: a constant explains nothing; leave it out";
        return false;
      }
    }
    // 1 for a number; for a factor the levels less one, so b1, b2, b3 give 2.
    column.termCount = out.termNames.size() - column.firstTerm;
    out.columns.push_back(column);
  }
  return true;
}

std::string covariateEntryText(const CovariateColumn& column, OptionSpelling spelling) {
  if (column.entry == CovariateEntry::number) return "a number";
  const std::string coded = column.entry == CovariateEntry::codedFactor ? " (" + optionName("factors", spelling) + ")" : "";
  return "a factor" + coded + " of " +
         std::to_string(column.levels.size()) + " levels, reference " + column.levels.front();
}
