/*
 * Turns a ShardPart into the line-based text of a part file and back, and builds and recognises
 * the names of such files. The writer appends one keyword line after another to a single string
 * and closes it with a checksum of that string. The reader walks the same lines in the same order
 * through a PartLines cursor, which splits each line and counts it for error messages, and stores
 * the checked values in the part. Order is the format, so a change to a line on one side needs the
 * same change on the other. The checksum is compared last, so a part's values count only once
 * parseShardPart has returned true.
 */
#include "engine/shard_part.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <sstream>

#include "engine/checksum.h"
#include "engine/gene_set_null_file.h"

namespace {

// The reader compares this line as a whole and then reads it again as the key 'gsengine' with
// three values, so it has to stay four words long.
constexpr const char* kFirstLine = "gsengine shard part 3";
// Begins like the name of a part cut by sets. The two kinds stay apart because
// rangeOfShardPartName would find 'relabellings' where it needs the digits of FROM.
constexpr const char* kRelabellingPrefix = "DEGs.part-relabellings-";

// Hexadecimal floating point holds each bit of the double, so strtod gives back the same value:
// 0.5 is written as 0x1p-1. The longest such text of a double is well under 40 characters.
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
  // The end pointer must reach the end of the text, so '0x1p-1x' is refused instead of being read
  // as 0.5.
  return end == text.c_str() + text.size() && errno != ERANGE;
}

bool parseInteger(const std::string& text, int& value) {
  if (text.empty()) return false;
  errno = 0;
  char* end = nullptr;
  const long v = std::strtol(text.c_str(), &end, 10);
  // Where long is wider than int, strtol accepts values an int cannot hold, so the range is
  // checked before the cast; where both have 32 bits, ERANGE does that work. The lower bound is
  // written as a subtraction because 2147483648 does not fit a 32-bit long.
  if (end != text.c_str() + text.size() || errno == ERANGE || v < -2147483647L - 1 || v > 2147483647L)
    return false;
  value = static_cast<int>(v);
  return true;
}

// A count of 0 or more, plain decimal digits, up to 2^63 - 1.
bool parseCount(const std::string& text, long long& value) {
  // The digit check comes first because strtoll would also take a sign or leading blanks. It also
  // makes an end pointer unnecessary: the whole text is known to be digits.
  if (text.empty() || text.find_first_not_of("0123456789") != std::string::npos) return false;
  errno = 0;
  value = std::strtoll(text.c_str(), nullptr, 10);
  return errno != ERANGE;
}

bool digitsOnly(const std::string& s) {
  // Ten digits is the length of 2147483647, the largest int. A larger ten-digit number such as
  // 9999999999 passes here and is refused by parseInteger.
  return !s.empty() && s.size() <= 10 && s.find_first_not_of("0123456789") == std::string::npos;
}

// "FROM-TO" of two plain decimal numbers.
bool rangeOfText(const std::string& range, int& first, int& last) {
  // The split is at the first dash, so '1-2-3' leaves '2-3' as the second number and fails the
  // digit check. Whether FROM is at most TO is not checked here.
  const std::size_t dash = range.find('-');
  if (dash == std::string::npos) return false;
  const std::string from = range.substr(0, dash), to = range.substr(dash + 1);
  return digitsOnly(from) && digitsOnly(to) && parseInteger(from, first) && parseInteger(to, last);
}

bool nameBetween(const std::string& name, const std::string& head, std::string& middle) {
  const std::string tail = ".txt";
  // The size test comes first: it refuses an empty middle and keeps head and tail from
  // overlapping. 'DEGs.part-1-20.txt' has 18 characters, of which the head takes 10 and the tail
  // 4, leaving '1-20'.
  if (name.size() <= head.size() + tail.size() || name.compare(0, head.size(), head) != 0 ||
      name.compare(name.size() - tail.size(), tail.size(), tail) != 0)
    return false;
  middle = name.substr(head.size(), name.size() - head.size() - tail.size());
  return true;
}

// The lines of a part, read one at a time, each split at blanks.
class PartLines {
 public:
  explicit PartLines(const std::string& text) : text_(text) {}

  // The next line, which must start with `key` and have `fields` more
  // fields (or up to `optional` more after them); false (with problem set)
  // otherwise.
  bool next(const char* key, std::size_t fields, std::vector<std::string>& out, std::string& problem,
            std::size_t optional = 0) {
    out.clear();
    // A line counts only when a newline ends it, so a last line that was cut off is reported as
    // missing even if its words look complete.
    if (at_ >= text_.size() || text_.find('\n', at_) == std::string::npos) {
      problem = "line " + std::to_string(line_ + 1) + ": the part ends before its '" + key + "' line";
      return false;
    }
    const std::size_t end = text_.find('\n', at_);
    // Kept for before(), which must stop exactly where the line read last begins.
    lineStart_ = at_;
    std::istringstream words(text_.substr(at_, end - at_));
    at_ = end + 1;
    ++line_;
    std::string word;
    while (words >> word) out.push_back(word);
    // The key itself is in out[0], so the values start at index 1. With 7 fields and 1 optional, a
    // line of 8 or 9 words is accepted.
    if (out.empty() || out[0] != key || out.size() < fields + 1 || out.size() > fields + 1 + optional) {
      problem = "line " + std::to_string(line_) + ": expected '" + key + "' with " +
                std::to_string(fields) + " values, found '" +
                text_.substr(lineStart_, std::min<std::size_t>(end - lineStart_, 80)) + "'";
      return false;
    }
    return true;
  }
  // Everything before the line read last.
  std::string before() const { return text_.substr(0, lineStart_); }
  // at_ is at most the text's size, since it moves only to the position after a newline that was
  // found; that keeps the compare in nextStartsWith within range.
  bool atEnd() const { return at_ >= text_.size(); }
  // Looks ahead without consuming the line, for a line that may be absent.
  bool nextStartsWith(const std::string& prefix) const { return text_.compare(at_, prefix.size(), prefix) == 0; }
  int line() const { return line_; }

 private:
  // A reference, not a copy: the text must outlive this object.
  const std::string& text_;
  // at_ is the start of the next unread line, lineStart_ that of the line read last.
  std::size_t at_ = 0, lineStart_ = 0;
  // Number of the line read last, counted from 1; 0 before the first call of next.
  int line_ = 0;
};

// Searches by the names the writer uses, so the two directions cannot drift apart. A name that
// matches none of the four designs gives PermutationDesign::none.
PermutationDesign designOfName(const std::string& name) {
  for (PermutationDesign d : {PermutationDesign::twoClass, PermutationDesign::multiClass, PermutationDesign::paired,
                              PermutationDesign::survival})
    if (name == permutationDesignName(d)) return d;
  return PermutationDesign::none;
}

// The 'permutation' and 'relabellings' lines of a part of the permutation null.
bool parsePermutationLines(PartLines& lines, PermutationPart& q, std::string& problem) {
  std::vector<std::string> f;
  PermutationNullOutcome& o = q.outcome;
  long long distinct = 0;
  // An eighth value, "covariates", when the residuals of the covariates-only
  // model were relabelled.
  if (!lines.next("permutation", 7, f, problem, 1)) return false;
  if (f.size() == 9 && f[8] != "covariates") {
    problem = "line " + std::to_string(lines.line()) + ": expected 'covariates' after the random-set null, not '" +
              f[8] + "'";
    return false;
  }
  o.covariateResiduals = f.size() == 9;
  o.design = designOfName(f[2]);
  // DISTINCT is read as a 64-bit count because the number of relabellings can far exceed an int; B
  // and MIRRORS must fit one and be at least 1.
  if (!parseInteger(f[1], q.permutations) || q.permutations < 1 || !parseCount(f[3], distinct) ||
      (f[4] != "0" && f[4] != "1") || !parseInteger(f[5], o.mirrorImages) || o.mirrorImages < 1 ||
      (f[6] != "0" && f[6] != "1") || (f[7] != "direct" && f[7] != "approximate" && f[7] != "exact" && f[7] != "none")) {
    problem = "line " + std::to_string(lines.line()) +
              ": expected 'permutation B DESIGN DISTINCT EVERY MIRRORS REFITTED RANDOM-SET-NULL'";
    return false;
  }
  o.distinctRelabellings = static_cast<std::uint64_t>(distinct);
  o.enumerated = f[4] == "1";
  o.varianceModelRefitted = f[6] == "1";
  q.randomSetNull = f[7];
  if (!lines.next("relabellings", 6, f, problem)) return false;
  // TO is bounded by B and not by STUDIES, because a range may reach past the relabellings the
  // design has. With B 1000, 'relabellings 501 1000 of 252 used 0' is accepted.
  if (!parseInteger(f[1], q.firstRelabelling) || !parseInteger(f[2], q.lastRelabelling) || f[3] != "of" ||
      !parseInteger(f[4], o.relabelledStudies) || f[5] != "used" || !parseInteger(f[6], o.varianceModelUsed) ||
      q.firstRelabelling < 1 || q.lastRelabelling < q.firstRelabelling || q.lastRelabelling > q.permutations ||
      o.relabelledStudies < 0 || o.varianceModelUsed < 0) {
    problem = "line " + std::to_string(lines.line()) +
              ": expected 'relabellings FROM TO of STUDIES used USED' with 1 <= FROM <= TO <= B";
    return false;
  }
  return true;
}

}  // namespace

std::string shardPartName(int firstSet, int lastSet) {
  return "DEGs.part-" + std::to_string(firstSet) + "-" + std::to_string(lastSet) + ".txt";
}

bool rangeOfShardPartName(const std::string& name, int& firstSet, int& lastSet) {
  std::string range;
  return nameBetween(name, "DEGs.part-", range) && rangeOfText(range, firstSet, lastSet);
}

std::string relabellingPartName(int firstRelabelling, int lastRelabelling) {
  return kRelabellingPrefix + std::to_string(firstRelabelling) + "-" + std::to_string(lastRelabelling) + ".txt";
}

bool rangeOfRelabellingPartName(const std::string& name, int& firstRelabelling, int& lastRelabelling) {
  std::string range;
  return nameBetween(name, kRelabellingPrefix, range) && rangeOfText(range, firstRelabelling, lastRelabelling);
}

std::string pValueChecksumOf(const double* pValue, int geneCount) {
  std::string text;
  // A negative count would become a huge size in the cast, so it is taken as 0; the loop then adds
  // nothing and the checksum is that of an empty text. The 24 is only a size estimate per line.
  text.reserve(static_cast<std::size_t>(geneCount > 0 ? geneCount : 0) * 24);
  for (int g = 0; g < geneCount; ++g) text += exact(pValue[g]) + "\n";
  return sha256OfText(text);
}

// The caller must supply vectors of matching length: analysedGenes as long as statistics, and the
// results and exact tails as long as setSizes, which sets the number of rows. The permutation null
// also needs both count vectors at that length.
std::string shardPartText(const ShardPart& part) {
  std::string out = std::string(kFirstLine) + "\n";
  out += "version " + part.engineVersion + "\n";
  out += "sets " + std::to_string(part.firstSet) + " " + std::to_string(part.lastSet) + " of " +
         std::to_string(part.setCount) + "\n";
  for (int f = 0; f < kInputFileCount; ++f)
    out += std::string("input ") + kInputFileNames[f] + " " + part.inputChecksums[f] + "\n";
  // Written only when there is a checksum, so the reader has to look ahead for this line.
  if (!part.covariateChecksum.empty())
    out += std::string("input ") + kCovariateFileName + " " + part.covariateChecksum + "\n";
  const RunSettings& s = part.settings;
  out += "settings " + exact(s.alpha) + " " + std::to_string(s.randomizedVarianceModel) + " " +
         std::to_string(s.survivalAnalysis) + " " + std::to_string(s.internalRandomSeed) + " " +
         std::to_string(s.linearApproximation) + "\n";
  out += "draws " + std::to_string(part.nullDrawCount) + "\n";
  out += "null " + part.nullMode + "\n";
  const bool permutation = part.nullMode == "permutation";
  if (permutation) {
    const PermutationPart& q = part.permutation;
    const PermutationNullOutcome& o = q.outcome;
    out += "permutation " + std::to_string(q.permutations) + " " + permutationDesignName(o.design) + " " +
           std::to_string(o.distinctRelabellings) + " " + (o.enumerated ? "1" : "0") + " " +
           std::to_string(o.mirrorImages) + " " + (o.varianceModelRefitted ? "1" : "0") + " " + q.randomSetNull +
           (o.covariateResiduals ? " covariates" : "") + "\n";
    out += "relabellings " + std::to_string(q.firstRelabelling) + " " + std::to_string(q.lastRelabelling) +
           " of " + std::to_string(o.relabelledStudies) + " used " + std::to_string(o.varianceModelUsed) + "\n";
  }
  out += "design " + part.design + "\n";
  out += "variance " + std::to_string(part.fit.KScond) + " " + exact(part.fit.a) + " " +
         exact(part.fit.b) + " " + exact(part.fit.KSstat) + "\n";
  out += "genes " + std::to_string(part.geneCount) + " " + part.pValueChecksum + "\n";
  // The count is written even when it is 0, so the reader knows how many 'p' lines follow; the
  // statistics work the same way.
  out += "pvalues " + std::to_string(part.pValues.size()) + "\n";
  for (double p : part.pValues) out += "p " + exact(p) + "\n";
  out += "statistics " + std::to_string(part.statistics.size()) + " of " + std::to_string(part.genesRead) + "\n";
  for (std::size_t g = 0; g < part.statistics.size(); ++g)
    out += "g " + std::to_string(part.analysedGenes[g]) + " " + exact(part.statistics[g]) + "\n";
  const std::size_t rows = part.setSizes.size();
  out += "rows " + std::to_string(rows) + "\n";
  for (std::size_t k = 0; k < rows; ++k) {
    // Rows carry the study's set number, not the position in the part: with firstSet 21 the first
    // row is set 21.
    out += "set " + std::to_string(part.firstSet + static_cast<int>(k)) + " " + std::to_string(part.setSizes[k]);
    if (permutation) {
      // The p-values come from the counts of every part; the random-set
      // ones only from the part whose relabellings start at 1.
      const PermutationPart& q = part.permutation;
      // Other parts may leave the random-set vectors empty, so they are indexed only here. The 1.0
      // written in their place keeps the row at ten values.
      const bool randomSets = q.firstRelabelling == 1;
      for (const std::string& field :
           {exact(part.results.statLS[k]), exact(part.results.statKS[k]), std::to_string(q.lsCount[k]),
            std::to_string(q.ksCount[k]), exact(randomSets ? q.randomSetPLS[k] : 1.0),
            exact(randomSets ? q.randomSetPKS[k] : 1.0)})
        out.append(1, ' ').append(field);
    } else {
      // Statistic and p-value alternate here, while a permutation row puts both statistics first.
      // The reader has a separate branch for each order.
      for (const std::string& field : {exact(part.results.statLS[k]), exact(part.results.pLS[k]),
                                       exact(part.results.statKS[k]), exact(part.results.pKS[k])})
        out.append(1, ' ').append(field);
    }
    for (const std::string& field : {exact(part.exact.pLS[k]), exact(part.exact.pKS[k])}) out.append(1, ' ').append(field);
    out += '\n';
  }
  // The right-hand side is built before anything is appended, so the checksum covers the text up
  // to and including the newline before 'end', the same bytes before() returns to the reader.
  out += "end " + sha256OfText(out) + "\n";
  return out;
}

bool parseShardPart(const std::string& text, ShardPart& part, std::string& problem) {
  // Clears whatever the caller's part held. On failure it stays filled up to the line that was
  // refused.
  part = ShardPart();
  PartLines lines(text);
  std::vector<std::string> f;
  // Names the line read last and returns false, so a check can report and leave in one statement.
  auto bad = [&](const std::string& what) {
    problem = "line " + std::to_string(lines.line()) + ": " + what;
    return false;
  };
  // The newline is part of the comparison, so a first line that merely begins with the expected
  // text, such as one ending in 30, is refused.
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
  // The input lines must come in the order of kInputFileNames; the same files in another order are
  // refused.
  for (int k = 0; k < kInputFileCount; ++k) {
    if (!lines.next("input", 2, f, problem)) return false;
    if (f[1] != kInputFileNames[k]) return bad(std::string("expected the checksum of ") + kInputFileNames[k]);
    part.inputChecksums[k] = f[2];
  }
  if (lines.nextStartsWith(std::string("input ") + kCovariateFileName + " ")) {
    if (!lines.next("input", 2, f, problem)) return false;
    part.covariateChecksum = f[2];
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
  part.nullMode = f[1];
  if (part.nullMode != "direct" && part.nullMode != "approximate" && part.nullMode != "exact" &&
      part.nullMode != "permutation")
    return bad("the null must be direct, approximate, exact or permutation");
  const bool permutation = part.nullMode == "permutation";
  PermutationPart& q = part.permutation;
  if (permutation && !parsePermutationLines(lines, q, problem)) return false;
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
  // All or nothing: with 500 genes the count is 0 or 500. The test comes before the resize, so the
  // vector is sized only to an agreed count.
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
    // Gene numbers must rise strictly within 1..genesRead, which rules out duplicates: 1, 3, 3
    // fails at the second 3.
    if (!parseInteger(f[1], gene) || gene < 1 || gene > part.genesRead ||
        (g > 0 && gene <= part.analysedGenes[g - 1]))
      return bad("'" + f[1] + "' is not the next analysed gene's number");
    if (!parseExact(f[2], part.statistics[g])) return bad("'" + f[2] + "' is not a statistic");
  }
  int rows = 0;
  if (!lines.next("rows", 1, f, problem)) return false;
  // Sets 21 to 40 need 20 rows. FROM is at least 1 by now, so the sum cannot overflow an int.
  if (!parseInteger(f[1], rows) || rows != part.lastSet - part.firstSet + 1)
    return bad("the part must have one row per set of its range");
  const std::size_t n = static_cast<std::size_t>(rows);
  part.setSizes.resize(n);
  part.results.statLS.resize(n);
  // Sized in both modes, but a permutation row has no final p-values, so pLS and pKS stay 0 there;
  // they have to be worked out from the counts of the parts together.
  part.results.pLS.resize(n);
  part.results.statKS.resize(n);
  part.results.pKS.resize(n);
  if (permutation) {
    q.lsCount.resize(n);
    q.ksCount.resize(n);
    q.randomSetPLS.resize(n);
    q.randomSetPKS.resize(n);
  }
  part.exact.pLS.resize(n);
  part.exact.pKS.resize(n);
  for (std::size_t k = 0; k < n; ++k) {
    if (!lines.next("set", permutation ? 10 : 8, f, problem)) return false;
    int index = 0;
    // Rows must follow each other without a gap or a repeat, so row k belongs to set firstSet + k
    // and the vectors need no index of their own.
    if (!parseInteger(f[1], index) || index != part.firstSet + static_cast<int>(k))
      return bad("expected the row of set " + std::to_string(part.firstSet + static_cast<int>(k)));
    if (!parseInteger(f[2], part.setSizes[k])) return bad("'" + f[2] + "' is not a set size");
    if (permutation) {
      if (!parseExact(f[3], part.results.statLS[k]) || !parseExact(f[4], part.results.statKS[k]) ||
          !parseCount(f[5], q.lsCount[k]) || !parseCount(f[6], q.ksCount[k]) ||
          !parseExact(f[7], q.randomSetPLS[k]) || !parseExact(f[8], q.randomSetPKS[k]) ||
          !parseExact(f[9], part.exact.pLS[k]) || !parseExact(f[10], part.exact.pKS[k]))
        return bad("a row must be: set, size, statLS, statKS, the two counts, the two random-set p-values, "
                   "exact pLS, exact pKS");
    } else if (!parseExact(f[3], part.results.statLS[k]) || !parseExact(f[4], part.results.pLS[k]) ||
               !parseExact(f[5], part.results.statKS[k]) || !parseExact(f[6], part.results.pKS[k]) ||
               !parseExact(f[7], part.exact.pLS[k]) || !parseExact(f[8], part.exact.pKS[k])) {
      return bad("a row must be: set, size, statLS, pLS, statKS, pKS, exact pLS, exact pKS");
    }
  }
  if (!lines.next("end", 1, f, problem)) return false;
  // Catches changes that still parse, such as an altered digit in a statistic.
  if (f[1] != sha256OfText(lines.before())) return bad("the checksum does not match the lines before it");
  // The checksum covers only what stands before the 'end' line, so anything after it has to be
  // refused separately.
  if (!lines.atEnd()) return bad("text follows the 'end' line");
  return true;
}
