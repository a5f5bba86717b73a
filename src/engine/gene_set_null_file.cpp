/*
 * Converts a GeneSetNullRecord to tab-separated text and back, and checks what it reads against
 * the study. The text starts with key-value lines, followed by a header line and one row per set.
 * The writer and the parser spell the keys and the header separately, so a change to one needs the
 * same change in the other. Reading from a folder goes through the parser first and then compares
 * the row count with the caller's set count. A missing file is a success with present set to
 * false.
 */
#include "engine/gene_set_null_file.h"

#include <sys/stat.h>

#include <charconv>
#include <cstdio>
#include <fstream>
#include <sstream>

#include "engine/folder_contract.h"
#include "engine/result_writers.h"

namespace {

// Tabs and line ends would break the key-value lines.
std::string oneLine(std::string text) {
  // Characters are swapped one for one, so a CR LF pair becomes two blanks, and the original line
  // ends do not come back when the file is read.
  for (char& c : text)
    if (c == '\t' || c == '\n' || c == '\r') c = ' ';
  return text;
}

// In the shortest exact form: the exact tails beside a permutation run go
// far below the 1e-8 that eight decimals would keep.
void appendPValue(std::string& out, double p) {
  // The shortest form of a double takes at most 24 characters, so 32 are enough. Should the
  // conversion fail, the range from buf to buf is empty and nothing is appended.
  char buf[32];
  const auto [end, ec] = std::to_chars(buf, buf + sizeof buf, p);
  out.append(buf, ec == std::errc() ? end : buf);
}

// The number must fill the whole text: "0.5x", an empty text and a leading blank are all refused.
// The table rows rely on this to refuse a fourth column.
bool parseNumber(const std::string& text, double& value) {
  const char* end = text.data() + text.size();
  auto [ptr, ec] = std::from_chars(text.data(), end, value);
  return ec == std::errc() && ptr == end;
}

bool parseCount(const std::string& text, long long& value) {
  const char* end = text.data() + text.size();
  auto [ptr, ec] = std::from_chars(text.data(), end, value);
  return ec == std::errc() && ptr == end && value >= 0;
}

// Inverts permutationDesignName by trying its names in turn, so the spellings live in one place.
// Any other text, "none" included, gives PermutationDesign::none and is not reported as an error.
PermutationDesign designNamed(const std::string& name) {
  for (PermutationDesign d : {PermutationDesign::twoClass, PermutationDesign::multiClass,
                              PermutationDesign::paired, PermutationDesign::survival})
    if (name == permutationDesignName(d)) return d;
  return PermutationDesign::none;
}

}  // namespace

const char* permutationDesignName(PermutationDesign design) {
  switch (design) {
    case PermutationDesign::twoClass: return "two-class";
    case PermutationDesign::multiClass: return "multi-class";
    case PermutationDesign::paired: return "paired";
    case PermutationDesign::survival: return "survival";
    case PermutationDesign::none: break;
  }
  return "none";
}

std::string geneSetNullText(const GeneSetNullRecord& r) {
  const PermutationNullOutcome& o = r.outcome;
  std::string out = "null\tpermutation\n";
  out += std::string("design\t") + permutationDesignName(o.design) + "\n";
  out += "relabelled_studies\t" + std::to_string(o.relabelledStudies) + "\n";
  // The count goes through relabellingCountText, and the parser compares a value that is no plain
  // number with that function's text for the cap.
  out += "distinct_relabellings\t" + relabellingCountText(o.distinctRelabellings) + "\n";
  out += std::string("every_relabelling\t") + (o.enumerated ? "1" : "0") + "\n";
  out += "mirror_images\t" + std::to_string(o.mirrorImages) + "\n";
  out += std::string("variance_model_refitted\t") + (o.varianceModelRefitted ? "1" : "0") + "\n";
  out += "variance_model_used\t" + std::to_string(o.varianceModelUsed) + "\n";
  out += "random_set_null\t" + oneLine(r.randomSetNull) + "\n";
  out += "sentence\t" + oneLine(r.sentence) + "\n";
  out += "warning\t" + oneLine(r.warning) + "\n";
  out += "Index\tpLS_random_sets\tpKS_random_sets\n";
  // The loop runs on randomSetPLS and indexes randomSetPKS alongside, so both must have the same
  // length. Without random-set p-values no row follows, but the header is still written because
  // the parser requires it.
  for (std::size_t i = 0; i < r.randomSetPLS.size(); ++i) {
    out += std::to_string(i + 1) + "\t";
    appendPValue(out, r.randomSetPLS[i]);
    out += "\t";
    appendPValue(out, r.randomSetPKS[i]);
    out += "\n";
  }
  return out;
}

bool writeGeneSetNullFile(const std::string& folder, const GeneSetNullRecord& record, std::string& error) {
  return replaceFile(folder, kGeneSetNullFileName, geneSetNullText(record), error);
}

bool parseGeneSetNullText(const std::string& path, const std::string& text, GeneSetNullRecord& r,
                          std::string& error) {
  // Clearing the record first means that a key the file lacks leaves its default value, not one
  // from an earlier read. After a failure the record holds whatever was parsed up to the bad line.
  r = {};
  std::istringstream in(text);
  std::string line;
  int lineNumber = 0;
  bool inTable = false;
  // Captures by reference, so the message quotes the line and number current at the time of the
  // call.
  auto fail = [&](const std::string& what) {
    error = path + ", line " + std::to_string(lineNumber) + ": " + what + " ('" + line + "')";
    return false;
  };
  while (std::getline(in, line)) {
    ++lineNumber;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    const std::size_t tab = line.find('\t');
    // The split is at the first tab. The row "3, tab, 0.01, tab, 0.2" gives the key "3" and keeps
    // the second tab in the value; a line without a tab becomes all key, with an empty value.
    const std::string key = line.substr(0, tab);
    const std::string value = tab == std::string::npos ? "" : line.substr(tab + 1);
    if (inTable) {
      // Row numbers must run 1, 2, 3 without a break: after two stored rows only index 3 passes,
      // so a repeated, skipped or blank row is refused.
      const std::size_t second = value.find('\t');
      double pls = 0, pks = 0;
      long long index = 0;
      if (second == std::string::npos || !parseCount(key, index) ||
          index != static_cast<long long>(r.randomSetPLS.size()) + 1 ||
          !parseNumber(value.substr(0, second), pls) || !parseNumber(value.substr(second + 1), pks))
        return fail("expected the set number " + std::to_string(r.randomSetPLS.size() + 1) +
                    " and two p-values, tab-separated");
      r.randomSetPLS.push_back(pls);
      r.randomSetPKS.push_back(pks);
      continue;
    }
    // A count is parsed inside the condition that matches its key, so a known key with a bad count
    // matches no branch and ends in the final else as a refused line.
    long long count = 0;
    if (key == "null") {
      if (value != "permutation") return fail("unknown null");
    } else if (key == "design") {
      r.outcome.design = designNamed(value);
    } else if (key == "relabelled_studies" && parseCount(value, count)) {
      r.outcome.relabelledStudies = static_cast<int>(count);
    } else if (key == "distinct_relabellings" && parseCount(value, count)) {
      r.outcome.distinctRelabellings = static_cast<std::uint64_t>(count);
    } else if (key == "distinct_relabellings" && value == relabellingCountText(relabellingCountCap())) {
      // Reached when parseCount refused the value; the cap's own text is then turned back into the
      // cap.
      r.outcome.distinctRelabellings = relabellingCountCap();
    } else if (key == "every_relabelling") {
      r.outcome.enumerated = value == "1";
    } else if (key == "mirror_images" && parseCount(value, count) && count >= 1) {
      r.outcome.mirrorImages = static_cast<int>(count);
    } else if (key == "variance_model_refitted") {
      r.outcome.varianceModelRefitted = value == "1";
    } else if (key == "variance_model_used" && parseCount(value, count)) {
      r.outcome.varianceModelUsed = static_cast<int>(count);
    } else if (key == "random_set_null") {
      r.randomSetNull = value;
    } else if (key == "sentence") {
      r.sentence = value;
    } else if (key == "warning") {
      r.warning = value;
    } else if (line == "Index\tpLS_random_sets\tpKS_random_sets") {
      inTable = true;
    } else {
      return fail("not a line of this file");
    }
  }
  // Catches a text that ends before its header. A text cut between two rows passes here and is
  // caught by the row count in readGeneSetNullFile.
  if (!inTable) {
    error = path + ": the table of random-set p-values is missing";
    return false;
  }
  return true;
}

bool readGeneSetNullFile(const std::string& folder, int setCount, GeneSetNullRecord& record,
                         bool& present, std::string& error) {
  const std::string path = folder + "/" + kGeneSetNullFileName;
  struct stat info {};
  present = stat(path.c_str(), &info) == 0;
  if (!present) return true;
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  // A failed open sets failbit without eofbit, which makes this test true.
  if (!in.good() && !in.eof()) {
    error = path + ": cannot be read";
    return false;
  }
  if (!parseGeneSetNullText(path, text.str(), record, error)) return false;
  // With "none" the columns are empty by design, so the count is not compared. Otherwise 49 rows
  // for a study of 50 sets are refused.
  if (record.randomSetNull != "none" && static_cast<int>(record.randomSetPLS.size()) != setCount) {
    error = path + " has " + std::to_string(record.randomSetPLS.size()) + " gene set rows, but the study has " +
            std::to_string(setCount) + " sets; run the engine again";
    return false;
  }
  return true;
}
