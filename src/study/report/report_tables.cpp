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

std::string geneList(const std::vector<std::string>& names) {
  std::string out;
  for (std::size_t k = 0; k < names.size(); ++k) {
    if (k > 0) out += ',';
    out += tsvField(names[k]);
  }
  return out;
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

std::string directionFields(const SetTable& sets, std::size_t row) {
  std::string out = '\t' + sets.direction[row] + '\t' + readableNumberText(sets.meanStatistic[row]) + '\t' +
                    (sets.hasSign ? std::to_string(sets.up[row]) + '\t' + std::to_string(sets.down[row]) : "NA\tNA");
  if (!sets.meanDifferenceName.empty()) out += '\t' + readableNumberText(sets.meanDifference[row]);
  if (sets.hasClasses) out += '\t' + readableNumberText(sets.classSpread[row]);
  if (!sets.hasSign) return out + "\tNA\tNA";
  return out + '\t' + geneList(sets.leadingUp[row]) + '\t' + geneList(sets.leadingDown[row]);
}

}  // namespace

std::string resultsTableText(const SetTable& sets) {
  std::string out =
      "rank\tnumber\tname\tsource\tdescription\tsize\tstatLS\tpLS\tqLS\tstatKS\tpKS\tqKS\t"
      "leading_count\tleading_genes" + directionHeader(sets) + "\tpLS_exact\tpKS_exact";
  // The permutation null's run keeps the random-set p-values beside, with
  // q-values of their own.
  out += sets.hasRandomSets ? "\tpLS_random_sets\tqLS_random_sets\tpKS_random_sets\tqKS_random_sets\n" : "\n";
  const bool exact = sets.pAreExactTails;
  for (std::size_t row = 0; row < sets.rank.size(); ++row) {
    out += std::to_string(sets.rank[row]) + '\t' + std::to_string(sets.number[row]) + '\t' + tsvField(sets.name[row]) +
           '\t' + tsvField(sets.source[row]) + '\t' + tsvField(sets.description[row]) + '\t' +
           std::to_string(sets.size[row]) + '\t' + setTableNumberText(sets.statLS[row]) + '\t' +
           setPValueText(sets.pLS[row], exact) + '\t' + readableNumberText(sets.qLS[row]) + '\t' +
           setTableNumberText(sets.statKS[row]) + '\t' + setPValueText(sets.pKS[row], exact) + '\t' +
           readableNumberText(sets.qKS[row]) + '\t' + std::to_string(sets.leadingCount[row]) + '\t' +
           geneList(sets.leadingGenes[row]) + directionFields(sets, row) + '\t' +
           setPValueText(sets.pLSExact[row], true) + '\t' + setPValueText(sets.pKSExact[row], true);
    if (sets.hasRandomSets)
      out += '\t' + readableNumberText(sets.pLSRandomSets[row]) + '\t' + readableNumberText(sets.qLSRandomSets[row]) +
             '\t' + readableNumberText(sets.pKSRandomSets[row]) + '\t' + readableNumberText(sets.qKSRandomSets[row]);
    out += '\n';
  }
  return out;
}

namespace {

void appendTsvField(std::string& out, std::string_view text) {
  const std::size_t from = out.size();
  out += text;
  for (std::size_t k = from; k < out.size(); ++k)
    if (out[k] == '\t' || out[k] == '\r' || out[k] == '\n') out[k] = ' ';
}

void appendWholeNumber(std::string& out, int value) {
  char text[16];
  out.append(text, std::to_chars(text, text + sizeof text, value).ptr);
}

void appendGeneRow(const GeneTable& genes, std::size_t g, std::string& out) {
  // A gene the count filter left out has no number: the engine never saw it.
  if (genes.number[g] > 0) appendWholeNumber(out, genes.number[g]);
  out += '\t';
  appendTsvField(out, genes.identifier[g]);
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
    if (std::isnan(column[g]))
      out += "NA";
    else
      appendSignificantDigits(out, column[g], 10);
  }
  if (!genes.filtered.empty()) {
    out += '\t';
    appendTsvField(out, genes.filtered[g]);
  }
  out += '\n';
}

}  // namespace

std::string geneTableText(const GeneTable& genes, int threads) {
  std::string out = "number\tidentifier\tstatistic\tp\tq";
  for (const std::string& name : genes.meanNames) out += '\t' + tsvField(name);
  // A study of counts says why a gene has no p-value: the count filter.
  if (!genes.filtered.empty()) out += "\tfiltered";
  out += '\n';
  // Blocks of rows formatted side by side, joined in their order.
  constexpr std::size_t kRowsPerBlock = 1024;
  const std::size_t rows = genes.number.size();
  std::vector<std::string> blocks((rows + kRowsPerBlock - 1) / kRowsPerBlock);
  parallelUnits(static_cast<std::int64_t>(blocks.size()), threads, [&](std::int64_t b, int) {
    const std::size_t first = static_cast<std::size_t>(b) * kRowsPerBlock;
    std::string& block = blocks[static_cast<std::size_t>(b)];
    for (std::size_t g = first; g < std::min(rows, first + kRowsPerBlock); ++g) appendGeneRow(genes, g, block);
  });
  std::size_t length = out.size();
  for (const std::string& block : blocks) length += block.size();
  out.reserve(length);
  for (const std::string& block : blocks) out += block;
  return out;
}
