#include "study/report/report_tables.h"

#include <cmath>

#include "study/results/set_direction.h"
#include "study/results/set_members.h"
#include "study/results/set_qvalues.h"
#include "study/report/text_escaping.h"

namespace {

std::string geneList(const ReportStudy& study, const std::vector<int>& positions) {
  std::string out;
  for (std::size_t k = 0; k < positions.size(); ++k) {
    if (k > 0) out += ',';
    out += tsvField(geneLabel(study, positions[k]));
  }
  return out;
}

// Which way each set goes (set_direction.h): the header's columns and a row's.
std::string directionHeader(const ReportStudy& study) {
  const int column = differenceColumn(study);
  std::string out = "\tdirection\tmean_statistic\tup\tdown";
  if (column >= 0) out += "\tmean_" + tsvField(study.meanColumnNames[static_cast<std::size_t>(column)]);
  if (study.design == "multi-class") out += "\tclass_spread";
  return out + "\tleading_up\tleading_down";
}

std::string directionFields(const ReportStudy& study, std::size_t row) {
  const SetDirection& d = study.direction[row];
  const bool hasSign = statisticHasSign(study.design);
  std::string out = '\t' + d.direction + '\t' + readableNumberText(d.meanStatistic) + '\t' +
                    (hasSign ? std::to_string(d.up) + '\t' + std::to_string(d.down) : "NA\tNA");
  if (differenceColumn(study) >= 0) out += '\t' + readableNumberText(d.meanDifference);
  if (study.design == "multi-class") out += '\t' + readableNumberText(d.classSpread);
  if (!hasSign) return out + "\tNA\tNA";
  return out + '\t' + geneList(study, d.leadingUp) + '\t' + geneList(study, d.leadingDown);
}

}  // namespace

std::string resultsTableText(const ReportStudy& study) {
  std::string out =
      "rank\tnumber\tname\tsource\tdescription\tsize\tstatLS\tpLS\tqLS\tstatKS\tpKS\tqKS\t"
      "leading_count\tleading_genes" + directionHeader(study) + "\tpLS_exact\tpKS_exact";
  // The permutation null's run keeps the random-set p-values beside, with
  // q-values of their own.
  const GeneSetNullRecord& null = study.geneSetNull;
  const bool randomSets = !study.qLSRandomSets.empty();
  out += randomSets ? "\tpLS_random_sets\tqLS_random_sets\tpKS_random_sets\tqKS_random_sets\n" : "\n";
  const bool exact = pColumnHoldsExactTails(study);
  std::vector<int> leading;
  for (std::size_t rank = 0; rank < study.listOrder.size(); ++rank) {
    const std::size_t r = study.listOrder[rank];
    const GeneSetTableRow& row = study.table[r];
    const SetDescription& set = study.sets[static_cast<std::size_t>(row.index - 1)];
    leadingMembers(study, r, leading);
    out += std::to_string(rank + 1) + '\t' + std::to_string(row.index) + '\t' + tsvField(set.name) +
           '\t' + tsvField(set.source) + '\t' + tsvField(set.description) + '\t' +
           std::to_string(row.size) + '\t' + row.statLSText + '\t' + setPValueText(row.pLS, exact) + '\t' +
           readableNumberText(study.qLS[r]) + '\t' + row.statKSText + '\t' + setPValueText(row.pKS, exact) +
           '\t' + readableNumberText(study.qKS[r]) + '\t' + std::to_string(leading.size()) + '\t' +
           geneList(study, leading) + directionFields(study, r) + '\t' +
           setPValueText(study.pLSExact[r], true) + '\t' + setPValueText(study.pKSExact[r], true);
    if (randomSets) {
      const std::size_t s = static_cast<std::size_t>(row.index - 1);
      out += '\t' + readableNumberText(null.randomSetPLS[s]) + '\t' + readableNumberText(study.qLSRandomSets[r]) +
             '\t' + readableNumberText(null.randomSetPKS[s]) + '\t' + readableNumberText(study.qKSRandomSets[r]);
    }
    out += '\n';
  }
  return out;
}

std::string geneTableText(const ReportStudy& study) {
  std::string out = "number\tidentifier\tstatistic\tp\tq";
  for (const std::string& name : study.meanColumnNames) out += '\t' + tsvField(name);
  // A study of counts says why a gene has no p-value: the count filter.
  if (study.countStudy) out += "\tfiltered";
  out += '\n';
  const std::size_t columns = study.meanColumnNames.size();
  for (int g = 1; g <= study.genesInFile; ++g) {
    const std::size_t gi = static_cast<std::size_t>(g - 1);
    out += std::to_string(g) + '\t' + tsvField(study.geneIdentifiers[gi]);
    const int position = study.positionOfGene[gi];
    if (position > 0) {
      const std::size_t k = static_cast<std::size_t>(position - 1);
      out += '\t' + readableNumberText(study.statistic[k]) + '\t' + setPValueText(study.pValue[k], true) +
             '\t' + readableNumberText(study.qValue[k]);
    } else {
      out += "\tNA\tNA\tNA";
    }
    // Means are descriptive: ten significant digits, not every bit.
    for (std::size_t c = 0; c < columns; ++c) {
      const double mean = study.means[gi * columns + c];
      char text[32] = "NA";
      if (!std::isnan(mean)) std::snprintf(text, sizeof text, "%.10g", mean);
      out += '\t';
      out += text;
    }
    if (study.countStudy) out += '\t';
    out += '\n';
  }
  for (const FilteredGene& f : study.filteredGenes) {
    out += '\t' + tsvField(f.identifier) + "\tNA\tNA\tNA";
    for (std::size_t c = 0; c < columns; ++c) out += "\tNA";
    out += '\t' + tsvField(f.reason) + '\n';
  }
  return out;
}
