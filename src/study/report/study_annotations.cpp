/*
 * Reads the tab-separated listings that give names to gene and set numbers, and the list of
 * filtered genes. One shared reader finds the wanted columns by their header names and hands each
 * data line to a callback, which stores its fields. For numbered listings, each number is checked
 * for range and repetition as it arrives, and a last pass looks for numbers that never came;
 * together these make sure each number has exactly one row. The first problem stops the reading
 * and leaves its message in the error string, with the output possibly filled in part.
 */
#include "study/report/study_annotations.h"

#include <charconv>
#include <fstream>

#include "study/report/engine_result_files.h"

namespace {

// Empty fields are kept, so n tabs give n + 1 fields: two tabs between a and b give a, an empty
// field and b, and a tab at the end adds an empty last field.
void splitTabs(const std::string& line, std::vector<std::string>& fields) {
  fields.clear();
  std::size_t start = 0;
  while (true) {
    const std::size_t tab = line.find('\t', start);
    fields.push_back(line.substr(start, tab == std::string::npos ? std::string::npos : tab - start));
    if (tab == std::string::npos) break;
    start = tab + 1;
  }
}

// Reads a tab-separated table with a header; for each wanted column name
// gives its position. Calls row(fields, lineNumber) for every data line.
template <typename RowFunction>
bool readNamedColumns(const std::string& path, const std::vector<std::string>& wanted,
                      std::vector<std::size_t>& positions, RowFunction row, std::string& error) {
  std::ifstream in;
  if (!openForReading(path, in, error)) return false;
  std::string line;
  std::vector<std::string> fields;
  if (!std::getline(in, line)) {
    error = path + " line 1: the header row is missing";
    return false;
  }
  // A UTF-8 byte order mark would otherwise become part of the first column's name, which would
  // then not be found.
  if (line.rfind("\xEF\xBB\xBF", 0) == 0) line.erase(0, 3);
  if (!line.empty() && line.back() == '\r') line.pop_back();
  splitTabs(line, fields);
  positions.assign(wanted.size(), 0);
  for (std::size_t w = 0; w < wanted.size(); ++w) {
    // When a header repeats a name, its first column is taken.
    std::size_t k = 0;
    while (k < fields.size() && fields[k] != wanted[w]) ++k;
    if (k == fields.size()) {
      error = path + " line 1: the header has no column \"" + wanted[w] + "\"";
      return false;
    }
    positions[w] = k;
  }
  std::size_t widest = 0;
  // A line has to reach only the furthest wanted column: with positions 0 and 3 it needs four
  // fields, and missing columns after those do no harm.
  for (std::size_t p : positions) widest = p > widest ? p : widest;
  long lineNumber = 1;
  while (std::getline(in, line)) {
    ++lineNumber;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty()) continue;
    splitTabs(line, fields);
    if (fields.size() <= widest) {
      error = path + " line " + std::to_string(lineNumber) + ": " + std::to_string(fields.size()) +
              " columns, the header names more";
      return false;
    }
    // The callback sets the error itself before it returns false.
    if (!row(fields, lineNumber)) return false;
  }
  // getline also ends the loop when reading fails, so without this test a file cut short would
  // pass as complete.
  if (in.bad()) {
    error = path + ": read failed";
    return false;
  }
  return true;
}

bool takeNumber(const std::string& text, int count, std::vector<char>& seen, int& number,
                const std::string& path, long lineNumber, std::string& error) {
  const char* end = text.data() + text.size();
  // from_chars accepts no leading blank or plus sign, and ptr must reach the end of the text, so
  // "12x" and "1.5" are refused, as is empty text.
  auto [ptr, ec] = std::from_chars(text.data(), end, number);
  const std::string at = path + " line " + std::to_string(lineNumber) + ": number \"" + text + "\"";
  if (ec != std::errc() || ptr != end || number < 1 || number > count) {
    error = at + " is not a whole number from 1 to " + std::to_string(count);
    return false;
  }
  if (seen[static_cast<std::size_t>(number - 1)]) {
    error = at + " appears twice";
    return false;
  }
  seen[static_cast<std::size_t>(number - 1)] = 1;
  return true;
}

bool allSeen(const std::vector<char>& seen, const std::string& path, const char* what,
             std::string& error) {
  for (std::size_t k = 0; k < seen.size(); ++k)
    if (!seen[k]) {
      error = path + ": no row for " + what + " " + std::to_string(k + 1) + " of " +
              std::to_string(seen.size()) + "; the file does not belong to this folder's study";
      return false;
    }
  return true;
}

}  // namespace

bool readGeneIdentifiers(const std::string& path, int geneCount,
                         std::vector<std::string>& identifiers, std::string& error) {
  const std::size_t G = static_cast<std::size_t>(geneCount > 0 ? geneCount : 0);
  identifiers.assign(G, std::string());
  std::vector<char> seen(G, 0);
  std::vector<std::size_t> at;
  // The callback uses the positions in at, which readNamedColumns fills from the header before it
  // calls the first row.
  auto row = [&](const std::vector<std::string>& f, long lineNumber) {
    int number = 0;
    // Tested before takeNumber, which would refuse the empty text.
    if (f[at[0]].empty()) return true;
    if (!takeNumber(f[at[0]], geneCount, seen, number, path, lineNumber, error)) return false;
    identifiers[static_cast<std::size_t>(number - 1)] = f[at[1]];
    return true;
  };
  // The check for missing numbers runs only after the whole table was read, so an earlier message
  // is not overwritten.
  return readNamedColumns(path, {"number", "identifier"}, at, row, error) &&
         allSeen(seen, path, "gene", error);
}

bool readFilteredGenes(const std::string& path, std::vector<FilteredGene>& genes, std::string& error) {
  genes.clear();
  std::vector<std::size_t> at;
  auto row = [&](const std::vector<std::string>& f, long) {
    genes.push_back({f[at[0]], f[at[1]]});
    return true;
  };
  return readNamedColumns(path, {"identifier", "reason"}, at, row, error);
}

bool readSetDescriptions(const std::string& path, int setCount, std::vector<SetDescription>& sets,
                         std::string& error) {
  const std::size_t N = static_cast<std::size_t>(setCount > 0 ? setCount : 0);
  sets.assign(N, SetDescription{});
  std::vector<char> seen(N, 0);
  std::vector<std::size_t> at;
  // Unlike in the gene listing, a row without a number is an error here.
  auto row = [&](const std::vector<std::string>& f, long lineNumber) {
    int number = 0;
    if (!takeNumber(f[at[0]], setCount, seen, number, path, lineNumber, error)) return false;
    SetDescription& s = sets[static_cast<std::size_t>(number - 1)];
    s.name = f[at[1]];
    s.source = f[at[2]];
    s.description = f[at[3]];
    return true;
  };
  return readNamedColumns(path, {"number", "name", "source", "description"}, at, row, error) &&
         allSeen(seen, path, "set", error);
}
