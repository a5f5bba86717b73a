// The listings prepare writes beside the engine's files, so numbers in the
// engine's results can be read back as names:
//   genes.tsv    number, identifier
//   sets.tsv     number, name, source, description, members_in_file,
//                members_matched, unmatched (comma-joined)
//   samples.tsv  array, sample, table_column, class_number, class, pair,
//                time, event, left_out
#pragma once

#include <string>
#include <vector>

#include "study/prepare/design_mapping.h"
#include "study/prepare/expression_table.h"
#include "study/prepare/gene_set_file.h"
#include "study/prepare/gene_set_matching.h"

std::string geneListText(const ExpressionTable& table);
std::string setListText(const std::vector<GeneSetEntry>& sets, const std::vector<MatchedGeneSet>& matched,
                        const std::vector<std::size_t>& kept);
std::string sampleListText(const ExpressionTable& table, const DesignMapping& design);
