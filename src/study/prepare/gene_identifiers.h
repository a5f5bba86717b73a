// Gene identifiers: the forms in which they are matched, duplicates in a
// table, and the kinds and spreadsheet faults users meet most.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "study/option_names.h"
#include "study/prepare/expression_table.h"

struct IdentifierRules {
  bool stripVersion = false;  // ENSG00000141510.16 -> ENSG00000141510
  bool ignoreCase = false;    // matching only; identifiers keep their case
};

// The identifier as written into the engine's files: without its version
// suffix when asked.
std::string identifierOf(std::string_view id, const IdentifierRules& rules);
// The form two identifiers are compared in.
std::string matchKeyOf(std::string_view id, const IdentifierRules& rules);

enum class DuplicateRule { refuse, first, mean };

// Applies the rules to the table's identifiers, then finds identifiers that
// occur more than once: refuses them (naming how many and the first few) or
// keeps the first row or the mean of the rows per sample. `note` says what
// was merged.
bool resolveDuplicateGenes(ExpressionTable& table, const IdentifierRules& rules, DuplicateRule rule,
                           const std::string& fileName, std::string& refusal, std::string& note,
                           OptionSpelling spelling = OptionSpelling::commandLine);

// 1-Mar, 2-Sep, 1-Dec, 01-Mar: symbols a spreadsheet took for dates.
bool looksLikeSpreadsheetDate(std::string_view id);

// What a list of identifiers looks like ("gene symbols", "Entrez gene
// numbers", "Ensembl ids", ...), judged on up to 2000 of them, with an example.
std::string identifierKindOf(const std::vector<std::string>& ids);
