/*
 * Turns the packed results of the analysed genes into a tab-separated table with a row for every
 * gene of the study, and back. The writer walks all gene numbers beside the ascending list of
 * analysed ones; the reader checks each row in turn and appends to the packed vectors for analysed
 * rows alone. Both directions share the heading and the field order, so a change to one needs the
 * same change in the other.
 */
#include "engine/gene_results_file.h"

#include <charconv>
#include <fstream>
#include <sstream>

#include "engine/folder_contract.h"
#include "engine/result_writers.h"

namespace {

constexpr const char* kHeading = "gene\tstatistic\tp\tanalysed";

// to_chars writes no terminating null, so the text is appended by its end pointer. The longest
// shortest form of a double has 24 characters, which fits the 32.
void appendShortest(std::string& out, double value) {
  char text[32];
  const auto written = std::to_chars(text, text + sizeof text, value);
  out.append(text, written.ptr);
}

// The whole text must be the number: "1.5x", " 1.5" and an empty field all give false.
bool parseDouble(const std::string& text, double& value) {
  const char* end = text.data() + text.size();
  const auto read = std::from_chars(text.data(), end, value);
  return read.ec == std::errc() && read.ptr == end;
}

bool parseInt(const std::string& text, int& value) {
  const char* end = text.data() + text.size();
  const auto read = std::from_chars(text.data(), end, value);
  return read.ec == std::errc() && read.ptr == end;
}

// The fields of one line split at tabs.
std::vector<std::string> fieldsOf(const std::string& line) {
  std::vector<std::string> fields;
  std::size_t start = 0;
  while (true) {
    // Empty fields are kept, so "3\t\t\t0" gives four fields and a trailing tab adds an empty one.
    const std::size_t tab = line.find('\t', start);
    fields.push_back(line.substr(start, tab == std::string::npos ? std::string::npos : tab - start));
    if (tab == std::string::npos) return fields;
    start = tab + 1;
  }
}

}  // namespace

std::string geneResultsText(const AnalysedGenes& genes) {
  std::string out = std::string(kHeading) + "\n";
  out.reserve(out.size() + static_cast<std::size_t>(genes.genesRead > 0 ? genes.genesRead : 0) * 48);
  std::size_t position = 0;
  for (int gene = 1; gene <= genes.genesRead; ++gene) {
    out += std::to_string(gene);
    // Relies on geneNumbers being ascending. With numbers {1, 3} and three genes read, gene 1
    // takes position 0, gene 2 gets the NA row, and gene 3 takes position 1.
    if (position < genes.geneNumbers.size() && genes.geneNumbers[position] == gene) {
      out += '\t';
      appendShortest(out, genes.results.statistic[position]);
      out += '\t';
      appendShortest(out, genes.results.pValue[position]);
      out += "\t1\n";
      ++position;
    } else {
      out += "\tNA\tNA\t0\n";
    }
  }
  return out;
}

bool writeGeneResults(const std::string& folder, const AnalysedGenes& genes, std::string& error) {
  return replaceFile(folder, kGeneResultsFileName, geneResultsText(genes), error);
}

// On a refusal, genes keeps the rows accepted so far, so callers must go by the outcome.
Outcome readGeneResults(const std::string& path, int genesRead, AnalysedGenes& genes,
                        std::string& message) {
  genes = AnalysedGenes{};
  genes.genesRead = genesRead;
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    message = path + ": cannot be read";
    return Outcome::readFailure;
  }
  std::string line;
  std::int64_t number = 1;
  auto refuse = [&](const std::string& what) {
    message = path + " line " + std::to_string(number) + ": " + what;
    return Outcome::refusedInput;
  };
  if (!std::getline(in, line) || line != kHeading)
    return refuse("expected the heading \"gene\\tstatistic\\tp\\tanalysed\"");
  for (int gene = 1; gene <= genesRead; ++gene) {
    // Counted before the read, so that a missing row is reported with the line it should be on:
    // gene g belongs on line g + 1.
    ++number;
    if (!std::getline(in, line)) return refuse("the file ends before gene " + std::to_string(gene));
    const std::vector<std::string> f = fieldsOf(line);
    int read = 0;
    if (f.size() != 4 || !parseInt(f[0], read) || read != gene)
      return refuse("expected the row of gene " + std::to_string(gene) + ", found \"" + line.substr(0, 80) + "\"");
    if (f[3] == "0" && f[1] == "NA" && f[2] == "NA") continue;
    double statistic = 0.0, p = 0.0;
    if (f[3] != "1" || !parseDouble(f[1], statistic) || !parseDouble(f[2], p))
      return refuse("expected a statistic, a p-value and 1, or NA, NA and 0, found \"" + line.substr(0, 80) + "\"");
    genes.geneNumbers.push_back(gene);
    genes.results.statistic.push_back(statistic);
    genes.results.pValue.push_back(p);
  }
  ++number;
  // The line end of the last row does not count as a further row, but an empty line after it does.
  if (std::getline(in, line)) return refuse("the study has " + std::to_string(genesRead) + " genes; more rows follow");
  // A failed getline can mean the end of the file or a read error; bad() tells them apart.
  if (in.bad()) {
    message = path + ": cannot be read";
    return Outcome::readFailure;
  }
  return Outcome::finished;
}
