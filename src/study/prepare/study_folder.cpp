/*
 * Writes a prepared study into its output folder and records how it was made. writePreparedFolder
 * runs the steps in a fixed order: check and hold the folder, write the study files, wait for the
 * input digests, write prepare.json, then tell the user; after a failure the remaining steps are
 * skipped. The functions that return Json each build one part of prepare.json from the
 * PreparedStudy and the options. The record comes after the files because it holds their sizes and
 * checksums, and the expression file's digest is passed on from its writer to spare a second read.
 */
#include "study/prepare/study_folder.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <filesystem>

#include <nlohmann/json.hpp>

#include "study/prepare/delimited_text.h"
#include "study/prepare/output_folder.h"
#include "study/prepare/prepare_options.h"
#include "study/prepare/study_listings.h"
#include "study/prepare/text_lines.h"
#include "study/tsv_field.h"
#include "core/outcome.h"
#include "engine/checksum.h"
#include "engine/folder_contract.h"
#include "engine/folder_hold.h"

namespace {

using Json = nlohmann::ordered_json;

}  // namespace

// gmtime_r fills a struct of the caller's own, so calls from several threads do not share a
// buffer. The text is exact to the second, and its final Z marks UTC.
std::string utcNowText() {
  const std::time_t now = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
  std::tm parts{};
  gmtime_r(&now, &parts);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &parts);
  return text;
}

namespace {

// A paired design tests one difference per pair, so 12 samples read make 6 arrays.
std::size_t arraysOf(const DesignMapping& design) {
  return design.paired ? design.readSamples.size() / 2 : design.readSamples.size();
}

}  // namespace

// The digest must be filled in before this is called; it is copied, not computed. The absolute
// path is tidied as text only, so "." and ".." go but symbolic links are not followed.
nlohmann::ordered_json preparedInputRecord(const PreparedInput& input) {
  return Json{{"role", input.role},
              {"path", input.path},
              {"absolute_path", std::filesystem::absolute(input.path).lexically_normal().string()},
              {"size", input.digest.size},
              {"sha256", input.digest.sha256}};
}

namespace {

Json expressionRecord(const PreparedStudy& s, const PrepareOptions& o) {
  const ExpressionTable& table = s.table;
  // The table keeps its text columns as indexes; the record gives their names, which still mean
  // something without the table.
  Json textColumns = Json::array();
  for (const int c : table.textColumns) textColumns.push_back(table.columnNames[static_cast<std::size_t>(c)]);
  // An empty duplicates option is written as "refuse", so the record never leaves the choice
  // blank. With 12000 genes in the table and 11950 written, duplicate_rows_left_out is 50.
  return {{"format", table.format},
          {"identifier_column", table.columnNames[static_cast<std::size_t>(table.idColumn)]},
          {"text_columns", textColumns},
          {"genes_in_table", s.genesInTable},
          {"duplicate_rows_left_out", s.genesInTable - table.geneCount()},
          {"duplicates", o.duplicates.empty() ? "refuse" : o.duplicates},
          {"genes_written", table.geneCount()},
          {"samples_in_table", table.sampleCount()},
          {"missing_values", table.missingCells},
          {"minimum", table.minimum},
          {"maximum", table.maximum},
          {"strip_version", o.stripVersion},
          {"ignore_case", o.ignoreCase}};
}

Json designRecord(const PreparedStudy& s, const PrepareOptions& o) {
  const DesignMapping& design = s.design;
  // A placement with an empty `leftOut` belongs to a sample in use; otherwise the text is the
  // reason it was dropped.
  Json leftOut = Json::array();
  for (const SamplePlacement& p : design.placements)
    if (!p.leftOut.empty()) leftOut.push_back({{"sample", p.sample}, {"reason", p.leftOut}});
  // The column options are recorded as the user gave them, empty ones included. In a paired design
  // "arrays" is half of "samples_used".
  return {{"kind", designName(s.kind)},
          {"samples_file_format", s.samplesFormat},
          {"sample_column", o.sampleColumn},
          {"class_column", o.classColumn},
          {"pair_column", o.pairColumn},
          {"time_column", o.timeColumn},
          {"event_column", o.eventColumn},
          {"classes", design.classNames},
          {"class_sizes", design.classSizes},
          {"ngroup", design.ngroup},
          {"paired", design.paired},
          {"single_class_event", design.singleClassEvent},
          {"arrays", arraysOf(design)},
          {"samples_used", design.readSamples.size()},
          {"samples_left_out", design.leftOutCount},
          {"left_out", leftOut}};
}

// Each covariate, how it entered, and the terms it gave the model.
Json covariateRecord(const CovariateDesign& c) {
  Json columns = Json::array();
  for (const CovariateColumn& column : c.columns) {
    Json terms = Json::array();
    // A column's terms are one unbroken stretch of termNames: firstTerm 3 with termCount 2 takes
    // entries 3 and 4.
    for (std::size_t k = column.firstTerm; k < column.firstTerm + column.termCount; ++k) terms.push_back(c.termNames[k]);
    // Anything that is neither `number` nor `factor` falls to the last text, so a new kind of
    // entry would need its own case here.
    const char* entry = column.entry == CovariateEntry::number ? "number" : column.entry == CovariateEntry::factor ? "factor" : "factor (--factors)";
    Json record = {{"column", column.name}, {"entered_as", entry}, {"described", covariateEntryText(column)}, {"terms", terms}};
    // A numeric covariate has no "levels" key at all, rather than an empty one.
    if (column.entry != CovariateEntry::number) record["levels"] = column.levels;
    columns.push_back(record);
  }
  return columns;
}

Json geneSetRecord(const PreparedStudy& s, const PrepareOptions& o) {
  Json files = Json::array();
  for (const MemberMatchCount& c : s.matchCounts) {
    std::int64_t setsInFile = 0;
    // Sets are tied to their file by comparing the source text, so both lists must spell the path
    // alike.
    for (const GeneSetEntry& e : s.geneSets) setsInFile += e.source == c.source ? 1 : 0;
    files.push_back({{"path", c.source},
                     {"sets", setsInFile},
                     {"distinct_members", c.distinctMembers},
                     {"matched_members", c.matchedMembers}});
  }
  Json leftOutSets = Json::array();
  // kept.kept lists indexes into `matched`; the flags turn it into a direct lookup, so the sets
  // left out can be listed in their original order.
  std::vector<char> isKept(s.matched.size(), 0);
  for (const std::size_t k : s.kept.kept) isKept[k] = 1;
  for (std::size_t k = 0; k < s.matched.size(); ++k)
    if (!isKept[k]) {
      // The reason is worked out here: a set that was not kept and is not below the minimum must
      // be above the maximum. With min_size 15, a set with 9 matched members is too small, while
      // one left out with 800 is too large.
      const bool small = static_cast<int>(s.matched[k].genes.size()) < o.minSize;
      leftOutSets.push_back({{"name", s.geneSets[k].name},
                             {"source", s.geneSets[k].source},
                             {"members_matched", s.matched[k].genes.size()},
                             {"reason", small ? "fewer than min_size members matched" : "more than max_size members matched"}});
    }
  return {{"files", files},
          {"min_size", o.minSize},
          {"max_size", o.maxSize},
          {"sets_read", s.geneSets.size()},
          {"sets_kept", s.kept.kept.size()},
          {"left_out_too_small", s.kept.tooSmall},
          {"left_out_too_large", s.kept.tooLarge},
          {"left_out", leftOutSets}};
}

Json countRecord(const PreparedStudy& s) {
  const CountedGenes& c = s.counted;
  Json libraries = Json::array();
  // The sample names, library sizes and factors are parallel lists with one entry per sample.
  for (std::size_t j = 0; j < c.samples.size(); ++j)
    libraries.push_back({{"sample", c.samples[j]}, {"library_size", c.librarySizes[j]}, {"norm_factor", c.normFactors[j]}});
  // A gene that fails both tests is counted in both sums, so they can add up to more than
  // genes_filtered: 5 low only, 3 few only and 2 both give 7 and 5 for 10 genes filtered.
  std::int64_t lowTotal = 0, fewSamples = 0;
  for (const CountFilterReason r : c.reasons) {
    lowTotal += r == CountFilterReason::lowTotalCount || r == CountFilterReason::both ? 1 : 0;
    fewSamples += r == CountFilterReason::fewSamplesExpressed || r == CountFilterReason::both ? 1 : 0;
  }
  // The filter, normalisation and values entries are fixed texts, not read from the study. If the
  // settings used for counting change, these must be changed with them.
  return {{"filter", "filterByExpr defaults: min.count 10, min.total.count 15, large.n 10, min.prop 0.7"},
          {"filter_groups", c.grouped ? "the design's classes" : "none: every sample"},
          {"cpm_cutoff", c.thresholds.cpmCutoff},
          {"samples_needed", c.thresholds.samplesNeeded},
          {"genes_in_table", c.reasons.size()},
          {"genes_kept", c.kept},
          {"genes_filtered", static_cast<std::int64_t>(c.reasons.size()) - c.kept},
          {"filtered_low_total_count", lowTotal},
          {"filtered_few_samples_expressed", fewSamples},
          {"normalisation", "TMM (logratioTrim 0.3, sumTrim 0.05, weighted), library sizes over the kept genes"},
          {"values", "log2-CPM, prior count 2"},
          {"libraries", libraries}};
}

}  // namespace

// Created when missing, held, an earlier run's results removed and named.
Outcome readyStudyFolder(PrepareMessages& p, const std::string& folder, HeldFolder& held) {
  std::error_code ec;
  // Missing parent folders are made too, and a folder that is already there is no error.
  std::filesystem::create_directories(folder, ec);
  if (ec) {
    p.fail(folder + ": cannot create the folder (" + ec.message() + ")");
    return Outcome::writeFailure;
  }
  // Listed before the folder is held and made ready, because afterwards the files may be gone and
  // could not be named.
  std::vector<std::string> earlier;
  // A file whose presence cannot be checked counts as absent; it is then just not named in the
  // note.
  for (const std::string& name : studyResultFiles())
    if (std::filesystem::exists(folder + "/" + name, ec)) earlier.push_back(name);
  std::string message;
  if (const Outcome o = holdFolder(folder, held, message); o != Outcome::finished) {
    p.end(o, message);
    return o;
  }
  // The hold marks the run unfinished; prepare leaves no run status at all.
  std::vector<std::string> removed;
  if (!readyOutputFolder(folder, removed, message)) {
    p.fail(message);
    return Outcome::writeFailure;
  }
  // The note comes only once the folder is ready, so it never claims a removal that failed.
  if (!earlier.empty()) {
    std::string names;
    for (const std::string& r : earlier) appendItem(names, ", ", r);
    p.note(folder + ": removed the results of an earlier run (" + names + ")");
  }
  return Outcome::finished;
}

// Checks the folder before readyStudyFolder creates, holds or clears anything. A refused check
// ends as refused input, not as a write failure.
Outcome holdOutputFolder(PrepareMessages& p, const std::string& folder, bool force,
                         const std::vector<PreparedInput>& inputs, HeldFolder& held) {
  std::vector<std::string> paths;
  for (const PreparedInput& input : inputs) paths.push_back(input.path);
  std::string error;
  if (!checkOutputFolder(folder, force, paths, error)) {
    p.refuse(error);
    return Outcome::refusedInput;
  }
  // Set before readyStudyFolder passes `held` on, so that the input paths are in place by the time
  // the folder is held.
  held.kept = paths;
  return readyStudyFolder(p, folder, held);
}

// step.kind carries the state: each stage runs only while it is still `finished`, so the first
// failure decides the outcome. A null `inputDigests` means the digests already in `inputs` are
// recorded as they are.
StepOutcome writePreparedFolder(const PreparedStudy& s, const PrepareOptions& o, const std::string& folder,
                                const std::vector<PreparedInput>& inputs, HeldFolder& held, std::ostream& messages,
                                std::vector<RunFileChecksum>* written, DigestsUnderway* inputDigests) {
  StepOutcome step;
  step.warnings = s.warnings;
  PrepareMessages p{messages, o.quiet, step.warnings};
  std::string error;
  step.kind = holdOutputFolder(p, folder, o.force, inputs, held);
  FileDigest expressionDigest;
  // The writer also fills expressionDigest, which writePrepareRecord uses further down.
  if (step.kind == Outcome::finished && !writeStudyFiles(s, folder, o.threads, error, &expressionDigest)) {
    p.fail(error);
    step.kind = Outcome::writeFailure;
  }
  // A copy, since `inputs` is const and the digests may only be known after the wait below.
  std::vector<PreparedInput> recorded = inputs;
  if (step.kind == Outcome::finished && inputDigests != nullptr) {
    // Waited for after the study files are written, as nothing before the record needs the input
    // digests. If an earlier step failed, this function does not wait at all.
    if (inputDigests->wait()) {
      // The digests are matched by position, so they must have been started in the order of
      // `inputs`.
      for (std::size_t i = 0; i < recorded.size(); ++i) recorded[i].digest = inputDigests->digests[i];
    } else if (inputDigests->changed) {
      // An input that changed is refused as bad input; any other failure of the wait counts as a
      // read failure.
      p.refuse(inputDigests->error);
      step.kind = Outcome::refusedInput;
    } else {
      p.fail(inputDigests->error);
      step.kind = Outcome::readFailure;
    }
  }
  if (step.kind == Outcome::finished && !writePrepareRecord(s, o, folder, recorded, error, written, &expressionDigest)) {
    p.fail(error);
    step.kind = Outcome::writeFailure;
  }
  // The summary appears only once prepare.json is written, so a user who sees it has a complete
  // folder.
  if (step.kind == Outcome::finished) notePrepared(s, o, p);
  step.message = p.ending;
  return step;
}

// The JSON type keeps keys in the order they are added, so these come first in the file and
// callers append their own sections after them.
Json preparedRecordOpening(const char* program, const PrepareOptions& o) {
  Json record;
  record["program"] = program;
  record["version"] = GSENGINE_VERSION;
  record["created"] = utcNowText();
  record["command_line"] = o.commandLine;
  // Lets relative paths in the recorded command line be traced to real places.
  record["working_folder"] = std::filesystem::current_path().string();
  record["threads"] = o.threads;
  return record;
}

// Stops at the first input that is not a regular file and returns what fail or refuse gives; 0
// means every input passed. `bySystem` chooses between a failure of the system and a refusal of
// the input.
int refuseIrregularInputs(PrepareMessages& p, const std::vector<std::string>& inputs) {
  for (const std::string& input : inputs) {
    bool bySystem = false;
    if (const std::string why = notARegularFile(input, bySystem); !why.empty())
      return bySystem ? p.fail(why) : p.refuse(why);
  }
  return 0;
}

// The order here is the order of the "outputs" section. prepare.json is not among them, since a
// file cannot hold its own checksum. The filtered gene list depends on the study, so
// writePrepareRecord adds it.
const std::vector<std::string>& preparedFileNames() {
  static const std::vector<std::string> names = {"class_perm_params.txt", "LR_data.txt", "GeneSet_data.txt",
                                                 "genes.tsv",             "sets.tsv",    "samples.tsv"};
  return names;
}

namespace {

// A folder prepared without covariates holds no covariates file, whatever
// an earlier prepare left there.
bool writeCovariateFile(const PreparedStudy& s, const std::string& folder, std::string& error) {
  const std::string path = folder + "/" + kCovariateFileName;
  if (!s.covariates.termNames.empty())
    return writeFolderFile(folder, kCovariateFileName, covariateFileText(s.covariates), error);
  std::error_code removal;
  // Removing a file that is not there sets no error, so only a real failure to remove reaches the
  // message below.
  std::filesystem::remove(path, removal);
  if (!removal) return true;
  error = path + ": cannot be removed (" + removal.message() + ")";
  return false;
}

}  // namespace

// The genes the count filter left out, for the report's genes.tsv; an
// earlier study's list goes when this one has none.
bool writeFilteredGeneList(const PreparedStudy& s, const std::string& folder, std::string& error) {
  // counted.used decides between writing and removing, so a list left from an earlier run cannot
  // be taken for this study's.
  if (s.counted.used) return writeFolderFile(folder, kFilteredGeneListName, filteredGeneListText(s.counted), error);
  std::error_code ec;
  std::filesystem::remove(folder + "/" + kFilteredGeneListName, ec);
  if (!ec) return true;
  error = folder + "/" + kFilteredGeneListName + ": cannot remove an earlier study's list (" + ec.message() + ")";
  return false;
}

// The calls are chained with &&, so the first failure stops the rest and its message stays in
// `error`. Files written before it remain in the folder.
bool writeStudyFiles(const PreparedStudy& s, const std::string& folder, int threads, std::string& error,
                     FileDigest* expressionDigest) {
  // Pointers into s.matched, to avoid copying the member lists; they hold because `s` is not
  // changed during the call.
  std::vector<const std::vector<int>*> keptMembers;
  // GeneSet_data.txt and sets.tsv are both written from kept.kept in the same order, which keeps
  // the sets of the two files in step.
  for (const std::size_t k : s.kept.kept) keptMembers.push_back(&s.matched[k].genes);
  return writeFilteredGeneList(s, folder, error) && writeFolderFile(folder, "class_perm_params.txt", settingsFileText(s.settings), error) &&
         writeExpressionFile(folder, s.table, s.design, s.useFlags, threads, error, expressionDigest) &&
         writeFolderFile(folder, "GeneSet_data.txt", geneSetFileText(keptMembers), error) &&
         writeFolderFile(folder, "genes.tsv", geneListText(s.table), error) &&
         writeFolderFile(folder, "sets.tsv", setListText(s.geneSets, s.matched, s.kept.kept), error) &&
         writeFolderFile(folder, "samples.tsv", sampleListText(s.table, s.design), error) &&
         writeCovariateFile(s, folder, error);
}

// Builds prepare.json and writes it last. The study files must already be complete in `folder`,
// because their digests are taken here, except for the expression file when its digest is passed
// in.
bool writePrepareRecord(const PreparedStudy& s, const PrepareOptions& o, const std::string& folder,
                        const std::vector<PreparedInput>& inputs, std::string& error,
                        std::vector<RunFileChecksum>* written, const FileDigest* expressionDigest) {
  Json record = preparedRecordOpening("gsengine prepare", o);
  // The class names in class order (survival: censored, event), for the report.
  record["classes"] = s.design.classNames;
  Json inputRecords = Json::array();
  for (const PreparedInput& input : inputs) inputRecords.push_back(preparedInputRecord(input));
  record["inputs"] = inputRecords;
  record["expression"] = expressionRecord(s, o);
  record["design"] = designRecord(s, o);
  if (!s.covariates.columns.empty()) record["covariates"] = covariateRecord(s.covariates);
  // "permutations" is null when the null mode is not permutation, so a number that was not used is
  // not recorded. Both branches are wrapped in Json because the two sides of a conditional need a
  // common type.
  record["settings"] = {{"alpha", o.alpha},
                        {"variance_model", o.varianceModel},
                        {"seed", o.seed},
                        {"approximate", s.options.approximateTables},
                        {"null", nullModeName(s.options.nullMode)},
                        {"permutations", s.options.nullMode == GeneSetNullMode::permutation ? Json(o.permutations) : Json(nullptr)},
                        {"class_perm_params", settingsFileText(s.settings)}};
  if (o.varianceModel)
    record["variance_use_filter"] = {{"rule", "present on at least min_present of the arrays and not constant"},
                                     {"min_present", o.minPresent},
                                     {"used", s.useCounts.used},
                                     {"too_few_present", s.useCounts.tooFewPresent},
                                     {"constant", s.useCounts.constant}};
  if (s.counted.used) record["counts"] = countRecord(s);
  record["gene_sets"] = geneSetRecord(s, o);
  record["warnings"] = s.warnings;
  // A copy, so that adding a name leaves the shared list alone.
  std::vector<std::string> outputNames = preparedFileNames();
  if (s.counted.used) outputNames.push_back(kFilteredGeneListName);
  // LR_data.txt, by far the largest, is not read back when its writer took its digest.
  const bool expressionKnown = expressionDigest != nullptr && !expressionDigest->sha256.empty();
  std::vector<std::string> outputPaths, readBack;
  for (const std::string& name : outputNames) {
    outputPaths.push_back(folder + "/" + name);
    if (!(expressionKnown && name == kExpressionFileName)) readBack.push_back(outputPaths.back());
  }
  // Holds one digest for each entry of readBack, in that order, which the merge below relies on.
  std::vector<FileDigest> readDigests;
  if (!digestFiles(readBack, o.threads, readDigests, error)) return false;
  std::vector<FileDigest> outputDigests;
  // Merges the digests back into the order of the names. `r` moves on only when a digest from
  // reading back is used: with the expression file second, the first three outputs take
  // readDigests[0], expressionDigest and readDigests[1].
  for (std::size_t i = 0, r = 0; i < outputNames.size(); ++i)
    outputDigests.push_back(expressionKnown && outputNames[i] == kExpressionFileName ? *expressionDigest
                                                                                       : readDigests[r++]);
  Json outputs = Json::array();
  for (std::size_t i = 0; i < outputPaths.size(); ++i)
    outputs.push_back({{"name", outputNames[i]}, {"size", outputDigests[i].size}, {"sha256", outputDigests[i].sha256}});
  // Appended without clearing, so entries the caller already has stay. This happens before
  // prepare.json is written, so the list can be filled even when that write fails.
  if (written != nullptr)
    for (std::size_t i = 0; i < outputPaths.size(); ++i)
      written->push_back({outputNames[i], outputDigests[i].size, outputDigests[i].sha256});
  // The names as genes.tsv and sets.tsv list them, which the report checks
  // its listings by (it rewrites genes.tsv, so the file's own checksum would not do).
  std::vector<std::string> geneNames, setNames;
  // The names go through tsvField so that the checksum covers the text as the listings show it,
  // not the raw identifier.
  for (const std::string& id : s.table.geneIds) geneNames.push_back(tsvField(id));
  // Only kept sets, in kept order, to match the rows of sets.tsv.
  for (const std::size_t k : s.kept.kept) setNames.push_back(tsvField(s.geneSets[s.matched[k].entry].name));
  record["names"] = {{"genes_sha256", sha256OfNames(geneNames)}, {"sets_sha256", sha256OfNames(setNames)}};
  record["outputs"] = outputs;
  return writeFolderFile(folder, "prepare.json", record.dump(2) + "\n", error);
}

void notePrepared(const PreparedStudy& s, const PrepareOptions& o, PrepareMessages& p) {
  const DesignMapping& design = s.design;
  // With a count filter `reasons` has an entry for each gene, kept or not, so its size is the
  // number read.
  const std::size_t genesRead = s.counted.used ? s.counted.reasons.size() : s.table.geneCount();
  p.note("expression: " + s.expressionName + " (" + s.table.format + "), " +
         plural(static_cast<std::int64_t>(genesRead), "gene") + " x " +
         plural(static_cast<std::int64_t>(s.table.sampleCount()), "sample"));
  std::string classes;
  for (std::size_t c = 0; c < design.classNames.size(); ++c) {
    // In a paired design the two names are the members of a pair, not classes with sizes of their
    // own, so no size is printed beside them.
    if (design.paired) {
      classes += std::string(c ? ", " : "") + (c ? "second" : "first") + " member " + shownValue(design.classNames[c]);
      continue;
    }
    // There can be more names than sizes; a name without a size is left out, which also keeps the
    // index below in range.
    if (c >= design.classSizes.size()) break;
    classes += std::string(c ? ", " : "") + "class " + std::to_string(c + 1) + " " + shownValue(design.classNames[c]) +
               " (" + std::to_string(design.classSizes[c]) + ")";
  }
  // With a single group there are no censored samples to contrast, so this text replaces the class
  // list built above.
  if (s.kind == DesignKind::survival && design.ngroup == 1)
    classes = "every sample an event (" + std::to_string(design.classSizes[0]) + ")";
  // For pairs classSizes[0] is the number of pairs. The conditional needs its brackets, because +
  // binds more tightly than ?:.
  p.note(std::string("design: ") + designName(s.kind) + ", " +
         (design.paired ? plural(design.classSizes[0], "pair") + " (differences first - second), "
                        : plural(static_cast<std::int64_t>(arraysOf(design)), "array") + ", ") +
         classes + (design.leftOutCount > 0 ? "; " + plural(design.leftOutCount, "sample") + " left out (samples.tsv says why)" : ""));
  if (o.varianceModel)
    p.note("variance model: " + std::to_string(s.useCounts.used) + " genes pass the use filter, " +
           std::to_string(s.useCounts.tooFewPresent) + " are present on too few arrays, " +
           std::to_string(s.useCounts.constant) + " are constant");
  if (s.counted.used) {
    // Needs at least one sample, since both iterators are dereferenced below.
    const auto [low, high] = std::minmax_element(s.counted.normFactors.begin(), s.counted.normFactors.end());
    char range[64];
    // Four significant digits are enough to show how far the factors spread; snprintf cannot write
    // past the buffer.
    std::snprintf(range, sizeof range, "%.4g to %.4g", *low, *high);
    p.note("counts: " + std::to_string(s.counted.kept) + " of " + plural(static_cast<std::int64_t>(s.counted.reasons.size()), "gene") +
           " kept by the count filter (" + kFilteredGeneListName + " lists the others), TMM factors " + std::string(range) +
           ", tested as log2-CPM");
  }
  // The sizes compared with the limits are matched members, not the members listed in the gene set
  // file.
  p.note("gene sets: " + plural(static_cast<std::int64_t>(s.geneSets.size()), "set") + " read, " +
         std::to_string(s.kept.kept.size()) + " kept, " + std::to_string(s.kept.tooSmall) + " with fewer than " +
         std::to_string(o.minSize) + " and " + std::to_string(s.kept.tooLarge) + " with more than " +
         std::to_string(o.maxSize) + " matched members left out");
}
