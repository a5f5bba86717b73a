#include "engine/shard_part.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <sstream>

#include "engine/checksum.h"

namespace {

constexpr const char* kFirstLine = "gsengine shard part 2";

std::string exact(double value) {
  char text[40];
  std::snprintf(text, sizeof text, "%a", value);
  return text;
}

bool parseExact(const std::string& text, double& value) {
  if (text.empty()) return false;
  errno = 0;
  char* end = nullptr;
  value = std::strtod(text.c_str(), &end);
  return end == text.c_str() + text.size() && errno != ERANGE;
}

bool parseInteger(const std::string& text, int& value) {
  if (text.empty()) return false;
  errno = 0;
  char* end = nullptr;
  const long v = std::strtol(text.c_str(), &end, 10);
  if (end != text.c_str() + text.size() || errno == ERANGE || v < -2147483647L - 1 || v > 2147483647L)
    return false;
  value = static_cast<int>(v);
  return true;
}

// The lines of a part, read one at a time, each split at blanks.
class PartLines {
 public:
  explicit PartLines(const std::string& text) : text_(text) {}

  // The next line, which must start with `key` and have `fields` more
  // fields; false (with problem set) otherwise.
  bool next(const char* key, std::size_t fields, std::vector<std::string>& out, std::string& problem) {
    out.clear();
    if (at_ >= text_.size() || text_.find('\n', at_) == std::string::npos) {
      problem = "line " + std::to_string(line_ + 1) + ": the part ends before its '" + key + "' line";
      return false;
    }
    const std::size_t end = text_.find('\n', at_);
    lineStart_ = at_;
    std::istringstream words(text_.substr(at_, end - at_));
    at_ = end + 1;
    ++line_;
    std::string word;
    while (words >> word) out.push_back(word);
    if (out.empty() || out[0] != key || out.size() != fields + 1) {
      problem = "line " + std::to_string(line_) + ": expected '" + key + "' with " +
                std::to_string(fields) + " values, found '" +
                text_.substr(lineStart_, std::min<std::size_t>(end - lineStart_, 80)) + "'";
      return false;
    }
    return true;
  }
  // Everything before the line read last.
  std::string before() const { return text_.substr(0, lineStart_); }
  bool atEnd() const { return at_ >= text_.size(); }
  int line() const { return line_; }

 private:
  const std::string& text_;
  std::size_t at_ = 0, lineStart_ = 0;
  int line_ = 0;
};

}  // namespace

std::string shardPartName(int firstSet, int lastSet) {
  return "DEGs.part-" + std::to_string(firstSet) + "-" + std::to_string(lastSet) + ".txt";
}

bool rangeOfShardPartName(const std::string& name, int& firstSet, int& lastSet) {
  const std::string head = "DEGs.part-", tail = ".txt";
  if (name.size() <= head.size() + tail.size() || name.compare(0, head.size(), head) != 0 ||
      name.compare(name.size() - tail.size(), tail.size(), tail) != 0)
    return false;
  const std::string range = name.substr(head.size(), name.size() - head.size() - tail.size());
  const std::size_t dash = range.find('-');
  if (dash == std::string::npos) return false;
  const std::string from = range.substr(0, dash), to = range.substr(dash + 1);
  auto digits = [](const std::string& s) {
    return !s.empty() && s.size() <= 10 && s.find_first_not_of("0123456789") == std::string::npos;
  };
  return digits(from) && digits(to) && parseInteger(from, firstSet) && parseInteger(to, lastSet);
}

std::string pValueChecksumOf(const double* pValue, int geneCount) {
  std::string text;
  text.reserve(static_cast<std::size_t>(geneCount > 0 ? geneCount : 0) * 24);
  for (int g = 0; g < geneCount; ++g) text += exact(pValue[g]) + "\n";
  return sha256OfText(text);
}

std::string shardPartText(const ShardPart& part) {
  std::string out = std::string(kFirstLine) + "\n";
  out += "version " + part.engineVersion + "\n";
  out += "sets " + std::to_string(part.firstSet) + " " + std::to_string(part.lastSet) + " of " +
         std::to_string(part.setCount) + "\n";
  for (int f = 0; f < kInputFileCount; ++f)
    out += std::string("input ") + kInputFileNames[f] + " " + part.inputChecksums[f] + "\n";
  const RunSettings& s = part.settings;
  out += "settings " + exact(s.alpha) + " " + std::to_string(s.randomizedVarianceModel) + " " +
         std::to_string(s.survivalAnalysis) + " " + std::to_string(s.internalRandomSeed) + " " +
         std::to_string(s.linearApproximation) + "\n";
  out += "draws " + std::to_string(part.nullDrawCount) + "\n";
  out += std::string("null ") + nullModeName(part.nullMode) + "\n";
  out += "design " + part.design + "\n";
  out += "variance " + std::to_string(part.fit.KScond) + " " + exact(part.fit.a) + " " +
         exact(part.fit.b) + " " + exact(part.fit.KSstat) + "\n";
  out += "genes " + std::to_string(part.geneCount) + " " + part.pValueChecksum + "\n";
  out += "pvalues " + std::to_string(part.pValues.size()) + "\n";
  for (double p : part.pValues) out += "p " + exact(p) + "\n";
  out += "statistics " + std::to_string(part.statistics.size()) + " of " + std::to_string(part.genesRead) + "\n";
  for (std::size_t g = 0; g < part.statistics.size(); ++g)
    out += "g " + std::to_string(part.analysedGenes[g]) + " " + exact(part.statistics[g]) + "\n";
  const std::size_t rows = part.setSizes.size();
  out += "rows " + std::to_string(rows) + "\n";
  for (std::size_t k = 0; k < rows; ++k) {
    out += "set " + std::to_string(part.firstSet + static_cast<int>(k)) + " " +
           std::to_string(part.setSizes[k]) + " " + exact(part.results.statLS[k]) + " " +
           exact(part.results.pLS[k]) + " " + exact(part.results.statKS[k]) + " " +
           exact(part.results.pKS[k]) + " " + exact(part.exact.pLS[k]) + " " + exact(part.exact.pKS[k]) + "\n";
  }
  out += "end " + sha256OfText(out) + "\n";
  return out;
}

bool parseShardPart(const std::string& text, ShardPart& part, std::string& problem) {
  part = ShardPart();
  PartLines lines(text);
  std::vector<std::string> f;
  auto bad = [&](const std::string& what) {
    problem = "line " + std::to_string(lines.line()) + ": " + what;
    return false;
  };
  if (text.compare(0, std::string(kFirstLine).size() + 1, std::string(kFirstLine) + "\n") != 0) {
    problem = "line 1: not a gsengine shard part (expected '" + std::string(kFirstLine) + "')";
    return false;
  }
  if (!lines.next("gsengine", 3, f, problem)) return false;
  if (!lines.next("version", 1, f, problem)) return false;
  part.engineVersion = f[1];
  if (!lines.next("sets", 4, f, problem)) return false;
  if (!parseInteger(f[1], part.firstSet) || !parseInteger(f[2], part.lastSet) || f[3] != "of" ||
      !parseInteger(f[4], part.setCount) || part.firstSet < 1 || part.lastSet < part.firstSet ||
      part.lastSet > part.setCount)
    return bad("the range must be 'sets FROM TO of N' with 1 <= FROM <= TO <= N");
  for (int k = 0; k < kInputFileCount; ++k) {
    if (!lines.next("input", 2, f, problem)) return false;
    if (f[1] != kInputFileNames[k]) return bad(std::string("expected the checksum of ") + kInputFileNames[k]);
    part.inputChecksums[k] = f[2];
  }
  if (!lines.next("settings", 5, f, problem)) return false;
  RunSettings& s = part.settings;
  if (!parseExact(f[1], s.alpha) || !parseInteger(f[2], s.randomizedVarianceModel) ||
      !parseInteger(f[3], s.survivalAnalysis) || !parseInteger(f[4], s.internalRandomSeed) ||
      !parseInteger(f[5], s.linearApproximation))
    return bad("the five settings must be numbers");
  if (!lines.next("draws", 1, f, problem)) return false;
  if (!parseInteger(f[1], part.nullDrawCount)) return bad("the draw count must be an integer");
  if (!lines.next("null", 1, f, problem)) return false;
  if (!nullModeOfName(f[1], part.nullMode)) return bad(std::string("the null mode must be one of ") + nullModeChoices());
  if (!lines.next("design", 1, f, problem)) return false;
  part.design = f[1];
  if (!lines.next("variance", 4, f, problem)) return false;
  if (!parseInteger(f[1], part.fit.KScond) || !parseExact(f[2], part.fit.a) ||
      !parseExact(f[3], part.fit.b) || !parseExact(f[4], part.fit.KSstat))
    return bad("the variance model must be KScond, a, b, KSstat");
  if (!lines.next("genes", 2, f, problem)) return false;
  if (!parseInteger(f[1], part.geneCount) || part.geneCount < 0) return bad("the gene count must be an integer");
  part.pValueChecksum = f[2];
  int carried = 0;
  if (!lines.next("pvalues", 1, f, problem)) return false;
  if (!parseInteger(f[1], carried) || (carried != 0 && carried != part.geneCount))
    return bad("the part must carry no p-values or all " + std::to_string(part.geneCount));
  part.pValues.resize(static_cast<std::size_t>(carried));
  for (double& p : part.pValues) {
    if (!lines.next("p", 1, f, problem)) return false;
    if (!parseExact(f[1], p)) return bad("'" + f[1] + "' is not a p-value");
  }
  if (!lines.next("statistics", 3, f, problem)) return false;
  if (!parseInteger(f[1], carried) || (carried != 0 && carried != part.geneCount) || f[2] != "of" ||
      !parseInteger(f[3], part.genesRead) || part.genesRead < 0)
    return bad("the part must carry no statistics or all " + std::to_string(part.geneCount) +
               ", of the study's genes");
  part.statistics.resize(static_cast<std::size_t>(carried));
  part.analysedGenes.resize(static_cast<std::size_t>(carried));
  for (std::size_t g = 0; g < part.statistics.size(); ++g) {
    if (!lines.next("g", 2, f, problem)) return false;
    int& gene = part.analysedGenes[g];
    if (!parseInteger(f[1], gene) || gene < 1 || gene > part.genesRead ||
        (g > 0 && gene <= part.analysedGenes[g - 1]))
      return bad("'" + f[1] + "' is not the next analysed gene's number");
    if (!parseExact(f[2], part.statistics[g])) return bad("'" + f[2] + "' is not a statistic");
  }
  int rows = 0;
  if (!lines.next("rows", 1, f, problem)) return false;
  if (!parseInteger(f[1], rows) || rows != part.lastSet - part.firstSet + 1)
    return bad("the part must have one row per set of its range");
  const std::size_t n = static_cast<std::size_t>(rows);
  part.setSizes.resize(n);
  part.results.statLS.resize(n);
  part.results.pLS.resize(n);
  part.results.statKS.resize(n);
  part.results.pKS.resize(n);
  part.exact.pLS.resize(n);
  part.exact.pKS.resize(n);
  for (std::size_t k = 0; k < n; ++k) {
    if (!lines.next("set", 8, f, problem)) return false;
    int index = 0;
    if (!parseInteger(f[1], index) || index != part.firstSet + static_cast<int>(k))
      return bad("expected the row of set " + std::to_string(part.firstSet + static_cast<int>(k)));
    if (!parseInteger(f[2], part.setSizes[k]) || !parseExact(f[3], part.results.statLS[k]) ||
        !parseExact(f[4], part.results.pLS[k]) || !parseExact(f[5], part.results.statKS[k]) ||
        !parseExact(f[6], part.results.pKS[k]) || !parseExact(f[7], part.exact.pLS[k]) ||
        !parseExact(f[8], part.exact.pKS[k]))
      return bad("a row must be: set, size, statLS, pLS, statKS, pKS, exact pLS, exact pKS");
  }
  if (!lines.next("end", 1, f, problem)) return false;
  if (f[1] != sha256OfText(lines.before())) return bad("the checksum does not match the lines before it");
  if (!lines.atEnd()) return bad("text follows the 'end' line");
  return true;
}
