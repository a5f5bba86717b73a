/*
 * Writes and reads back the table of exact tails, a heading and then one numbered row per gene
 * set. The reader accepts only the form the writer makes: the same heading, set numbers counting
 * up from 1, and exactly as many rows as the study has sets.
 */
#include "engine/exact_tails_file.h"

#include <charconv>
#include <fstream>

#include "engine/folder_contract.h"
#include "engine/result_writers.h"

namespace {

constexpr const char* kHeading = "set\tpLS\tpKS";

// to_chars without a precision gives the shortest text that reads back to the same double; that is
// at most 24 characters, so the buffer suffices. It writes no terminating null, hence the end
// pointer.
void appendShortest(std::string& out, double value) {
  char text[32];
  const auto written = std::to_chars(text, text + sizeof text, value);
  out.append(text, written.ptr);
}

// The number must fill the whole field: an empty field, a leading space or trailing text such as
// "0.5x" fails.
template <typename Number>
bool numberOf(const std::string& text, std::size_t begin, std::size_t end, Number& value) {
  const char* last = text.data() + end;
  const auto read = std::from_chars(text.data() + begin, last, value);
  return begin < end && read.ec == std::errc() && read.ptr == last;
}

// "set<TAB>pLS<TAB>pKS" of set `expected`.
bool parseRow(const std::string& line, int expected, double& pLS, double& pKS) {
  const std::size_t first = line.find('\t');
  const std::size_t second = first == std::string::npos ? first : line.find('\t', first + 1);
  if (second == std::string::npos || line.find('\t', second + 1) != std::string::npos) return false;
  int set = 0;
  // For "1\t0.5\t0.25" the tabs are at 1 and 5, so the fields are [0,1), [2,5) and [6,10).
  return numberOf(line, 0, first, set) && set == expected && numberOf(line, first + 1, second, pLS) &&
         numberOf(line, second + 1, line.size(), pKS);
}

}  // namespace

std::string exactTailsText(const ExactTails& tails) {
  std::string out = std::string(kHeading) + "\n";
  // pLS sets the row count, so pKS must be at least as long.
  for (std::size_t s = 0; s < tails.pLS.size(); ++s) {
    out += std::to_string(s + 1);
    out += '\t';
    appendShortest(out, tails.pLS[s]);
    out += '\t';
    appendShortest(out, tails.pKS[s]);
    out += '\n';
  }
  return out;
}

bool writeExactTails(const std::string& folder, const ExactTails& tails, std::string& error) {
  return replaceFile(folder, kGeneSetExactFileName, exactTailsText(tails), error);
}

bool readExactTails(const std::string& path, int setCount, ExactTails& tails, std::string& error) {
  tails = ExactTails{};
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    error = path + ": cannot be read";
    return false;
  }
  std::string line;
  if (!std::getline(in, line) || line != kHeading) {
    error = path + " line 1: expected the heading \"set\\tpLS\\tpKS\"";
    return false;
  }
  // A negative count is taken as 0, which leaves the heading as the only line allowed.
  const std::size_t n = static_cast<std::size_t>(setCount > 0 ? setCount : 0);
  tails.pLS.resize(n);
  tails.pKS.resize(n);
  for (std::size_t s = 0; s < n; ++s) {
    if (!std::getline(in, line) || !parseRow(line, static_cast<int>(s + 1), tails.pLS[s], tails.pKS[s])) {
      error = path + " line " + std::to_string(s + 2) + ": expected the exact tails of set " + std::to_string(s + 1) +
              " of " + std::to_string(setCount);
      return false;
    }
  }
  // Even an empty extra line is refused; the newline ending the last row does not count as one.
  if (std::getline(in, line)) {
    error = path + ": the study has " + std::to_string(setCount) + " gene sets; more rows follow";
    return false;
  }
  if (in.bad()) {
    error = path + ": cannot be read";
    return false;
  }
  return true;
}
