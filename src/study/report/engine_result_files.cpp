/*
 * Reads the engine's text results back into values and refuses what does not have the expected
 * form. A file is taken whole into lines, a line is split at white space, and its tokens must
 * parse to their last character. The first mismatch ends the reading with false and a message
 * naming the file. Numbers of the gene set table and of Regpar.txt are also kept as the text they
 * were written in. The Regpar.txt check is shared by a reader for files and one for text in
 * memory.
 */
#include "study/report/engine_result_files.h"

#include <sys/stat.h>

#include <cerrno>
#include <charconv>
#include <cstring>
#include <fstream>
#include <sstream>

namespace {

bool readLines(const std::string& path, std::vector<std::string>& lines, std::string& error) {
  std::ifstream in;
  if (!openForReading(path, in, error)) return false;
  lines.clear();
  std::string line;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(line);
  }
  // getline also stops at the normal end of the file; bad() singles out a real read error.
  if (in.bad()) {
    error = path + ": read failed";
    return false;
  }
  return true;
}

std::vector<std::string> whitespaceTokens(const std::string& line) {
  std::vector<std::string> tokens;
  std::istringstream s(line);
  std::string t;
  while (s >> t) tokens.push_back(t);
  return tokens;
}

// from_chars stops at the first character that does not fit, so the end is compared too: "12x" and
// "1.5" are refused as int. `value` may have been set even when the result is false.
bool parseWhole(const std::string& text, int& value) {
  const char* end = text.data() + text.size();
  auto [ptr, ec] = std::from_chars(text.data(), end, value);
  return ec == std::errc() && ptr == end;
}

bool parseWhole(const std::string& text, double& value) {
  const char* end = text.data() + text.size();
  auto [ptr, ec] = std::from_chars(text.data(), end, value);
  return ec == std::errc() && ptr == end;
}

std::string where(const std::string& path, std::size_t lineIndex) {
  return path + " line " + std::to_string(lineIndex + 1);
}

}  // namespace

bool openForReading(const std::string& path, std::ifstream& in, std::string& error) {
  struct stat info {};
  int reason = 0;
  // The folder test comes first because on Linux opening a folder for reading can succeed and fail
  // only at the first read.
  if (stat(path.c_str(), &info) != 0)
    reason = errno;
  else if (S_ISDIR(info.st_mode))
    reason = EISDIR;
  else {
    in.open(path, std::ios::binary);
    // Without an errno, EACCES stands in, since a reason of 0 would report success.
    if (!in) reason = errno != 0 ? errno : EACCES;
  }
  if (reason == 0) return true;
  error = path + ": cannot open the file (" + std::strerror(reason) + ")";
  return false;
}

bool readRunStatusFile(const std::string& path, int& status, std::string& error) {
  std::vector<std::string> lines;
  if (!readLines(path, lines, error)) return false;
  const std::vector<std::string> tokens =
      lines.empty() ? std::vector<std::string>{} : whitespaceTokens(lines[0]);
  // An empty file has no tokens and is refused here, quoted as an empty string. Lines after the
  // first are not looked at.
  if (tokens.size() != 1 || !parseWhole(tokens[0], status)) {
    error = where(path, 0) + ": \"" + (lines.empty() ? std::string() : lines[0]) +
            "\" is not a run status (0 or 1)";
    return false;
  }
  return true;
}

bool readGeneSetTableFile(const std::string& path, std::vector<GeneSetTableRow>& rows,
                          std::string& error) {
  std::vector<std::string> lines;
  if (!readLines(path, lines, error)) return false;
  // The size test must come first, as the others index lines[0] and lines[1].
  if (lines.size() < 2 || lines[0].find("Max Number of significant GeneSet categories:") ==
                              std::string::npos ||
      whitespaceTokens(lines[1]).empty() || whitespaceTokens(lines[1])[0] != "Index") {
    error = path + ": the two heading lines of the gene set table are missing";
    return false;
  }
  rows.clear();
  rows.reserve(lines.size() - 2);
  for (std::size_t i = 2; i < lines.size(); ++i) {
    // A blank line is accepted at the very end; elsewhere it has no tokens and is refused as a
    // row.
    if (lines[i].empty() && i + 1 == lines.size()) break;
    const std::vector<std::string> t = whitespaceTokens(lines[i]);
    GeneSetTableRow row;
    if (t.size() != 6) {
      error = where(path, i) + ": \"" + lines[i] +
              "\" is not a gene set row (index, size and four numbers)";
      return false;
    }
    const char* names[6] = {"Index", "nGenesInGeneSet", "statLS", "pLS", "statKS", "pKS"};
    bool ok = parseWhole(t[0], row.index) && row.index >= 1;
    // `bad` is the column of the first token that fails, or -1. In "3 25 0.01 x 0.2 0.5" the loop
    // stops at k = 1, so bad is 3 and the message names pLS.
    int bad = ok ? -1 : 0;
    if (ok && !(parseWhole(t[1], row.size) && row.size >= 0)) bad = 1;
    double* values[4] = {&row.statLS, &row.pLS, &row.statKS, &row.pKS};
    for (int k = 0; k < 4 && bad < 0; ++k)
      if (!parseWhole(t[static_cast<std::size_t>(k + 2)], *values[k])) bad = k + 2;
    if (bad >= 0) {
      error = where(path, i) + ": " + names[bad] + " \"" + t[static_cast<std::size_t>(bad)] +
              "\" is not a number the engine writes there";
      return false;
    }
    row.statLSText = t[2];
    row.pLSText = t[3];
    row.statKSText = t[4];
    row.pKSText = t[5];
    // Rows read before a refused one stay in `rows`, so the caller must not use them after a false
    // result.
    rows.push_back(std::move(row));
  }
  return true;
}

namespace {

// Regpar.txt's lines, `path` naming them in a refusal.
bool regparLineOf(const std::string& path, const std::vector<std::string>& lines, VarianceModelLine& line,
                  std::string& error) {
  if (lines.empty() || lines[0].find("a,  b,  KSstat,  KScond") == std::string::npos) {
    error = path + ": the heading line \"a,  b,  KSstat,  KScond\" is missing";
    return false;
  }
  line = VarianceModelLine{};
  // A heading with no values below it is valid: the result is true, with line.used left as the
  // reset above set it.
  if (lines.size() < 2 || whitespaceTokens(lines[1]).empty()) return true;
  const std::vector<std::string> t = whitespaceTokens(lines[1]);
  double value = 0.0;
  // The commas must stand as tokens of their own: "0.5 , 1.2 , 0.03 , 0.9" gives seven, while
  // "0.5, 1.2" is refused. `value` is thrown away; parsing just proves the three texts are
  // numbers.
  if (t.size() != 7 || t[1] != "," || t[3] != "," || t[5] != "," || !parseWhole(t[0], value) ||
      !parseWhole(t[2], value) || !parseWhole(t[4], value)) {
    error = where(path, 1) + ": \"" + lines[1] + "\" is not a line \"a , b , KSstat , KScond\"";
    return false;
  }
  line.used = true;
  line.aText = t[0];
  line.bText = t[2];
  line.KSstatText = t[4];
  return true;
}

}  // namespace

bool readRegparFile(const std::string& path, VarianceModelLine& line, std::string& error) {
  std::vector<std::string> lines;
  return readLines(path, lines, error) && regparLineOf(path, lines, line, error);
}

bool parseRegparText(const std::string& text, VarianceModelLine& line) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  // A CR may stay on the line: the heading is searched for, not compared, and the token split
  // treats CR as white space.
  for (std::string each; std::getline(in, each);) lines.push_back(each);
  std::string error;
  // The message is dropped here; the caller learns only whether the text had the right form.
  return regparLineOf("Regpar.txt", lines, line, error);
}
