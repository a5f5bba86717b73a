// `analyze --ranked` for the R and Python packages: a gene table made by
// another tool (its identifiers, p-values and statistics as the package
// took them from a data frame or a named vector), scored against the gene
// sets by the typed run with the table's results given; the results come
// back as the columns of results.tsv and genes.tsv. With a folder named,
// the folder and its report are also written as `gsengine analyze
// --ranked` writes them.
#pragma once

#include <string>
#include <vector>

#include "study/prepare/gene_set_file.h"
#include "study/prepare/ranked_table.h"
#include "bindings/common/in_memory_analysis.h"

// `table` and `geneSets` are moved from. request.prepare holds the size
// limits, alpha, the seed, the matching rules and the threads; its
// design stays empty. `result` is filled when the outcome is finished.
AnalysisOutcome analyzeRankedTable(const std::string& tableName, RankedTable& table,
                                   std::vector<GeneSetEntry>& geneSets, const AnalysisRequest& request,
                                   AnalysisTables& result);
