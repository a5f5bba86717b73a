/*
 * Builds both tables as strings in memory and leaves writing them to the caller. Names go through
 * tsvField and computed statistics through exactNumberText, so a row splits on tabs and those
 * numbers read back unchanged. Gene numbers, set numbers and positions are 1-based in the study,
 * so each is lowered by one before it indexes a vector. The two member functions share one walk
 * over a row's stored range, and the set table uses it for its leading genes.
 */
#include "app/report/report_tables.h"

#include <charconv>
#include <cmath>
#include <cstdio>

#include "app/report/text_escaping.h"

std::string exactNumberText(double value) {
  if (std::isnan(value)) return "NA";
  // The shortest form of a double needs at most 24 characters, so 64 cannot run out and the error
  // code is not consulted. to_chars writes no terminator, hence the end taken from result.ptr.
  char buffer[64];
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
  return std::string(buffer, result.ptr);
}

namespace {

// Compares only with the last position kept, so stored entries 4, 4, 9 give 4, 9. count is in
// stored entries, repeats included, and the output can be shorter.
void distinctRange(const ReportStudy& study, std::size_t row, std::size_t count,
                   std::vector<int>& positions) {
  positions.clear();
  const int* first = study.orderedMembers.data() + study.memberOffsets[row];
  // A gene listed twice sits twice, side by side, in the ordered members.
  for (std::size_t k = 0; k < count; ++k)
    if (positions.empty() || positions.back() != first[k]) positions.push_back(first[k]);
}

}  // namespace

void leadingMembers(const ReportStudy& study, std::size_t row, std::vector<int>& positions) {
  distinctRange(study, row, static_cast<std::size_t>(study.ksCount[row]), positions);
}

void distinctMembers(const ReportStudy& study, std::size_t row, std::vector<int>& positions) {
  distinctRange(study, row, study.memberOffsets[row + 1] - study.memberOffsets[row], positions);
}

std::string resultsTableText(const ReportStudy& study) {
  std::string out =
      "rank\tnumber\tname\tsource\tdescription\tsize\tstatLS\tpLS\tqLS\tstatKS\tpKS\tqKS\t"
      "leading_count\tleading_genes";
  // The permutation null's run keeps the random-set p-values beside.
  const GeneSetNullRecord& null = study.geneSetNull;
  // Decides both the header's two extra columns and the two extra cells of each row, which have to
  // agree.
  const bool randomSets = study.permutationNull && null.randomSetNull != "none";
  out += randomSets ? "\tpLS_random_sets\tpKS_random_sets\n" : "\n";
  std::vector<int> leading;
  for (std::size_t r = 0; r < study.table.size(); ++r) {
    const GeneSetTableRow& row = study.table[r];
    // Rows stand in rank order, while sets and the random-set p-values go by set number. The
    // q-values go by row: rank 1 holding set 12 reads qLS[0] but sets[11].
    const SetDescription& set = study.sets[static_cast<std::size_t>(row.index - 1)];
    leadingMembers(study, r, leading);
    out += std::to_string(r + 1) + '\t' + std::to_string(row.index) + '\t' + tsvField(set.name) +
           '\t' + tsvField(set.source) + '\t' + tsvField(set.description) + '\t' +
           std::to_string(row.size) + '\t' + row.statLSText + '\t' + row.pLSText + '\t' +
           exactNumberText(study.qLS[r]) + '\t' + row.statKSText + '\t' + row.pKSText + '\t' +
           exactNumberText(study.qKS[r]) + '\t' + std::to_string(leading.size()) + '\t';
    for (std::size_t k = 0; k < leading.size(); ++k) {
      if (k > 0) out += ',';
      out += tsvField(geneLabel(study, leading[k]));
    }
    if (randomSets) {
      const std::size_t s = static_cast<std::size_t>(row.index - 1);
      out += '\t' + exactNumberText(null.randomSetPLS[s]) + '\t' + exactNumberText(null.randomSetPKS[s]);
    }
    out += '\n';
  }
  return out;
}

std::string geneTableText(const ReportStudy& study) {
  std::string out = "number\tidentifier\tstatistic\tp\tq";
  for (const std::string& name : study.meanColumnNames) out += '\t' + tsvField(name);
  out += '\n';
  const std::size_t columns = study.meanColumnNames.size();
  for (int g = 1; g <= study.genesInFile; ++g) {
    const std::size_t gi = static_cast<std::size_t>(g - 1);
    out += std::to_string(g) + '\t' + tsvField(study.geneIdentifiers[gi]);
    // Zero or less marks a gene that was not analysed, which gets NA cells. Gene 7 at position 3
    // reads statistic[2], but its means still come from file row 6, so they appear even for genes
    // left out of the analysis.
    const int position = study.positionOfGene[gi];
    if (position > 0) {
      const std::size_t k = static_cast<std::size_t>(position - 1);
      out += '\t' + exactNumberText(study.statistic[k]) + '\t' + exactNumberText(study.pValue[k]) +
             '\t' + exactNumberText(study.qValue[k]);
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
    out += '\n';
  }
  return out;
}
