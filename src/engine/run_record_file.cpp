/*
 * Writes and reads the text record of a run, and makes the file checksums that go into it.
 * runRecordText puts one tab-separated key and value on each line in a fixed order, then the input
 * files, then the results; parseRunRecord expects exactly that order through RecordLines, so the
 * two must change together. Reading is strict: a missing, misplaced or malformed line refuses the
 * whole record. The checksum functions fill the lists that the record carries.
 */
#include "engine/run_record_file.h"

#include <sys/stat.h>

#include <charconv>
#include <fstream>
#include <sstream>

#include "engine/checksum.h"
#include "engine/folder_contract.h"
#include "engine/result_writers.h"

namespace {

// The sources parseRunRecord tries by name. One that is missing here could be written but not read
// back.
constexpr SeedSource kSources[] = {SeedSource::fixed, SeedSource::given, SeedSource::clock};

// The fields of one line, split at tabs.
std::vector<std::string> fieldsOf(const std::string& line) {
  // Empty fields are kept: "a\t\tb" gives "a", "" and "b". An empty line gives one empty field, so
  // callers may look at the first field without checking the count.
  std::vector<std::string> fields;
  std::size_t start = 0;
  while (true) {
    const std::size_t tab = line.find('\t', start);
    fields.push_back(line.substr(start, tab == std::string::npos ? std::string::npos : tab - start));
    if (tab == std::string::npos) return fields;
    start = tab + 1;
  }
}

// True only when the number is the whole text. from_chars takes no leading blank or plus sign,
// stops at the x of "12x", and reports a value too large for the type, so each of these is
// refused.
template <typename Integer>
bool decimalOf(const std::string& text, Integer& value) {
  const char* end = text.data() + text.size();
  const auto [ptr, ec] = std::from_chars(text.data(), end, value);
  return !text.empty() && ec == std::errc() && ptr == end;
}

// Reads the record line by line, each key in its place.
class RecordLines {
 public:
  explicit RecordLines(const std::string& text) : in_(text) {}
  // The value of the next line when it is `key<TAB>value`.
  bool value(const char* key, std::string& out) {
    // The line is consumed even when its key does not match, so a caller cannot try another key on
    // it; a mismatch has to end the parse.
    std::string line;
    if (!std::getline(in_, line)) return false;
    const std::vector<std::string> f = fieldsOf(line);
    if (f.size() != 2 || f[0] != key) return false;
    out = f[1];
    return true;
  }
  template <typename Integer>
  bool number(const char* key, Integer& out) {
    std::string text;
    return value(key, text) && decimalOf(text, out);
  }
  // The input lines, then the result lines, to the end of the text; false
  // for any other line, or an input line after a result line.
  bool files(std::vector<RunFileChecksum>& inputs, std::vector<RunFileChecksum>& results) {
    // Runs to the end of the text, so it must be called after the keyed lines have been read.
    for (std::string line; std::getline(in_, line);) {
      const std::vector<std::string> f = fieldsOf(line);
      RunFileChecksum c;
      // Once a result has been stored, an "input" line no longer counts as one and falls into the
      // refusal below.
      const bool input = f[0] == "input" && results.empty();
      // The field count is tested before fields 1 to 3 are used, which keeps short lines from
      // being read out of range. The checksum need only be present; its form is not checked.
      if (!(input || f[0] == "result") || f.size() != 4 || f[1].empty() || !decimalOf(f[2], c.bytes) ||
          f[3].empty())
        return false;
      c.name = f[1];
      c.sha256 = f[3];
      if (input)
        inputs.push_back(c);
      else
        results.push_back(c);
    }
    return true;
  }

 private:
  std::istringstream in_;
};

// The four fields must stay in the order RecordLines::files reads them: kind, name, bytes,
// checksum.
std::string fileLine(const char* kind, const RunFileChecksum& c) {
  return std::string(kind) + "\t" + c.name + "\t" + std::to_string(c.bytes) + "\t" + c.sha256 + "\n";
}

}  // namespace

// The same words serve for writing the record and, compared one by one, for reading it, so
// changing one makes older records unreadable.
const char* seedSourceName(SeedSource source) {
  switch (source) {
    case SeedSource::fixed: return "fixed";
    case SeedSource::given: return "given";
    case SeedSource::clock: return "clock";
  }
  return "fixed";
}

std::string designName(const ExpressionData& data, const RunSettings& settings) {
  // The order decides: a survival analysis is called that whatever the classes are, and a paired
  // design is named before the classes are counted. Three unpaired classes give "multi-class".
  if (settings.survivalAnalysis == 1) return "survival";
  if (data.paired == 1) return "paired";
  return data.classSizes.size() == 2 ? "two-class" : "multi-class";
}

// Every line ends in a newline and every key is written, even when its value is 0, because the
// reader skips none.
std::string runRecordText(const RunRecord& r) {
  std::string s = "seed\t" + std::to_string(r.seed.seed) + "\nsource\t" + seedSourceName(r.seed.source) + "\n";
  s += std::string("null\t") + nullModeName(r.nullMode) + "\n";
  s += "permutations_asked\t" + std::to_string(r.permutationsAsked) + "\n";
  s += "permutations_used\t" + std::to_string(r.permutationsUsed) + "\n";
  s += std::string("permutations_all\t") + (r.permutationsAll ? "1" : "0") + "\n";
  s += "threads\t" + std::to_string(r.threads) + "\n";
  s += "design\t" + r.design + "\n";
  s += "version\t" + r.version + "\n";
  for (const RunFileChecksum& c : r.inputs) s += fileLine("input", c);
  for (const RunFileChecksum& c : r.results) s += fileLine("result", c);
  return s;
}

bool writeRunRecord(const std::string& folder, const RunRecord& record, std::string& error) {
  return replaceFile(folder, kRunRecordFileName, runRecordText(record), error);
}

bool parseRunRecord(const std::string& path, const std::string& text, RunRecord& record, std::string& error) {
  // Filled on the side and copied to `record` only at the end, so a refused text leaves the
  // caller's record as it was.
  RunRecord r;
  RecordLines lines(text);
  std::string source, mode, all, design, version;
  // The && chain stops at the first line that does not fit. Its order is the order of the lines,
  // since each call consumes one.
  bool known = lines.number("seed", r.seed.seed) && lines.value("source", source);
  bool sourceKnown = false;
  for (const SeedSource s : kSources)
    if (source == seedSourceName(s)) {
      r.seed.source = s;
      sourceKnown = true;
    }
  // An unknown source stops the chain here, before the next line is read.
  known = known && sourceKnown && lines.value("null", mode) && nullModeOfName(mode, r.nullMode) &&
          lines.number("permutations_asked", r.permutationsAsked) &&
          lines.number("permutations_used", r.permutationsUsed) && lines.value("permutations_all", all) &&
          (all == "0" || all == "1") && lines.number("threads", r.threads) && lines.value("design", design) &&
          lines.value("version", version);
  // The file lines are read only when all keyed lines were good; after a failure the stream would
  // stand at the wrong line.
  if (!known || !lines.files(r.inputs, r.results)) {
    error = path + ": not the record of a run (seed, source, null, permutations_asked, permutations_used, "
                   "permutations_all, threads, design, version, then the inputs and the results)";
    return false;
  }
  r.permutationsAll = all == "1";
  r.design = design;
  r.version = version;
  record = r;
  return true;
}

bool readRunRecord(const std::string& path, RunRecord& record, std::string& error) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    error = path + ": cannot be read";
    return false;
  }
  std::ostringstream text;
  // An empty file is not a read error: its empty text goes to parseRunRecord, which refuses it for
  // want of a seed line.
  text << in.rdbuf();
  if (in.bad()) {
    error = path + ": cannot be read";
    return false;
  }
  return parseRunRecord(path, text.str(), record, error);
}

bool checksumFolderFiles(const std::string& folder, const std::vector<std::string>& names,
                         std::vector<RunFileChecksum>& checksums, std::string& error) {
  // The list is replaced, not extended. After a failure it holds the files done before the one
  // that failed.
  checksums.clear();
  for (const std::string& name : names) {
    const std::string path = folder + "/" + name;
    struct stat info {};
    // A name without a regular file behind it is passed over without an error, so the list may be
    // shorter than `names`.
    if (::stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) continue;
    RunFileChecksum c;
    c.name = name;
    if (!sha256OfFile(path, c.sha256, c.bytes, error)) return false;
    checksums.push_back(c);
  }
  return true;
}

bool checksumResultFiles(const std::string& folder, std::vector<RunFileChecksum>& checksums, std::string& error) {
  std::vector<std::string> names;
  // The record is left out because it will contain these checksums and cannot hold its own. The
  // std::string makes this a comparison of text and not of pointers.
  for (const char* name : kResultFiles)
    if (std::string(name) != kRunRecordFileName) names.emplace_back(name);
  return checksumFolderFiles(folder, names, checksums, error);
}
