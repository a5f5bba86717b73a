/*
 * Prepares a study from a gene table that already holds p-values, so there are no samples and no
 * matrix. prepareRankedFolder leads: it checks the options and paths, reads the table and the GMT
 * files, has prepareRankedRecords turn them into the engine's records, digests the inputs and lets
 * writeRankedFolder hold and fill the folder. A PreparedRankedStudy carries the state between
 * them; preparation fills it and the writing functions only read it. The order of writing matters,
 * since prepare.json holds digests of the files written before it.
 */
#include "study/prepare/ranked_study.h"

#include <algorithm>
#include <filesystem>

#include <nlohmann/json.hpp>

#include "study/prepare/delimited_text.h"
#include "study/prepare/file_digest.h"
#include "study/prepare/output_folder.h"
#include "study/prepare/prepare_messages.h"
#include "study/prepare/prepare_study.h"
#include "study/prepare/study_listings.h"
#include "study/prepare/study_tables.h"
#include "study/prepare/text_lines.h"
#include "study/tsv_field.h"
#include "engine/checksum.h"
#include "engine/folder_contract.h"
#include "engine/folder_hold.h"

namespace {

using Json = nlohmann::ordered_json;

// The files of a ranked study's folder before prepare.json, in this order.
const std::vector<std::string>& rankedFileNames() {
  // writeRankedRecord takes from this list both the paths it digests and the names it records, so
  // a file added to the folder is recorded only if it is added here too.
  static const std::vector<std::string> names = {kSettingsFileName, kGeneSetFileName, kGeneListFileName, "sets.tsv"};
  return names;
}

// Numbers start at 1: the gene at index 0 is number 1, and three genes give the numbers 1 to 3
// below the header. The identifiers are those prepareRanked left in the table, after the
// identifier rules.
std::string rankedGeneListText(const RankedTable& table) {
  std::string out = "number\tidentifier\n";
  for (std::size_t g = 0; g < table.geneIds.size(); ++g)
    out += std::to_string(g + 1) + '\t' + tsvField(table.geneIds[g]) + '\n';
  return out;
}

// The keys come out in the order listed, as Json is the ordered kind. A table without a statistic
// column records null there, not an empty name.
Json rankedTableRecord(const PreparedRankedStudy& s) {
  const RankedTable& t = s.table;
  return {{"format", t.format},
          {"recognised_as", t.tool},
          {"identifier_column", t.idColumnName},
          {"p_column", t.pColumnName},
          {"statistic_column", t.statisticColumnName.empty() ? Json(nullptr) : Json(t.statisticColumnName)},
          {"rows", t.rowsRead},
          {"rows_without_p", t.withoutP},
          {"genes", t.geneIds.size()},
          {"p_zero", t.zeroP},
          {"p_zero_taken_as", t.zeroPTakenAs}};
}

// The limits stand next to the counts they led to, so the record alone explains why sets_kept is
// below sets_read.
Json rankedGeneSetRecord(const PreparedRankedStudy& s, const PrepareOptions& o) {
  Json files = Json::array();
  for (const MemberMatchCount& c : s.matchCounts)
    files.push_back({{"path", c.source}, {"distinct_members", c.distinctMembers}, {"matched_members", c.matchedMembers}});
  return {{"files", files},
          {"min_size", o.minSize},
          {"max_size", o.maxSize},
          {"sets_read", s.geneSets.size()},
          {"sets_kept", s.kept.kept.size()},
          {"left_out_too_small", s.kept.tooSmall},
          {"left_out_too_large", s.kept.tooLarge}};
}

// Returns false with `error` filled when a file cannot be digested or prepare.json cannot be
// written.
bool writeRankedRecord(const PreparedRankedStudy& s, const PrepareOptions& o, const std::string& folder,
                       const std::vector<PreparedInput>& inputs, std::string& error) {
  Json record = preparedRecordOpening("gsengine analyze --ranked", o);
  Json inputRecords = Json::array();
  for (const PreparedInput& input : inputs) inputRecords.push_back(preparedInputRecord(input));
  record["inputs"] = inputRecords;
  record["ranked"] = rankedTableRecord(s);
  record["design"] = {{"kind", kRankedDesignName}};
  record["settings"] = {{"alpha", o.alpha},
                        {"seed", o.seed},
                        {"null", nullModeName(s.options.nullMode)},
                        {"class_perm_params", settingsFileText(s.settings)}};
  record["gene_sets"] = rankedGeneSetRecord(s, o);
  record["warnings"] = s.warnings;
  std::vector<std::string> paths;
  for (const std::string& name : rankedFileNames()) paths.push_back(folder + "/" + name);
  std::vector<FileDigest> digests;
  // Reads the files back from the folder, so the four of them must be written by now. digests[i]
  // belongs to paths[i], and so to rankedFileNames()[i] below.
  if (!digestFiles(paths, o.threads, digests, error)) return false;
  Json outputs = Json::array();
  for (std::size_t i = 0; i < paths.size(); ++i)
    outputs.push_back({{"name", rankedFileNames()[i]}, {"size", digests[i].size}, {"sha256", digests[i].sha256}});
  record["outputs"] = outputs;
  // The names genes.tsv and sets.tsv list, which the report checks its listings by.
  std::vector<std::string> geneNames, setNames;
  // Hashed in the form tsvField gives, the one rankedGeneListText writes, so the digest can be
  // compared with names taken from the listing.
  for (const std::string& id : s.table.geneIds) geneNames.push_back(tsvField(id));
  // k counts in s.matched; the set's name is reached through that match's entry, not by using k on
  // s.geneSets.
  for (const std::size_t k : s.kept.kept) setNames.push_back(tsvField(s.geneSets[s.matched[k].entry].name));
  record["names"] = {{"genes_sha256", sha256OfNames(geneNames)}, {"sets_sha256", sha256OfNames(setNames)}};
  return writeFolderFile(folder, "prepare.json", record.dump(2) + "\n", error);
}

// An expression study's files left in the folder would pass for this study's.
bool removeExpressionStudyFiles(const std::string& folder, std::string& error) {
  for (const char* name : {kExpressionFileName, "samples.tsv", kFilteredGeneListName}) {
    std::error_code ec;
    std::filesystem::remove(folder + "/" + name, ec);
    // Removing a file that is not there sets no error, so a new folder passes; only a file that
    // exists and cannot be removed ends the step.
    if (ec) {
      error = folder + "/" + name + ": cannot remove an earlier study's file (" + ec.message() + ")";
      return false;
    }
  }
  return true;
}

// Said only after the folder is complete, so the counts describe what was written.
void noteRanked(const PreparedRankedStudy& s, const PrepareOptions& o, PrepareMessages& p) {
  const RankedTable& t = s.table;
  p.note("gene table: " + s.tableName + " (" + t.format + ", " + t.tool + "), " +
         plural(static_cast<std::int64_t>(t.geneIds.size()), "gene") + " with a p-value (column " + t.pColumnName + ")" +
         (t.statisticColumnName.empty() ? ", no statistic column: the sets get no direction"
                                        : ", statistic " + t.statisticColumnName) +
         (t.withoutP > 0 ? "; " + plural(t.withoutP, "row") + " without a p-value left out" : ""));
  p.note("gene sets: " + plural(static_cast<std::int64_t>(s.geneSets.size()), "set") + " read, " +
         std::to_string(s.kept.kept.size()) + " kept, " + std::to_string(s.kept.tooSmall) + " with fewer than " +
         std::to_string(o.minSize) + " and " + std::to_string(s.kept.tooLarge) + " with more than " +
         std::to_string(o.maxSize) + " matched members left out");
}

}  // namespace

// Refuses in this order: an expression table or sample sheet, an option about samples, the
// permutation null, then whatever checkStudyOptions refuses. Only that last call fills `typed`, so
// an earlier refusal leaves it as it came.
OptionCheck checkRankedOptions(const PrepareOptions& o, StudyOptions& typed) {
  const auto name = [&o](std::string_view flag) { return optionName(flag, o.spelling); };
  const auto refused = [](std::string message) { return OptionCheck{Outcome::refusedInput, std::move(message)}; };
  if (!o.expression.empty() || !o.samples.empty())
    return refused(name("ranked") + " takes the place of " + name("expression") + " and " + name("samples") +
                   ": a gene table from another tool already holds the gene tests");
  // Tried from the top, and the first one given ends the check: with both a design and counts set,
  // the message names the design.
  for (const auto& [given, flag] : std::vector<std::pair<bool, const char*>>{
           {!o.design.empty(), "design"},
           {!o.classColumn.empty(), "class-column"},
           {!o.classes.empty(), "classes"},
           {!o.pairColumn.empty(), "pair-column"},
           {!o.timeColumn.empty(), "time-column"},
           {!o.eventColumn.empty(), "event-column"},
           {!o.sampleColumn.empty(), "sample-column"},
           {!o.duplicates.empty(), "duplicates"},
           {o.varianceModel, "variance-model"},
           {o.counts, "counts"},
           {!o.covariates.empty(), "covariates"},
           {!o.factors.empty(), "factors"}})
    if (given) return refused(name(flag) + " does not apply to " + name("ranked") + ": a gene table has no samples");
  // Compares the text as given; any other value, an empty one included, is left to
  // checkStudyOptions.
  if (o.nullMode == "permutation")
    return refused(name("null") + " permutation relabels the samples, and a gene table from another tool has no samples to relabel; use " +
                   name("null") + " exact (the null tails computed), direct or approximate (random gene sets)");
  // The size limits, alpha, the seed and the null mode as for any study.
  PrepareOptions checked = o;
  // o.design is known to be empty here, and the shared check gets a design kind through a copy, so
  // the caller's options stay as they were. prepare.json names kRankedDesignName as the design,
  // not this one.
  checked.design = "two-class";
  return checkStudyOptions(checked, typed);
}

bool readRankedFiles(const PrepareOptions& options, RankedTable& table, std::vector<GeneSetEntry>& geneSets,
                     bool& bySystem, std::string& refusal) {
  bySystem = false;
  {
    // The block ends the table's reader before the first GMT file is opened.
    TextLines lines;
    RankedTableOptions columns{options.pColumn, options.statisticColumn, options.idColumn};
    // Two kinds of failure meet here. When the reader itself failed, its error replaces the
    // refusal; otherwise the file was read but its content refused, and the words of
    // readRankedTable stand.
    if (!lines.openFile(options.ranked, options.ranked) || !readRankedTable(lines, columns, table, refusal)) {
      if (lines.failed()) refusal = lines.error();
      bySystem = lines.failedBySystem();
      return false;
    }
    // The suffix becomes part of the format, and so shows in both the closing note and
    // prepare.json.
    if (lines.compressed()) table.format += " (gzip)";
  }
  // Every file adds to the one list, in the order given; the first file that fails ends the
  // reading.
  for (const std::string& path : options.geneSets) {
    TextLines lines;
    if (!lines.openFile(path, path) || !readGeneSetFile(lines, geneSets, refusal)) {
      if (lines.failed()) refusal = lines.error();
      bySystem = lines.failedBySystem();
      return false;
    }
  }
  return true;
}

namespace {

// Everything refused before a file is read: the options, the gene set
// files named, the folder to write.
int checkRankedBeforeReading(PrepareMessages& p, const PrepareOptions& options, const std::string& outFolder,
                             const std::vector<std::string>& inputs) {
  // The records prepared later keep what it types; here it only refuses.
  StudyOptions typed;
  if (const OptionCheck check = checkRankedOptions(options, typed); check.kind != Outcome::finished)
    return p.refuse(check.message);
  if (options.geneSets.empty()) return p.refuse("--gene-sets is needed: at least one GMT file");
  if (outFolder.empty()) return p.refuse("the study folder to write is not named");
  if (int status = refuseIrregularInputs(p, inputs); status != 0) return status;
  std::string refusal;
  if (!checkOutputFolder(outFolder, options.force, inputs, refusal)) return p.refuse(refusal);
  return 0;
}

// Fills s in a fixed order: options, set names, identifiers, matching, size limits, engine
// records; each step uses what the one before left. `table` and `geneSets` are moved from as soon
// as the options pass, so the caller cannot use them again even when a later step refuses. A
// refusal returns a status other than 0 and may leave s partly filled.
int prepareRanked(PrepareMessages& p, const std::string& tableName, RankedTable& table,
                  std::vector<GeneSetEntry>& geneSets, const PrepareOptions& o, PreparedRankedStudy& s) {
  if (const OptionCheck check = checkRankedOptions(o, s.options); check.kind != Outcome::finished)
    return p.refuse(check.message);
  s.tableName = tableName;
  s.table = std::move(table);
  s.geneSets = std::move(geneSets);
  for (const std::string& n : s.table.notes) p.note(n);
  if (s.table.zeroP > 0) {
    std::string taken;
    // std::to_string would print six decimals and show a value such as 1e-300 as 0.000000, which
    // would make the warning meaningless.
    appendNumber(taken, s.table.zeroPTakenAs);
    p.warn(tableName + ": " + plural(s.table.zeroP, "p-value") + " of 0 (the first on line " +
           std::to_string(s.table.firstZeroPLine) + ") taken as " + taken +
           ", the smallest p-value the gene set statistics tell apart");
  }
  const std::vector<double>& statistic = s.table.statistic;
  // none_of is also true of an empty list, so the column's name is tested first and a table
  // without a statistic gets no warning. Values 0.5, 0 and 2 bring the warning; a single -0.1
  // among them prevents it.
  if (!s.table.statisticColumnName.empty() &&
      std::none_of(statistic.begin(), statistic.end(), [](double t) { return t < 0.0; }))
    p.warn(tableName + ": the statistic column " + s.table.statisticColumnName +
           " has no value below 0, so every set goes up; a set's direction needs a signed statistic "
           "(" + optionName("statistic-column", o.spelling) + ": a t, a Wald statistic or a log fold change)");
  std::string refusal, prefixNote;
  // Comes before the matching and the listings, so sets.tsv and the digest of the set names use
  // the names as this call leaves them. A prefix note is a warning and does not stop the study.
  if (!prefixNamesSharedAcrossFiles(s.geneSets, prefixNote, refusal)) return p.refuse(refusal);
  if (!prefixNote.empty()) p.warn(prefixNote);
  const IdentifierRules rules{o.stripVersion, o.ignoreCase};
  // Rewritten in the table itself, so genes.tsv and the digest of the gene names hold the
  // identifiers the sets were matched by, not the table's spelling.
  for (std::string& id : s.table.geneIds) id = identifierOf(id, rules);
  const auto geneNumbers = geneNumbersOf(s.table.geneIds, rules);
  // One number per distinct identifier: TP53 and tp53 under ignore-case are two rows but one
  // number, and 1 differs from 2. A set member with that name would have two p-values to choose
  // from, so the study is refused.
  if (geneNumbers.size() != s.table.geneIds.size())
    return p.refuse(tableName + ": two identifiers become one under " + optionName("strip-version", o.spelling) +
                    " or " + optionName("ignore-case", o.spelling) + "; give each gene once");
  matchGeneSets(s.geneSets, geneNumbers, rules, o.threads, s.matched);
  countMemberMatches(s.geneSets, s.matched, s.table.geneIds.size(), rules, s.matchCounts);
  // Doubling the matches avoids a rounded half: 3 of 7 warns, as 6 is below 7, where 7 / 2 would
  // round down to 3 and stay silent. Exactly half, 4 of 8, does not warn, and a source without
  // members is skipped.
  for (const MemberMatchCount& c : s.matchCounts)
    if (c.distinctMembers > 0 && 2 * c.matchedMembers < c.distinctMembers)
      p.warn(c.source + ": " + std::to_string(c.matchedMembers) + " of the " + std::to_string(c.distinctMembers) +
             " distinct gene set members match a gene of " + tableName +
             " with a p-value, fewer than half: are the identifiers of one kind?");
  keepGeneSetsBySize(s.matched, {o.minSize, o.maxSize}, s.kept);
  // Checked after the warnings on matching, so a user whose identifiers are of another kind sees
  // that hint before this refusal.
  if (s.kept.kept.empty()) {
    return p.refuse("no gene set left after matching: of " + plural(static_cast<std::int64_t>(s.geneSets.size()), "set") +
                ", " + std::to_string(s.kept.tooSmall) + " match fewer than " + std::to_string(o.minSize) +
                " genes with a p-value (" + optionName("min-size", o.spelling) + ") and " + std::to_string(s.kept.tooLarge) + " more than " +
                std::to_string(o.maxSize) + " (" + optionName("max-size", o.spelling) + ")");
  }
  s.settings.alpha = o.alpha;
  // The seed as the option check typed it; prepare.json records the seed as given beside the text
  // of these settings.
  s.settings.seed = s.options.settingsSeed;
  s.settings.approximate = s.options.approximateTables ? 1 : 0;
  // Derived from s.settings, so it follows the lines that fill them. The settings file is written
  // from the same values, which keeps the folder and the records in memory in agreement.
  s.engine.settings = runSettingsOf(s.settings);
  s.engine.data.nspot = static_cast<int>(s.table.geneIds.size());
  GeneSetList& sets = s.engine.sets;
  sets.setCount = static_cast<int>(s.kept.kept.size());
  // The members of all kept sets lie end to end, and set i runs from setOffsets[i] up to, but not
  // including, setOffsets[i + 1]. Kept sets of 3 and 5 genes give the offsets 0, 3, 8 and a
  // maxSetSize of 5.
  sets.setOffsets.assign(1, 0);
  for (const std::size_t k : s.kept.kept) {
    const std::vector<int>& members = s.matched[k].genes;
    sets.maxSetSize = std::max(sets.maxSetSize, static_cast<int>(members.size()));
    // Appends without clearing, and maxSetSize above only grows, so `prepared` must come in fresh,
    // not from an earlier study.
    sets.setMembers.insert(sets.setMembers.end(), members.begin(), members.end());
    sets.setOffsets.push_back(sets.setMembers.size());
  }
  // Kept in the table's order, so entry g belongs to the gene numbered g + 1 in genes.tsv.
  s.genes.pValue = s.table.pValue;
  s.genes.statistic = s.table.statistic;
  return 0;
}

}  // namespace

StepOutcome prepareRankedRecords(const std::string& tableName, RankedTable& table, std::vector<GeneSetEntry>& geneSets,
                                 const PrepareOptions& options, PreparedRankedStudy& prepared, std::ostream& messages) {
  // Warnings are collected in prepared.warnings, where writeRankedFolder later finds them for
  // prepare.json.
  PrepareMessages p{messages, options.quiet, prepared.warnings, {}, options.spelling};
  // The status can be dropped, because a refusal is already held in p and comes back through its
  // outcome.
  prepareRanked(p, tableName, table, geneSets, options, prepared);
  return p.outcome();
}

StepOutcome writeRankedFolder(const PreparedRankedStudy& s, const PrepareOptions& o, const std::string& folder,
                              const std::vector<PreparedInput>& inputs, HeldFolder& held, std::ostream& messages) {
  StepOutcome step;
  // Starts from the warnings of the preparation; p adds to the same list, so the caller gets both.
  step.warnings = s.warnings;
  PrepareMessages p{messages, o.quiet, step.warnings};
  std::string error;
  // The folder is held before anything in it is changed; if it is refused, nothing below touches
  // it.
  step.kind = holdOutputFolder(p, folder, o.force, inputs, held);
  if (step.kind == Outcome::finished) {
    // Pointers into s.matched, in the order of the kept sets, so the member lists are not copied.
    std::vector<const std::vector<int>*> keptMembers;
    for (const std::size_t k : s.kept.kept) keptMembers.push_back(&s.matched[k].genes);
    // The chain stops at the first failure, so `error` tells of that one and no new prepare.json
    // follows a failed write. An earlier study's files go first, and the record comes last because
    // it digests the four files before it.
    if (!removeExpressionStudyFiles(folder, error) ||
        !writeFolderFile(folder, kSettingsFileName, settingsFileText(s.settings), error) ||
        !writeFolderFile(folder, kGeneSetFileName, geneSetFileText(keptMembers), error) ||
        !writeFolderFile(folder, kGeneListFileName, rankedGeneListText(s.table), error) ||
        !writeFolderFile(folder, "sets.tsv", setListText(s.geneSets, s.matched, s.kept.kept), error) ||
        !writeRankedRecord(s, o, folder, inputs, error)) {
      p.fail(error);
      step.kind = Outcome::writeFailure;
    }
  }
  if (step.kind == Outcome::finished) noteRanked(s, o, p);
  // The line that refused the folder or told of the failed write, as p kept it; this function
  // returns step itself, so both kind and message are set by hand.
  step.message = p.ending;
  return step;
}

StepOutcome prepareRankedFolder(const PrepareOptions& options, const std::string& outFolder,
                                PreparedRankedStudy& prepared, HeldFolder& held, std::ostream& messages) {
  // Serves only the checks and the reading; later warnings are kept in prepared.warnings.
  std::vector<std::string> warnings;
  PrepareMessages p{messages, options.quiet, warnings};
  std::vector<std::string> inputs = {options.ranked};
  inputs.insert(inputs.end(), options.geneSets.begin(), options.geneSets.end());
  if (checkRankedBeforeReading(p, options, outFolder, inputs) != 0) return p.outcome();
  RankedTable table;
  std::vector<GeneSetEntry> geneSets;
  bool bySystem = false;
  std::string refusal;
  if (!readRankedFiles(options, table, geneSets, bySystem, refusal)) {
    // bySystem separates a file the system could not read from one whose content is refused, and
    // the two end with different outcomes.
    bySystem ? p.fail(refusal) : p.refuse(refusal);
    return p.outcome();
  }
  // The path serves as the table's name in the notes and warnings.
  if (StepOutcome step = prepareRankedRecords(options.ranked, table, geneSets, options, prepared, messages);
      step.kind != Outcome::finished)
    return step;
  std::vector<FileDigest> digests;
  // Done only once the study is prepared, so a refused one costs no second reading of its files.
  // The warnings so far go along with the failure.
  if (!digestFiles(inputs, options.threads, digests, refusal)) return {Outcome::readFailure, refusal, prepared.warnings};
  std::vector<PreparedInput> read;
  // Index 0 is the gene table and the rest are gene sets, the order in which `inputs` was built.
  for (std::size_t i = 0; i < inputs.size(); ++i) read.push_back({i == 0 ? "ranked" : "gene_sets", inputs[i], digests[i]});
  return writeRankedFolder(prepared, options, outFolder, read, held, messages);
}
