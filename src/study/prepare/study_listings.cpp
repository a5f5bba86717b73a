/*
 * Turns a prepared study into tab-separated text, returned as strings and not written to disk
 * here. Genes and kept sets are numbered from 1 by position, so the caller must pass them in the
 * order that the engine's numbers follow.
 */
#include "study/prepare/study_listings.h"

#include "study/prepare/delimited_text.h"
#include "study/tsv_field.h"

std::string geneListText(const ExpressionTable& table) {
  std::string out = "number\tidentifier\n";
  for (std::size_t g = 0; g < table.geneCount(); ++g)
    out += std::to_string(g + 1) + '\t' + tsvField(table.geneIds[g]) + '\n';
  return out;
}

std::string setListText(const std::vector<GeneSetEntry>& sets, const std::vector<MatchedGeneSet>& matched,
                        const std::vector<std::size_t>& kept) {
  std::string out = "number\tname\tsource\tdescription\tmembers_in_file\tmembers_matched\tunmatched\n";
  for (std::size_t k = 0; k < kept.size(); ++k) {
    // Two lookups: kept holds positions in `matched`, whose entry is a position in `sets`. With
    // kept = {4, 7}, set number 2 is matched[7].
    const MatchedGeneSet& m = matched[kept[k]];
    const GeneSetEntry& s = sets[m.entry];
    out += std::to_string(k + 1) + '\t' + tsvField(s.name) + '\t' + tsvField(s.source) + '\t' + tsvField(s.description) +
           '\t' + std::to_string(s.members.size()) + '\t' + std::to_string(m.genes.size()) + '\t';
    for (std::size_t i = 0; i < m.unmatched.size(); ++i) {
      if (i) out += ',';
      out += tsvField(m.unmatched[i]);
    }
    out += '\n';
  }
  return out;
}

std::string sampleListText(const ExpressionTable& table, const DesignMapping& design) {
  std::string out = "array\tsample\ttable_column\tclass_number\tclass\tpair\ttime\tevent\tleft_out\n";
  for (const SamplePlacement& p : design.placements) {
    // A placement points at a sample of the table, and sampleColumns gives its zero-based column,
    // printed from 1.
    const int column = table.sampleColumns[static_cast<std::size_t>(p.tableSample)] + 1;
    // An array or class number of 0 or less is left blank; event 0 is a real value, so only
    // negatives are blank.
    out += (p.array > 0 ? std::to_string(p.array) : std::string()) + '\t' + tsvField(p.sample) + '\t' +
           std::to_string(column) + '\t' + (p.classNumber > 0 ? std::to_string(p.classNumber) : std::string()) + '\t' +
           tsvField(p.className) + '\t' + tsvField(p.pair) + '\t' + tsvField(p.time) + '\t' +
           (p.event >= 0 ? std::to_string(p.event) : std::string()) + '\t' + p.leftOut + '\n';
  }
  return out;
}
