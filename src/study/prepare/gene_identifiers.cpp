/*
 * Brings gene identifiers to a comparable form, refuses or merges table rows that share one, and
 * names the kind of identifier a list mostly holds. The duplicate step rewrites the table's
 * identifiers first, groups the rows by match key, and then either words a refusal or closes the
 * gaps in place. Identifiers, line numbers and values are moved together there, so entry g of each
 * keeps describing the same gene.
 */
#include "study/prepare/gene_identifiers.h"

#include <cctype>
#include <cmath>
#include <map>
#include <unordered_map>

#include "study/prepare/delimited_text.h"

std::string identifierOf(std::string_view id, const IdentifierRules& rules) {
  if (rules.stripVersion) {
    const std::size_t dot = id.rfind('.');
    // Only a last dot with text on both sides can begin a version, so ".5" and "ABC." stay whole,
    // and "AC01.x" does too because its suffix is not all digits.
    if (dot != std::string_view::npos && dot > 0 && dot + 1 < id.size()) {
      bool digits = true;
      for (std::size_t i = dot + 1; i < id.size(); ++i) digits = digits && std::isdigit(static_cast<unsigned char>(id[i]));
      if (digits) id = id.substr(0, dot);
    }
  }
  return std::string(id);
}

std::string matchKeyOf(std::string_view id, const IdentifierRules& rules) {
  std::string key = identifierOf(id, rules);
  // The case is folded in the key alone, byte by byte; the caller's identifier is untouched, so
  // tables and messages show it as it was written.
  if (rules.ignoreCase)
    for (char& c : key) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return key;
}

bool resolveDuplicateGenes(ExpressionTable& table, const IdentifierRules& rules, DuplicateRule rule,
                           const std::string& fileName, std::string& refusal, std::string& note, OptionSpelling spelling) {
  // This happens before any check, so the table holds the shortened identifiers even when the call
  // goes on to refuse.
  for (std::string& id : table.geneIds) id = identifierOf(id, rules);
  const std::size_t genes = table.geneCount();
  const std::size_t samples = table.sampleCount();
  // First row of each identifier; the rows of every repeated one, in order.
  std::unordered_map<std::string, std::size_t> firstRow;
  firstRow.reserve(genes);
  // Keyed by the first row and kept sorted, so the refusal names identifiers in table order.
  std::map<std::size_t, std::vector<std::size_t>> repeats;
  for (std::size_t g = 0; g < genes; ++g) {
    auto [it, added] = firstRow.emplace(matchKeyOf(table.geneIds[g], rules), g);
    if (!added) {
      auto& rows = repeats[it->second];
      // The first row joins its list only when a second one turns up: rows 2, 5 and 9 with one key
      // give repeats[2] = {2, 5, 9}. The merge below relies on rows[0] being the row to keep.
      if (rows.empty()) rows.push_back(it->second);
      rows.push_back(g);
    }
  }
  if (repeats.empty()) return true;
  if (rule == DuplicateRule::refuse) {
    std::string shown;
    int listed = 0;
    for (const auto& [first, rows] : repeats) {
      if (listed++ == 5) {
        shown += ", ...";
        break;
      }
      appendItem(shown, ", ", shownValue(table.geneIds[first]) + (table.inMemory ? " (rows " : " (lines "));
      for (std::size_t i = 0; i < rows.size() && i < 4; ++i)
        shown += std::string(i ? ", " : "") +
                 std::to_string(table.geneLines[rows[i]] - (table.inMemory ? 1 : 0));
      shown += rows.size() > 4 ? ", ...)" : ")";
    }
    refusal = fileName + ": " + std::to_string(repeats.size()) + " gene identifier" +
              (repeats.size() == 1 ? " occurs" : "s occur") + " more than once: " + shown +
              "; " + optionName("duplicates", spelling) + " first keeps the first row, " + optionName("duplicates", spelling) +
              " mean the mean of the rows";
    return false;
  }
  // Merging rewrites rows, so a caller's matrix read in place is copied first.
  if (table.callerMatrix.data != nullptr) {
    // The view of the caller's matrix is dropped only after the last value is copied. From here on
    // the code addresses `values` directly, gene by gene, as g * samples + j.
    table.values.resize(genes * samples);
    for (std::size_t g = 0; g < genes; ++g)
      for (std::size_t j = 0; j < samples; ++j) table.values[g * samples + j] = table.value(g, j);
    table.callerMatrix = {};
  }
  std::vector<char> drop(genes, 0);
  std::size_t merged = 0;
  for (const auto& [first, rows] : repeats) {
    for (std::size_t i = 1; i < rows.size(); ++i) drop[rows[i]] = 1;
    merged += rows.size() - 1;
    // Under the other remaining rule the first row stands as it is, and marking the later rows is
    // enough.
    if (rule != DuplicateRule::mean) continue;
    // Missing values are left out of both sum and count: 2, NaN and 4 give 3, and a sample missing
    // in all the rows stays missing. The first row can take the result in place because its own
    // value for this sample has been read by then.
    for (std::size_t j = 0; j < samples; ++j) {
      double sum = 0.0;
      int present = 0;
      for (const std::size_t g : rows) {
        const double v = table.values[g * samples + j];
        if (!std::isnan(v)) {
          sum += v;
          ++present;
        }
      }
      table.values[first * samples + j] = present > 0 ? sum / present : kMissingValue;
    }
  }
  // Rows slide down over the dropped ones. `kept` never passes g, so no row is overwritten before
  // it has been moved: with row 1 of 0 to 2 dropped, row 2 lands in row 1.
  std::size_t kept = 0;
  for (std::size_t g = 0; g < genes; ++g) {
    if (drop[g]) continue;
    if (kept != g) {
      table.geneIds[kept] = std::move(table.geneIds[g]);
      table.geneLines[kept] = table.geneLines[g];
      for (std::size_t j = 0; j < samples; ++j) table.values[kept * samples + j] = table.values[g * samples + j];
    }
    ++kept;
  }
  table.geneIds.resize(kept);
  table.geneLines.resize(kept);
  table.values.resize(kept * samples);
  note = fileName + ": " + std::to_string(repeats.size()) + " identifier" + (repeats.size() == 1 ? "" : "s") +
         " occurred more than once; " + std::to_string(merged) + " repeated row" + (merged == 1 ? "" : "s") +
         (rule == DuplicateRule::mean ? " merged into the mean of their identifier's rows" : " left out (the first row of each identifier kept)");
  return true;
}

bool looksLikeSpreadsheetDate(std::string_view id) {
  static const char* const kMonths[] = {"jan", "feb", "mar", "apr", "may", "jun",
                                        "jul", "aug", "sep", "oct", "nov", "dec"};
  const std::size_t dash = id.find('-');
  // One or two characters before the dash and exactly three after it: "1-Mar" has its dash at 1
  // and a length of 5, while "MAR-1" fails.
  if (dash == 0 || dash == std::string_view::npos || dash > 2 || id.size() != dash + 4) return false;
  for (std::size_t i = 0; i < dash; ++i)
    if (!std::isdigit(static_cast<unsigned char>(id[i]))) return false;
  std::string month;
  for (std::size_t i = dash + 1; i < id.size(); ++i) month += static_cast<char>(std::tolower(static_cast<unsigned char>(id[i])));
  for (const char* m : kMonths)
    if (month == m) return true;
  return false;
}

namespace {

// The order of the tests matters: "ENS...", "NM_..." and many "_at" names also begin with a letter
// and would otherwise count as gene symbols. The caller passes no empty identifier.
const char* kindOf(const std::string& id) {
  auto allDigits = [](std::string_view s) {
    if (s.empty()) return false;
    for (char c : s)
      if (!std::isdigit(static_cast<unsigned char>(c))) return false;
    return true;
  };
  if (allDigits(id)) return "Entrez gene numbers";
  if (id.starts_with("ENS") && id.size() > 4) return "Ensembl ids";
  if (id.size() > 3 && (id[0] == 'N' || id[0] == 'X') && (id[1] == 'M' || id[1] == 'R' || id[1] == 'P') && id[2] == '_')
    return "RefSeq accessions";
  if (id.ends_with("_at")) return "microarray probe ids";
  if (std::isalpha(static_cast<unsigned char>(id[0]))) return "gene symbols";
  return "other identifiers";
}

}  // namespace

std::string identifierKindOf(const std::vector<std::string>& ids) {
  std::map<std::string, std::pair<std::size_t, std::string>> counts;
  // A long list is sampled along its whole length, not just at its head: 10000 identifiers give a
  // step of 5 and 2000 looked at.
  const std::size_t step = ids.size() > 2000 ? ids.size() / 2000 : 1;
  for (std::size_t i = 0; i < ids.size(); i += step) {
    if (ids[i].empty()) continue;
    auto& entry = counts[kindOf(ids[i])];
    // The first identifier met of a kind becomes its example.
    if (entry.first++ == 0) entry.second = ids[i];
  }
  std::string best = "no identifiers";
  std::size_t most = 0;
  // Kinds come in sorted order and only a larger count replaces the best, so a tie goes to the
  // kind that sorts first.
  for (const auto& [kind, entry] : counts)
    if (entry.first > most) {
      most = entry.first;
      best = kind + " (e.g. " + entry.second + ")";
    }
  return best;
}
