// A table of RNA-seq read counts (--counts) made ready for the gene tests:
// counts checked, barely counted genes left out, libraries normalised by
// TMM, and the kept genes' values replaced by their log2-CPM. The table is
// narrowed to the kept genes, which the engine then numbers 1..K; the
// identifiers of every gene of the table stay here for the gene set
// matching and the listing of the genes left out.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "study/prepare/design_mapping.h"
#include "study/prepare/expression_table.h"
#include "genetests/read_counts.h"

struct CountedGenes {
  bool used = false;
  // Every gene of the table, in table order.
  std::vector<std::string> tableGeneIds;
  std::vector<std::int64_t> tableGeneLines;
  std::vector<CountFilterReason> reasons;
  std::vector<int> keptNumber;  // 1-based among the kept genes, 0 when left out
  std::int64_t kept = 0;
  CountFilterThresholds thresholds;
  bool grouped = false;  // the filter took the design's groups
  // Per sample of the design, in the order of its values (the arrays class
  // by class; paired: first members, then second).
  std::vector<std::string> samples;
  std::vector<double> librarySizes;  // over the kept genes
  std::vector<double> normFactors;
};

// Every value a whole number at or above 0, the largest above 1000: a
// table of counts read without --counts.
bool looksLikeCounts(const ExpressionTable& table);

// Checks the counts of the design's samples and turns `table` into the kept
// genes' log2-CPM (the samples outside the design become missing). Returns
// 0, 2 with `refusal` naming the first cell that is no count (or a library
// without counts, or no gene kept), or 1 when storage cannot be had.
int prepareCountTable(const DesignMapping& design, const std::string& tableName, int threads,
                      ExpressionTable& table, CountedGenes& counted, std::string& refusal,
                      OptionSpelling spelling = OptionSpelling::commandLine);

// "low_total_count", "few_samples_expressed" or both, comma-separated.
std::string countFilterReasonText(CountFilterReason reason);

// filtered_genes.tsv: identifier, table line and reason of every gene left out.
std::string filteredGeneListText(const CountedGenes& counted);
