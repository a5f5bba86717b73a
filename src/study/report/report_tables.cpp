/*
 * Writes the gene set table and the gene table as tab-separated text. Each public function builds
 * its header line, then hands a row formatter to appendRowsInBlocks, which formats blocks of rows
 * on several threads and joins them in row order. Optional columns depend on conditions of the
 * whole table, tested once for the header and again for each row, so a column has to be added,
 * moved or dropped in both places.
 */
#include "study/report/report_tables.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <string_view>
#include <vector>

#include "core/parallel_loops.h"

#include "study/results/number_text.h"
#include "study/tsv_field.h"

namespace {

// The longest int, -2147483648, takes 11 characters, so the 16-byte buffer cannot run out;
// to_chars writes no terminating null, hence the append up to the returned pointer.
void appendWholeNumber(std::string& out, int value) {
  char text[16];
  out.append(text, std::to_chars(text, text + sizeof text, value).ptr);
}

void appendTab(std::string& out) { out += '\t'; }

// An empty list appends nothing: the field is then empty, but the tab the caller wrote keeps the
// columns in place.
void appendGeneList(std::string& out, const std::vector<std::string>& names) {
  for (std::size_t k = 0; k < names.size(); ++k) {
    if (k > 0) out += ',';
    appendTsvField(out, names[k]);
  }
}

// Which way each set goes (set_direction.h): the header's columns and a row's.
std::string directionHeader(const SetTable& sets) {
  std::string out = "\tdirection\tmean_statistic\tup\tdown";
  if (!sets.meanDifferenceName.empty()) {
    out += '\t';
    out += tsvField(sets.meanDifferenceName);
  }
  if (sets.hasClasses) out += "\tclass_spread";
  return out + "\tleading_up\tleading_down";
}

// Fields follow the order of directionHeader, and the two optional columns hang on the same tests
// as there.
void appendDirectionFields(const SetTable& sets, std::size_t row, std::string& out) {
  appendTab(out);
  out += sets.direction[row];
  appendTab(out);
  appendReadableNumber(out, sets.meanStatistic[row]);
  appendTab(out);
  if (sets.hasSign) {
    appendWholeNumber(out, sets.up[row]);
    appendTab(out);
    appendWholeNumber(out, sets.down[row]);
  } else {
    // Without a sign there are no up and down counts; NA fills both columns so that later fields
    // stay under their headings.
    out += "NA\tNA";
  }
  if (!sets.meanDifferenceName.empty()) {
    appendTab(out);
    appendReadableNumber(out, sets.meanDifference[row]);
  }
  if (sets.hasClasses) {
    appendTab(out);
    appendReadableNumber(out, sets.classSpread[row]);
  }
  // The leading lists are the last direction fields, so returning here skips nothing else; a field
  // added after them must also be written on this path.
  if (!sets.hasSign) {
    out += "\tNA\tNA";
    return;
  }
  appendTab(out);
  appendGeneList(out, sets.leadingUp[row]);
  appendTab(out);
  appendGeneList(out, sets.leadingDown[row]);
}

// One statistic's three fields (the statistic, its p-value, its q-value), each after a tab.
void appendStatisticFields(std::string& out, double statistic, double p, double q, bool exact) {
  appendTab(out);
  out += setTableNumberText(statistic);
  appendTab(out);
  appendSetPValue(out, p, exact);
  appendTab(out);
  appendReadableNumber(out, q);
}

void appendSetRow(const SetTable& sets, std::size_t row, std::string& out) {
  const bool exact = sets.pAreExactTails;
  appendWholeNumber(out, sets.rank[row]);
  appendTab(out);
  appendWholeNumber(out, sets.number[row]);
  for (const std::string* text : {&sets.name[row], &sets.source[row], &sets.description[row]}) {
    appendTab(out);
    appendTsvField(out, *text);
  }
  appendTab(out);
  appendWholeNumber(out, sets.size[row]);
  appendStatisticFields(out, sets.statLS[row], sets.pLS[row], sets.qLS[row], exact);
  appendStatisticFields(out, sets.statKS[row], sets.pKS[row], sets.qKS[row], exact);
  appendTab(out);
  appendWholeNumber(out, sets.leadingCount[row]);
  appendTab(out);
  appendGeneList(out, sets.leadingGenes[row]);
  appendDirectionFields(sets, row, out);
  appendTab(out);
  // These two columns hold exact tails whatever pAreExactTails says of pLS and pKS, so the flag is
  // fixed.
  appendSetPValue(out, sets.pLSExact[row], true);
  appendTab(out);
  appendSetPValue(out, sets.pKSExact[row], true);
  if (sets.hasRandomSets)
    for (const std::vector<double>* column :
         {&sets.pLSRandomSets, &sets.qLSRandomSets, &sets.pKSRandomSets, &sets.qKSRandomSets}) {
      appendTab(out);
      appendReadableNumber(out, (*column)[row]);
    }
  out += '\n';
}

// Blocks of rows formatted side by side, appended to `out` in their order.
template <typename AppendRow>
void appendRowsInBlocks(std::size_t rows, std::size_t rowsPerBlock, int threads, std::string& out, AppendRow appendRow) {
  // Rounds up: 130 rows in blocks of 64 give (130 + 63) / 64 = 3 blocks, of 64, 64 and 2 rows. No
  // rows give no blocks, and only the header remains.
  std::vector<std::string> blocks((rows + rowsPerBlock - 1) / rowsPerBlock);
  // Each unit writes only to its own string and the vector keeps its size meanwhile, so no lock is
  // needed.
  parallelUnits(static_cast<std::int64_t>(blocks.size()), threads, [&](std::int64_t b, int) {
    const std::size_t first = static_cast<std::size_t>(b) * rowsPerBlock;
    std::string& block = blocks[static_cast<std::size_t>(b)];
    for (std::size_t row = first; row < std::min(rows, first + rowsPerBlock); ++row) appendRow(row, block);
  });
  std::size_t length = out.size();
  for (const std::string& block : blocks) length += block.size();
  out.reserve(length);
  // Joining by block index, not by finishing order, keeps the text the same on any number of
  // threads.
  for (const std::string& block : blocks) out += block;
}

}  // namespace

std::string resultsTableText(const SetTable& sets, int threads) {
  std::string out =
      "rank\tnumber\tname\tsource\tdescription\tsize\tstatLS\tpLS\tqLS\tstatKS\tpKS\tqKS\t"
      "leading_count\tleading_genes" + directionHeader(sets) + "\tpLS_exact\tpKS_exact";
  // The permutation null's run keeps the random-set p-values beside, with
  // q-values of their own.
  out += sets.hasRandomSets ? "\tpLS_random_sets\tqLS_random_sets\tpKS_random_sets\tqKS_random_sets\n" : "\n";
  // The rank column sets the row count, so every other per-row column used must be at least as
  // long. The block size affects only how work is shared.
  appendRowsInBlocks(sets.rank.size(), 64, threads, out,
                     [&sets](std::size_t row, std::string& block) { appendSetRow(sets, row, block); });
  return out;
}

namespace {

void appendGeneRow(const GeneTable& genes, std::size_t g, std::string& out) {
  // A gene the count filter left out has no number: the engine never saw it.
  if (genes.number[g] > 0) appendWholeNumber(out, genes.number[g]);
  out += '\t';
  appendTsvField(out, genes.identifier[g]);
  // A NaN p-value marks a gene without a test result; its statistic and q-value are then not
  // looked at.
  if (std::isnan(genes.p[g])) {
    out += "\tNA\tNA\tNA";
  } else {
    out += '\t';
    appendReadableNumber(out, genes.statistic[g]);
    out += '\t';
    appendSetPValue(out, genes.p[g], true);
    out += '\t';
    appendReadableNumber(out, genes.q[g]);
  }
  // Means are descriptive: ten significant digits, not every bit.
  for (const std::vector<double>& column : genes.means) {
    out += '\t';
    // Tested per column and apart from p, so a gene without a p-value can still show its means.
    if (std::isnan(column[g]))
      out += "NA";
    else
      appendSignificantDigits(out, column[g], 10);
  }
  // Asks about the table, not this gene, so that each row has the column once the header does.
  if (!genes.filtered.empty()) {
    out += '\t';
    appendTsvField(out, genes.filtered[g]);
  }
  out += '\n';
}

}  // namespace

std::string geneTableText(const GeneTable& genes, int threads) {
  std::string out = "number\tidentifier\tstatistic\tp\tq";
  // Rows loop over means, not meanNames: the two must agree in length and order.
  for (const std::string& name : genes.meanNames) out += '\t' + tsvField(name);
  // A study of counts says why a gene has no p-value: the count filter.
  if (!genes.filtered.empty()) out += "\tfiltered";
  out += '\n';
  appendRowsInBlocks(genes.number.size(), 1024, threads, out,
                     [&genes](std::size_t g, std::string& block) { appendGeneRow(genes, g, block); });
  return out;
}
