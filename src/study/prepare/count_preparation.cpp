/*
 * Turns a table of read counts into normalised log values for the genes that pass a count filter.
 * The design's samples are checked and copied into a dense gene-by-sample array, which is
 * filtered, compacted, normalised and finally written back into the table's own column layout.
 * Every per-sample array follows the order of the design's readSamples, not the table's columns.
 * The record of dropped genes and their reasons stays in CountedGenes, from which the text list is
 * made afterwards.
 */
#include "study/prepare/count_preparation.h"

#include <algorithm>
#include <cmath>
#include <new>

#include "study/prepare/delimited_text.h"
#include "study/prepare/engine_files.h"
#include "study/tsv_field.h"

namespace {

// NaN fails the first comparison, so a missing value is no count: 3.0 passes, 3.5 and -1 do not.
bool isCount(double v) { return v >= 0.0 && std::floor(v) == v; }

// The first cell of the design's samples that is no count, in table order
// (row by row, left to right); false when every one is a count.
bool firstNonCount(const ExpressionTable& table, const std::vector<int>& samples, const std::string& tableName,
                   OptionSpelling spelling, std::string& refusal) {
  // The design may list samples in any order; sorting a copy by table column makes the reported
  // cell the leftmost one in its row.
  std::vector<int> inColumnOrder = samples;
  std::sort(inColumnOrder.begin(), inColumnOrder.end(),
            [&](int a, int b) { return table.sampleColumns[static_cast<std::size_t>(a)] < table.sampleColumns[static_cast<std::size_t>(b)]; });
  for (std::size_t g = 0; g < table.geneCount(); ++g)
    for (const int j : inColumnOrder) {
      const double v = table.value(g, static_cast<std::size_t>(j));
      if (isCount(v)) continue;
      std::string shown;
      if (std::isnan(v)) {
        shown = "a missing value";
      } else {
        appendNumber(shown, v);
        shown += v < 0.0 ? ", a negative number," : ", a fraction,";
      }
      refusal = tableName + ": " + genePlace(table, g) + ", sample " +
                shownValue(table.sampleIds[static_cast<std::size_t>(j)]) + " (gene " + shownValue(table.geneIds[g]) +
                "): " + shown + " where " + optionName("counts", spelling) +
                " needs read counts (whole numbers at or above 0)";
      return true;
    }
  return false;
}

// The group of each of the design's values: the class, the member of a
// pair; none (empty) for a survival design, whose classes are outcomes.
std::vector<int> filterGroupsOf(const DesignMapping& design) {
  std::vector<int> groups;
  if (design.kind == DesignKind::survival) return groups;
  if (design.paired) {
    // All first members come before all second members: six samples give 1 1 1 2 2 2.
    const std::size_t pairs = design.readSamples.size() / 2;
    groups.assign(pairs, 1);
    groups.resize(2 * pairs, 2);
    return groups;
  }
  // Relies on the samples being listed class by class: sizes 3 and 2 give 1 1 1 2 2.
  for (std::size_t c = 0; c < design.classSizes.size(); ++c)
    groups.insert(groups.end(), static_cast<std::size_t>(design.classSizes[c]), static_cast<int>(c + 1));
  return groups;
}

// The first library of no count at all, or -1.
int emptyLibrary(const std::vector<double>& sizes) {
  // The negated comparison also catches a NaN sum.
  for (std::size_t j = 0; j < sizes.size(); ++j)
    if (!(sizes[j] > 0.0)) return static_cast<int>(j);
  return -1;
}

// The table becomes the kept genes' values (`values`, kept gene by kept
// gene over the design's samples) in its own sample layout; the table's
// identifiers stay in `counted`. False when the storage cannot be had.
bool narrowToKeptGenes(const std::vector<double>& values, const std::vector<int>& read, ExpressionTable& table,
                       CountedGenes& counted) {
  const std::size_t K = static_cast<std::size_t>(counted.kept), R = read.size(), S = table.sampleCount();
  ValueStorage narrowed;
  // Allocated before anything is moved, so a failure here leaves the table's identifiers in place.
  try {
    narrowed.assign(K * S, kMissingValue);
  } catch (const std::bad_alloc&) {
    return false;
  }
  // Columns the design does not read stay missing. With S = 4 and read = {3, 0}, kept gene 1 has
  // its values 2 and 3 put into cells 7 and 4.
  for (std::size_t k = 0; k < K; ++k)
    for (std::size_t r = 0; r < R; ++r) narrowed[k * S + static_cast<std::size_t>(read[r])] = values[k * R + r];
  counted.tableGeneIds = std::move(table.geneIds);
  counted.tableGeneLines = std::move(table.geneLines);
  table.geneIds.clear();
  table.geneLines.clear();
  // Kept numbers rise with g, so appending in this order matches the rows of `narrowed`.
  for (std::size_t g = 0; g < counted.keptNumber.size(); ++g)
    if (counted.keptNumber[g] > 0) {
      table.geneIds.push_back(counted.tableGeneIds[g]);
      table.geneLines.push_back(counted.tableGeneLines[g]);
    }
  table.values = std::move(narrowed);
  return true;
}

}  // namespace

// The cheap tests on the table's summary come first, the full scan last. Missing cells are passed
// over, but one fraction anywhere, or a maximum of 1000 or less, gives false.
bool looksLikeCounts(const ExpressionTable& table) {
  if (table.numericCells == 0 || table.minimum < 0.0 || !(table.maximum > 1000.0)) return false;
  for (std::size_t g = 0; g < table.geneCount(); ++g)
    for (std::size_t j = 0; j < table.sampleCount(); ++j) {
      const double v = table.value(g, j);
      if (!std::isnan(v) && std::floor(v) != v) return false;
    }
  return true;
}

// Returns 0 when done, 1 when storage runs out and 2 with the reason in `refusal`. The table's
// values are cleared midway, so after a later failure the table no longer holds its data.
int prepareCountTable(const DesignMapping& design, const std::string& tableName, int threads,
                      ExpressionTable& table, CountedGenes& counted, std::string& refusal, OptionSpelling spelling) {
  const std::vector<int>& read = design.readSamples;
  if (firstNonCount(table, read, tableName, spelling, refusal)) return 2;
  const std::size_t G = table.geneCount(), R = read.size();
  counted = CountedGenes{};
  counted.used = true;
  for (const int j : read) counted.samples.push_back(table.sampleIds[static_cast<std::size_t>(j)]);
  std::vector<double> counts;
  try {
    counts.resize(G * R);
  } catch (const std::bad_alloc&) {
    return 1;
  }
  for (std::size_t g = 0; g < G; ++g)
    for (std::size_t k = 0; k < R; ++k) counts[g * R + k] = table.value(g, static_cast<std::size_t>(read[k]));
  // The counts live on in `counts` alone: the table's own copy goes before
  // the kept genes' values are made.
  table.values.clear();
  table.callerMatrix = CallerMatrixView{};
  std::vector<double> libraries(R);
  columnSums(counts.data(), G, R, libraries.data(), threads);
  // Checked before the filter, because counts per million divide by the library size.
  if (const int empty = emptyLibrary(libraries); empty >= 0) {
    refusal = tableName + ": sample " + shownValue(counted.samples[static_cast<std::size_t>(empty)]) +
              " has no counts at all; leave it out of the samples (its library cannot be normalised)";
    return 2;
  }
  const std::vector<int> groups = filterGroupsOf(design);
  // A survival design has no groups, and the filter is then given a null pointer.
  counted.grouped = !groups.empty();
  counted.reasons.resize(G);
  counted.kept = filterCountedGenes(counts.data(), G, R, counted.grouped ? groups.data() : nullptr, libraries.data(),
                                    CountFilterRule{}, counted.reasons.data(), counted.thresholds, threads);
  if (counted.kept == 0) {
    refusal = tableName + ": no gene passes the count filter (15 counts in all and a CPM of at least " +
              std::to_string(counted.thresholds.cpmCutoff) + " in enough samples); are these read counts?";
    return 2;
  }
  // The kept genes move up in place; the libraries are summed over them.
  counted.keptNumber.assign(G, 0);
  // K never passes g, so a copy overwrites only rows already dealt with. If genes 0 and 2 of three
  // are kept, keptNumber becomes 1, 0, 2 and row 2 moves to row 1; 0 marks a dropped gene.
  std::size_t K = 0;
  for (std::size_t g = 0; g < G; ++g) {
    if (counted.reasons[g] != CountFilterReason::kept) continue;
    if (K != g) std::copy_n(counts.begin() + static_cast<std::ptrdiff_t>(g * R), R, counts.begin() + static_cast<std::ptrdiff_t>(K * R));
    counted.keptNumber[g] = static_cast<int>(++K);
  }
  counts.resize(K * R);
  counted.librarySizes.resize(R);
  columnSums(counts.data(), K, R, counted.librarySizes.data(), threads);
  // A sample can pass the first check and still fail here, when all its reads fell in dropped
  // genes.
  if (const int empty = emptyLibrary(counted.librarySizes); empty >= 0) {
    refusal = tableName + ": sample " + shownValue(counted.samples[static_cast<std::size_t>(empty)]) +
              " has no counts in any of the genes the count filter keeps; leave it out of the samples";
    return 2;
  }
  counted.normFactors.resize(R);
  // The factors need the raw counts, so they come before the step that replaces the counts with
  // log values in the same array.
  tmmNormFactors(counts.data(), K, R, counted.librarySizes.data(), counted.normFactors.data(), threads);
  logCountsPerMillion(counts.data(), K, R, counted.librarySizes.data(), counted.normFactors.data(), threads);
  return narrowToKeptGenes(counts, read, table, counted) ? 0 : 1;
}

std::string countFilterReasonText(CountFilterReason reason) {
  switch (reason) {
    case CountFilterReason::kept:
      return "";
    case CountFilterReason::lowTotalCount:
      return "low_total_count";
    case CountFilterReason::fewSamplesExpressed:
      return "few_samples_expressed";
    case CountFilterReason::both:
      return "low_total_count,few_samples_expressed";
  }
  return "";
}

// Needs a prepareCountTable call that returned 0, since the full identifier lists reach `counted`
// only in its last step. Rows follow the original table order; with nothing dropped, only the
// header line is returned.
std::string filteredGeneListText(const CountedGenes& counted) {
  std::string out = "identifier\ttable_line\treason\n";
  for (std::size_t g = 0; g < counted.reasons.size(); ++g)
    if (counted.reasons[g] != CountFilterReason::kept)
      out += tsvField(counted.tableGeneIds[g]) + '\t' + std::to_string(counted.tableGeneLines[g]) + '\t' +
             countFilterReasonText(counted.reasons[g]) + '\n';
  return out;
}
