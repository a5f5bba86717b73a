/*
 * Turns an expression table, a sample sheet or CLS file and gene set files into a folder of engine
 * input. Options are checked first, then the table is read and its duplicate genes resolved, then
 * samples are mapped to a design and set members to gene numbers. These steps are ordered because
 * design and matching both rest on the table's final rows. A Preparation carries the message
 * stream and the warnings through all of it, while InputDigests hashes the inputs on a second
 * thread. Output files come next, and prepare.json last, since it holds their digests.
 */
#include "app/prepare/prepare_study.h"

#include <chrono>
#include <cmath>
#include <ctime>
#include <filesystem>
#include <cstdlib>
#include <set>
#include <thread>

#include <nlohmann/json.hpp>

#include "app/prepare/delimited_text.h"
#include "app/prepare/design_mapping.h"
#include "app/prepare/engine_files.h"
#include "app/prepare/expression_table.h"
#include "app/prepare/file_digest.h"
#include "app/prepare/gene_identifiers.h"
#include "app/prepare/gene_set_file.h"
#include "app/prepare/gene_set_matching.h"
#include "app/prepare/output_folder.h"
#include "app/prepare/sample_sheet.h"
#include "app/prepare/study_listings.h"
#include "app/prepare/text_lines.h"
#include "app/prepare/variance_use_filter.h"
#include "core/parallel_loops.h"

namespace {

using Json = nlohmann::ordered_json;

constexpr int kRefused = 2;
constexpr int kFailed = 1;
// Also the default of PrepareOptions::seed, so a run without --seed gets no note about seeds; the
// two must stay equal.
constexpr std::int64_t kFixedEngineSeed = 123456789;

// What the steps share. Options, folder and stream are references, so a Preparation must not
// outlive the call that made it.
struct Preparation {
  const PrepareOptions& options;
  const std::string& outFolder;
  std::ostream& messages;
  std::vector<std::string> warnings;

  // Says the error and hands back the status, so a caller can write return p.refuse(...) in one
  // step. It differs from fail only in the status: refuse is for input or options, fail for the
  // system.
  int refuse(const std::string& text) {
    messages << "error: " << text << '\n';
    return kRefused;
  }
  int fail(const std::string& text) {
    messages << "error: " << text << '\n';
    return kFailed;
  }
  // Shown at once and also kept for prepare.json. The record copies the list near its end, so a
  // warning given after that copy would be shown but not recorded.
  void warn(const std::string& text) {
    messages << "warning: " << text << '\n';
    warnings.push_back(text);
  }
  void note(const std::string& text) { messages << text << '\n'; }
};

// UTC in a fixed-width form, so that times sort as text. The text takes 20 characters and a
// closing null, which fit the 32 of the buffer. gmtime_r fills a local struct instead of one
// shared between threads, which matters while the digest thread runs.
std::string utcNow() {
  const std::time_t now = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
  std::tm parts{};
  gmtime_r(&now, &parts);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &parts);
  return text;
}

// For words that take a plain s: 0 gives "0 genes", 1 gives "1 gene", 2 gives "2 genes".
std::string plural(std::int64_t n, const std::string& word) {
  return std::to_string(n) + " " + word + (n == 1 ? "" : "s");
}

// Returns 0 or the status of the first refusal, and fills kind and duplicates on the way. Later
// checks lean on earlier ones: maxSize needs no lower bound of its own, because minSize is at
// least 1 by then and maxSize may not lie below it.
int checkOptions(Preparation& p, DesignKind& kind, DuplicateRule& duplicates) {
  const PrepareOptions& o = p.options;
  if (o.expression.empty()) return p.refuse("--expression is needed: the gene-by-sample table");
  if (o.samples.empty()) return p.refuse("--samples is needed: the sample sheet or CLS file");
  if (o.geneSets.empty()) return p.refuse("--gene-sets is needed: at least one GMT file");
  if (!designKindOf(o.design, kind))
    return p.refuse("--design " + shownValue(o.design) + " is none of two-class, multi-class, paired, survival");
  if (o.duplicates.empty() || o.duplicates == "refuse")
    duplicates = DuplicateRule::refuse;
  else if (o.duplicates == "first")
    duplicates = DuplicateRule::first;
  else if (o.duplicates == "mean")
    duplicates = DuplicateRule::mean;
  else
    return p.refuse("--duplicates " + shownValue(o.duplicates) + " is neither first nor mean");
  if (o.minSize < 1) return p.refuse("--min-size " + std::to_string(o.minSize) + ": a gene set needs at least 1 member");
  if (o.maxSize > kLargestEngineSet)
    return p.refuse("--max-size " + std::to_string(o.maxSize) + ": the engine takes gene sets of at most 5000 members");
  if (o.maxSize < o.minSize)
    return p.refuse("--max-size " + std::to_string(o.maxSize) + " is below --min-size " + std::to_string(o.minSize));
  // Written as a negated range so that NaN, which fails every comparison, is refused too. Both
  // ends are excluded here, whereas min-present may be exactly 0 or 1.
  if (!(o.alpha > 0.0 && o.alpha < 1.0)) return p.refuse("--alpha must lie between 0 and 1");
  if (!(o.minPresent >= 0.0 && o.minPresent <= 1.0)) return p.refuse("--min-present must lie between 0 and 1");
  if (o.seed < INT32_MIN || o.seed > INT32_MAX) return p.refuse("--seed must be a 32-bit integer");
  // insert reports false for a path already in the set, so the second mention is the one refused.
  std::set<std::string> seen;
  for (const std::string& g : o.geneSets)
    if (!seen.insert(g).second) return p.refuse("--gene-sets " + g + " is given twice");
  if (!o.null.empty() && o.null != "direct" && o.null != "approximate" && o.null != "permutation")
    return p.refuse("--null " + shownValue(o.null) + " is none of direct, approximate, permutation");
  // Only this pair contradicts itself: --approximate beside --null approximate says the same thing
  // twice and passes.
  if (o.null == "direct" && o.approximate)
    return p.refuse("--null direct and --approximate ask for two random-set modes: give one");
  if (o.permutations < 1)
    return p.refuse("--permutations " + std::to_string(o.permutations) + ": give a whole number of 1 or more");
  // Stands after designKindOf, which sets the kind this test reads.
  if (kind == DesignKind::survival && !o.classes.empty())
    return p.refuse("--classes does not apply to a survival design (its classes are censored and event)");
  return 0;
}

// Writes status only on failure; on success the caller's value stays as it was.
bool openLines(Preparation& p, TextLines& lines, const std::string& path, int& status) {
  if (lines.openFile(path, path)) return true;
  status = p.refuse(lines.error());
  return false;
}

// Two hints that never stop the run. The first needs both signs: values from 0 to 15000 warn, but
// a minimum of -0.5 or a maximum of exactly 100 does not, since either also occurs in log-scale
// data.
void warnAboutValues(Preparation& p, const ExpressionTable& t) {
  if (t.minimum >= 0.0 && t.maximum > 100.0) {
    std::string max;
    appendNumber(max, t.maximum);
    p.warn(p.options.expression + ": the values look unlogged (all at or above 0, the largest " + max +
           "); the tests expect log-scale values, e.g. log2(x + 1)");
  }
  std::vector<std::string> dates;
  std::int64_t count = 0;
  for (std::size_t g = 0; g < t.geneCount(); ++g)
    if (looksLikeSpreadsheetDate(t.geneIds[g])) {
      // Only the first five are spelled out, while count goes on: with 7 hits the warning says 7,
      // shows five and ends in an ellipsis.
      if (dates.size() < 5) dates.push_back(shownValue(t.geneIds[g]) + " at line " + std::to_string(t.geneLines[g]));
      ++count;
    }
  if (count > 0) {
    std::string shown;
    for (const std::string& d : dates) appendItem(shown, ", ", d);
    p.warn(p.options.expression + ": " + plural(count, "identifier") + " look" + (count == 1 ? "s" : "") +
           " like a date a spreadsheet made of a gene symbol (" + shown + (count > 5 ? ", ..." : "") +
           "): MARCH1, SEPT2 and DEC1 become 1-Mar, 2-Sep and 1-Dec when a table is opened in a spreadsheet; such genes match no gene set");
  }
}

// Tells a CLS file from a sample sheet by its content, not by its file name. The probe reads up to
// the first line that is not blank and is then dropped; the file is opened afresh so that the
// chosen reader starts at the top.
int readSamples(Preparation& p, const ExpressionTable& table, SampleSheet& sheet) {
  int status = 0;
  bool classFile = false;
  {
    TextLines probe;
    if (!openLines(p, probe, p.options.samples, status)) return status;
    std::string line;
    while (probe.next(line))
      if (!isBlankLine(line)) break;
    classFile = looksLikeClassFile(line);
  }
  TextLines lines;
  if (!openLines(p, lines, p.options.samples, status)) return status;
  std::string refusal;
  // A CLS file gives classes by position without naming samples, so its reader also needs the
  // table's sample ids in table order.
  const bool ok = classFile ? readClassFile(lines, table.sampleIds, sheet, refusal) : readSampleSheet(lines, sheet, refusal);
  if (!ok) return p.refuse(refusal);
  return 0;
}

void warnAboutMatching(Preparation& p, const std::vector<MemberMatchCount>& counts, const ExpressionTable& table) {
  for (const MemberMatchCount& c : counts) {
    // Doubling keeps the test in whole numbers: of 10 distinct members, 5 matched is enough and 4
    // warns. A source without members is skipped, as it has no share to judge.
    if (c.distinctMembers == 0 || 2 * c.matchedMembers >= c.distinctMembers) continue;
    const std::string tableKind = identifierKindOf(table.geneIds);
    const std::string memberKind = identifierKindOf(c.unmatchedSample);
    std::string text = c.source + ": " + std::to_string(c.matchedMembers) + " of the " + std::to_string(c.distinctMembers) +
                       " distinct gene set members match a gene of the table, fewer than half. The table's identifiers look like " +
                       tableKind + ", the unmatched members like " + memberKind + ". ";
    // Only the part before " (" is compared, so a difference in the bracketed detail does not
    // count as another kind. Without a bracket find gives npos and substr keeps the whole text.
    if (tableKind.substr(0, tableKind.find(" (")) != memberKind.substr(0, memberKind.find(" (")))
      text += "The wrong identifier type is the usual cause: map the table or the sets to one kind of identifier";
    else
      text += "Both are of one kind: the table may hold only part of the genes (" + std::to_string(table.geneCount()) +
              "), or the case differs (--ignore-case) or version suffixes do (--strip-version)";
    p.warn(text);
  }
}

// The path is kept as typed and also in absolute form, which still names the file when the record
// is read from another working folder. lexically_normal tidies the text alone: a/../b becomes b
// without looking at the disk.
Json inputRecord(const std::string& role, const std::string& path, const FileDigest& digest) {
  return Json{{"role", role},
              {"path", path},
              {"absolute_path", std::filesystem::absolute(path).lexically_normal().string()},
              {"size", digest.size},
              {"sha256", digest.sha256}};
}

// The inputs' digests, made on a thread of their own while the study is read.
struct InputDigests {
  // The thread writes digests, error and ok; read them only after the join, or the two threads
  // race.
  std::vector<FileDigest> digests;
  std::string error;
  bool ok = false;
  std::thread thread;
  void start(const std::vector<std::string>& paths) {
    // The paths are copied into the thread, but the results go through this, so the object must
    // stay in place until the join. Call start once: assigning to a thread that is still joinable
    // ends the program. There is one worker for each input file.
    thread = std::thread([this, paths] { ok = digestFiles(paths, static_cast<int>(paths.size()), digests, error); });
  }
  // Covers the early returns of prepareStudy: destroying a joinable std::thread would end the
  // program. A refusal after start therefore waits until the digests are finished.
  ~InputDigests() {
    if (thread.joinable()) thread.join();
  }
};

// Without a positive --threads the first argument is null, leaving the choice to the environment
// variable or the default. The error text is dropped and a result below 1 becomes one thread, so a
// thread count alone never refuses a study. The named string keeps the c_str pointer valid through
// the call.
int threadCountOf(const PrepareOptions& o) {
  std::string error;
  const std::string given = std::to_string(o.threads);
  const int threads = chooseThreadCount(o.threads > 0 ? given.c_str() : nullptr, std::getenv("GSENGINE_THREADS"), error);
  return threads > 0 ? threads : 1;
}

}  // namespace

// All refusals come before readyOutputFolder; from there on the result is 0 or 1. A new check of
// the input belongs above that call, so that a refused study does not cost the user the results of
// an earlier run.
int prepareStudy(const PrepareOptions& options, const std::string& outFolder, std::ostream& messages) {
  Preparation p{options, outFolder, messages, {}};
  DesignKind kind = DesignKind::twoClass;
  DuplicateRule duplicateRule = DuplicateRule::refuse;
  if (int status = checkOptions(p, kind, duplicateRule); status != 0) return status;
  if (outFolder.empty()) return p.refuse("the study folder to write is not named");

  // The order counts: expression first, samples second, then the gene sets. The record below
  // derives each input's role from its position, and the digests are read by the same index.
  std::vector<std::string> inputs = {options.expression, options.samples};
  inputs.insert(inputs.end(), options.geneSets.begin(), options.geneSets.end());
  for (const std::string& input : inputs)
    if (!std::filesystem::is_regular_file(input)) return p.refuse(input + ": no such file");
  std::string refusal;
  // Checked before anything is parsed, so that an unusable folder is reported without reading the
  // table first.
  if (!checkOutputFolder(outFolder, options.force, inputs, refusal)) return p.refuse(refusal);
  const int threads = threadCountOf(options);
  InputDigests inputDigests;
  inputDigests.start(inputs);

  // The table.
  ExpressionTable table;
  int status = 0;
  {
    TextLines lines;
    if (!openLines(p, lines, options.expression, status)) return status;
    ExpressionTableOptions tableOptions;
    tableOptions.idColumn = options.idColumn;
    tableOptions.threads = threads;
    if (!readExpressionTable(lines, tableOptions, table, refusal))
      return p.refuse(refusal);
    // Asked while the reader is still in scope; the suffix reaches both the record and the closing
    // note.
    if (lines.compressed()) table.format += " (gzip)";
  }
  for (const std::string& n : table.notes) p.note(n);
  // Taken before duplicates are resolved, because the record needs both counts: 20000 rows read
  // and 19950 left give 50 rows left out.
  const std::size_t genesInTable = table.geneCount();
  // One set of rules serves the duplicates, the gene numbers and the matching. If they differed,
  // two rows could still share a name at the time members are looked up.
  const IdentifierRules rules{options.stripVersion, options.ignoreCase};
  std::string duplicateNote;
  if (!resolveDuplicateGenes(table, rules, duplicateRule, options.expression, refusal, duplicateNote))
    return p.refuse(refusal);
  if (!duplicateNote.empty()) p.note(duplicateNote);
  warnAboutValues(p, table);

  // The design.
  SampleSheet sheet;
  if (int s = readSamples(p, table, sheet); s != 0) return s;
  DesignOptions designOptions;
  designOptions.kind = kind;
  designOptions.sampleColumn = options.sampleColumn;
  designOptions.classColumn = options.classColumn;
  designOptions.classes = options.classes;
  designOptions.pairColumn = options.pairColumn;
  designOptions.timeColumn = options.timeColumn;
  designOptions.eventColumn = options.eventColumn;
  DesignMapping design;
  // Needs the sample ids of the table, whose columns the design refers to; checkPairDifferences
  // then needs both the values and the finished design.
  if (!mapDesign(table.sampleIds, options.expression, sheet, designOptions, design, refusal)) return p.refuse(refusal);
  for (const std::string& w : design.warnings) p.warn(options.samples + ": " + w);
  if (!checkPairDifferences(table, design, options.expression, refusal)) return p.refuse(refusal);
  if (options.varianceModel && kind == DesignKind::survival)
    p.warn("--variance-model: the engine fits the model and keeps only the genes of the use filter, but its survival tests do not use the model");
  // Stays empty without the variance model and is still passed to writeExpressionFile, so empty
  // has to mean that no use filter applies.
  std::vector<char> useFlags;
  UseFilterCounts useCounts;
  if (options.varianceModel) computeUseFlags(table, design, options.minPresent, useFlags, useCounts);
  if (options.varianceModel && useCounts.used == 0)
    return p.refuse("--variance-model: no gene passes the use filter (present on at least " + std::to_string(options.minPresent) +
                    " of the arrays and not constant)");
  // The seed is written to the settings as given; this only tells the user that, say, 42 and 43
  // select the same random numbers.
  if (options.seed != 0 && options.seed != kFixedEngineSeed)
    p.note("--seed " + std::to_string(options.seed) + ": the engine has one fixed seed, 123456789, which every seed other than 0 selects");

  // The gene sets.
  std::vector<GeneSetEntry> sets;
  for (const std::string& path : options.geneSets) {
    TextLines lines;
    if (!openLines(p, lines, path, status)) return status;
    if (!readGeneSetFile(lines, sets, refusal))
      return p.refuse(refusal);
  }
  std::string prefixNote;
  // Runs after the last file, since a name shared between files shows only then, and before the
  // names go into sets.tsv and the record.
  if (!prefixNamesSharedAcrossFiles(sets, prefixNote, refusal)) return p.refuse(refusal);
  if (!prefixNote.empty()) p.warn(prefixNote);
  // Numbers follow the rows as they now stand. Removing or reordering rows after this point would
  // make the gene set file point at other genes than the expression file holds.
  const auto geneNumbers = geneNumbersOf(table.geneIds, rules);
  std::vector<MatchedGeneSet> matched;
  // matched runs parallel to sets: entry s of one belongs to entry s of the other, and kept.kept
  // holds such indexes.
  matchGeneSets(sets, geneNumbers, rules, threads, matched);
  std::vector<MemberMatchCount> matchCounts;
  countMemberMatches(sets, matched, table.geneCount(), rules, matchCounts);
  warnAboutMatching(p, matchCounts, table);
  KeptGeneSets kept;
  // Size means matched genes, not members listed in the file. With limits 5 and 500, a set of 600
  // members of which 300 match is kept, and one of 50 with 4 matches is too small.
  keepGeneSetsBySize(matched, {options.minSize, options.maxSize}, kept);
  if (kept.kept.empty())
    return p.refuse("no gene set left after matching: of " + plural(static_cast<std::int64_t>(sets.size()), "set") + ", " +
                    std::to_string(kept.tooSmall) + " match fewer than " + std::to_string(options.minSize) +
                    " genes of the table (--min-size) and " + std::to_string(kept.tooLarge) + " more than " +
                    std::to_string(options.maxSize) + " (--max-size)");

  // The folder.
  std::vector<std::string> removed;
  std::string error;
  // The first step that alters the folder for this run, and therefore placed after the last
  // refusal.
  if (!readyOutputFolder(outFolder, removed, error)) return p.fail(error);
  if (!removed.empty()) {
    std::string names;
    for (const std::string& r : removed) appendItem(names, ", ", r);
    p.note(outFolder + ": removed the results of an earlier run (" + names + ")");
  }
  EngineSettings settings;
  settings.alpha = options.alpha;
  settings.varianceModel = options.varianceModel ? 1 : 0;
  settings.survival = kind == DesignKind::survival ? 1 : 0;
  settings.seed = options.seed;
  // Either spelling turns the flag on; the condition binds as (a || b) ? 1 : 0. Permutation has no
  // field here and travels as words of the run command instead.
  settings.approximate = options.approximate || options.null == "approximate" ? 1 : 0;
  // Pointers into matched, to avoid copying the member lists; matched must not grow or change
  // until the gene set text is made.
  std::vector<const std::vector<int>*> keptMembers;
  for (const std::size_t s : kept.kept) keptMembers.push_back(&matched[s].genes);
  // The chain stops at the first failure, so error speaks of the file that failed. Files written
  // before it are not removed here.
  if (!writeFolderFile(outFolder, "class_perm_params.txt", settingsFileText(settings), error) ||
      !writeExpressionFile(outFolder, table, design, useFlags, threads, error) ||
      !writeFolderFile(outFolder, "GeneSet_data.txt", geneSetFileText(keptMembers), error) ||
      !writeFolderFile(outFolder, "genes.tsv", geneListText(table), error) ||
      !writeFolderFile(outFolder, "sets.tsv", setListText(sets, matched, kept.kept), error) ||
      !writeFolderFile(outFolder, "samples.tsv", sampleListText(table, design), error))
    return p.fail(error);

  // The record of what was read and written.
  Json record;
  record["program"] = "gsengine prepare";
  record["version"] = GSENGINE_VERSION;
  record["created"] = utcNow();
  record["command_line"] = options.commandLine;
  record["working_folder"] = std::filesystem::current_path().string();
  // The class names in class order (survival: censored, event), for the report.
  record["classes"] = design.classNames;
  Json inputRecords = Json::array();
  // The join makes the thread's results visible here and must precede the test of ok. It also
  // leaves nothing for the destructor to join.
  inputDigests.thread.join();
  if (!inputDigests.ok) return p.fail(inputDigests.error);
  for (std::size_t i = 0; i < inputs.size(); ++i)
    inputRecords.push_back(inputRecord(i == 0 ? "expression" : i == 1 ? "samples" : "gene_sets", inputs[i], inputDigests.digests[i]));
  record["inputs"] = inputRecords;
  Json textColumns = Json::array();
  for (const int c : table.textColumns) textColumns.push_back(table.columnNames[static_cast<std::size_t>(c)]);
  record["expression"] = {{"format", table.format},
                          {"identifier_column", table.columnNames[static_cast<std::size_t>(table.idColumn)]},
                          {"text_columns", textColumns},
                          {"genes_in_table", genesInTable},
                          {"duplicate_rows_left_out", genesInTable - table.geneCount()},
                          {"duplicates", options.duplicates.empty() ? "refuse" : options.duplicates},
                          {"genes_written", table.geneCount()},
                          {"samples_in_table", table.sampleCount()},
                          {"missing_values", table.missingCells},
                          {"minimum", table.minimum},
                          {"maximum", table.maximum},
                          {"strip_version", options.stripVersion},
                          {"ignore_case", options.ignoreCase}};
  Json leftOut = Json::array();
  // An empty leftOut means the sample is used; otherwise it holds the reason.
  for (const SamplePlacement& s : design.placements)
    if (!s.leftOut.empty()) leftOut.push_back({{"sample", s.sample}, {"reason", s.leftOut}});
  // In a paired design two samples make one array of differences, so 12 samples read count as 6
  // arrays.
  const std::size_t arrays = design.paired ? design.readSamples.size() / 2 : design.readSamples.size();
  record["design"] = {{"kind", designName(kind)},
                      {"samples_file_format", sheet.format},
                      {"sample_column", options.sampleColumn},
                      {"class_column", options.classColumn},
                      {"pair_column", options.pairColumn},
                      {"time_column", options.timeColumn},
                      {"event_column", options.eventColumn},
                      {"classes", design.classNames},
                      {"class_sizes", design.classSizes},
                      {"ngroup", design.ngroup},
                      {"paired", design.paired},
                      {"single_class_event", design.singleClassEvent},
                      {"arrays", arrays},
                      {"samples_used", design.readSamples.size()},
                      {"samples_left_out", design.leftOutCount},
                      {"left_out", leftOut}};
  // Under "null", direct and approximate both read "random sets", told apart by "approximate". The
  // permutation count is JSON null unless permutations were asked for, so the default of 1000 is
  // not mistaken for a number used.
  record["settings"] = {{"alpha", options.alpha},
                        {"variance_model", options.varianceModel},
                        {"seed", options.seed},
                        {"approximate", options.approximate || options.null == "approximate"},
                        {"null", options.null == "permutation" ? "permutation" : "random sets"},
                        {"permutations", options.null == "permutation" ? Json(options.permutations) : Json(nullptr)},
                        {"class_perm_params", settingsFileText(settings)}};
  if (options.varianceModel)
    record["variance_use_filter"] = {{"rule", "present on at least min_present of the arrays and not constant"},
                                     {"min_present", options.minPresent},
                                     {"used", useCounts.used},
                                     {"too_few_present", useCounts.tooFewPresent},
                                     {"constant", useCounts.constant}};
  Json files = Json::array();
  for (const MemberMatchCount& c : matchCounts) {
    std::int64_t setsInFile = 0;
    // Counts the sets as read, before the size limits, so it can exceed the number kept.
    for (const GeneSetEntry& s : sets) setsInFile += s.source == c.source ? 1 : 0;
    files.push_back({{"path", c.source},
                     {"sets", setsInFile},
                     {"distinct_members", c.distinctMembers},
                     {"matched_members", c.matchedMembers}});
  }
  Json leftOutSets = Json::array();
  // Turns the list of kept indexes into one flag per set, so that the loop below tests each set
  // without searching the list.
  std::vector<char> isKept(matched.size(), 0);
  for (const std::size_t s : kept.kept) isKept[s] = 1;
  for (std::size_t s = 0; s < matched.size(); ++s)
    if (!isKept[s]) {
      // A set left out broke one of the two limits, so one that is not too small must be too
      // large: with 5 and 500, 3 matches give the first reason and 620 the second.
      const bool small = static_cast<int>(matched[s].genes.size()) < options.minSize;
      leftOutSets.push_back({{"name", sets[s].name},
                             {"source", sets[s].source},
                             {"members_matched", matched[s].genes.size()},
                             {"reason", small ? "fewer than min_size members matched" : "more than max_size members matched"}});
    }
  record["gene_sets"] = {{"files", files},
                         {"min_size", options.minSize},
                         {"max_size", options.maxSize},
                         {"sets_read", sets.size()},
                         {"sets_kept", kept.kept.size()},
                         {"left_out_too_small", kept.tooSmall},
                         {"left_out_too_large", kept.tooLarge},
                         {"left_out", leftOutSets}};
  record["warnings"] = p.warnings;
  Json outputs = Json::array();
  // Has to name the same files as the writing chain above: a name without a file makes the digests
  // fail, and a file without a name goes unrecorded.
  const std::vector<std::string> outputNames = {"class_perm_params.txt", "LR_data.txt", "GeneSet_data.txt",
                                                "genes.tsv", "sets.tsv", "samples.tsv"};
  std::vector<std::string> outputPaths;
  for (const std::string& name : outputNames) outputPaths.push_back(outFolder + "/" + name);
  std::vector<FileDigest> outputDigests;
  // Digests are taken from the files on disk after writing, not from the texts in memory.
  if (!digestFiles(outputPaths, threads, outputDigests, error)) return p.fail(error);
  for (std::size_t i = 0; i < outputNames.size(); ++i)
    outputs.push_back({{"name", outputNames[i]}, {"size", outputDigests[i].size}, {"sha256", outputDigests[i].sha256}});
  record["outputs"] = outputs;
  // Written last, and not among its own outputs, as a file cannot hold its own digest.
  if (!writeFolderFile(outFolder, "prepare.json", record.dump(2) + "\n", error)) return p.fail(error);

  // What was done, in a few lines.
  p.note("expression: " + options.expression + " (" + table.format + "), " + plural(static_cast<std::int64_t>(table.geneCount()), "gene") +
         " x " + plural(static_cast<std::int64_t>(table.sampleCount()), "sample"));
  std::string classes;
  for (std::size_t c = 0; c < design.classNames.size(); ++c) {
    if (design.paired) {
      // No size here: both members of a pair occur equally often, and the number of pairs stands
      // in the note below.
      classes += std::string(c ? ", " : "") + (c ? "second" : "first") + " member " + shownValue(design.classNames[c]);
      continue;
    }
    // There can be more names than sizes, so this keeps the index below within classSizes.
    if (c >= design.classSizes.size()) break;
    classes += std::string(c ? ", " : "") + "class " + std::to_string(c + 1) + " " + shownValue(design.classNames[c]) +
               " (" + std::to_string(design.classSizes[c]) + ")";
  }
  // Replaces what the loop built: with names censored and event but one group of 12, it would have
  // said that class 1, censored, has 12 samples.
  if (kind == DesignKind::survival && design.ngroup == 1) classes = "every sample an event (" + std::to_string(design.classSizes[0]) + ")";
  // For pairs classSizes[0] is the number of pairs; other designs show the array count from above.
  p.note(std::string("design: ") + designName(kind) + ", " +
         (design.paired ? plural(design.classSizes[0], "pair") + " (differences first - second), " : plural(static_cast<std::int64_t>(arrays), "array") + ", ") +
         classes + (design.leftOutCount > 0 ? "; " + plural(design.leftOutCount, "sample") + " left out (samples.tsv says why)" : ""));
  if (options.varianceModel)
    p.note("variance model: " + std::to_string(useCounts.used) + " genes pass the use filter, " +
           std::to_string(useCounts.tooFewPresent) + " are present on too few arrays, " + std::to_string(useCounts.constant) +
           " are constant");
  p.note("gene sets: " + plural(static_cast<std::int64_t>(sets.size()), "set") + " read, " + std::to_string(kept.kept.size()) +
         " kept, " + std::to_string(kept.tooSmall) + " with fewer than " + std::to_string(options.minSize) + " and " +
         std::to_string(kept.tooLarge) + " with more than " + std::to_string(options.maxSize) + " matched members left out");
  // Direct and approximate are already in the settings file, so only a permutation run adds words
  // to the suggested command.
  std::string run = "gsengine " + outFolder;
  for (const std::string& word : engineNullWords(options)) run += " " + word;
  p.note("wrote " + outFolder + " (run it with: " + run + ")");
  return 0;
}

std::vector<std::string> engineNullWords(const PrepareOptions& options) {
  if (options.null != "permutation") return {};
  return {"--null", "permutation", "--permutations", std::to_string(options.permutations)};
}
