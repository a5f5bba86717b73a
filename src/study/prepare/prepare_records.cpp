/*
 * Turns a study's tables and options into the records the engine runs on: settings, design,
 * covariates, gene sets and the value matrix. prepareStudyRecords runs the steps in a fixed order
 * over one PreparedStudy, each reading what the earlier ones left there, and the first nonzero
 * status ends the run. Notes, warnings and the ending gather in one PrepareMessages, from which
 * the outcome is made. Only then are the engine's records filled. The matrix is either copied at
 * that point or left to a later call of fillEngineMatrix, which can turn the table's own storage
 * into it.
 */
#include "study/prepare/prepare_records.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "study/prepare/delimited_text.h"
#include "study/prepare/gene_identifiers.h"
#include "study/prepare/prepare_messages.h"
#include "study/prepare/prepare_options.h"
#include "study/study_options.h"
#include "core/parallel_loops.h"
#include "core/whole_numbers.h"
#include "engine/record_checks.h"

namespace {

// Gives at most one warning about the scale, the read-count one taking precedence, and neither
// when the values are declared as counts. A table from 0 to 15000 with fractions gets the unlogged
// warning; one negative value is enough to rule it out. The search for dates runs in every case.
void warnAboutValues(PrepareMessages& p, const std::string& tableName, const ExpressionTable& t, bool counts) {
  if (!counts && looksLikeCounts(t)) {
    std::string max;
    appendNumber(max, t.maximum);
    p.warn(tableName + ": the values look like read counts (every one a whole number at or above 0, the largest " + max +
           "); use the option " + p.option("counts") + " to have the genes filtered, the libraries normalised (TMM) and log2-CPM tested, or give log-scale values");
  } else if (!counts && t.minimum >= 0.0 && t.maximum > 100.0) {
    std::string max;
    appendNumber(max, t.maximum);
    p.warn(tableName + ": the values look unlogged (all at or above 0, the largest " + max +
           "); the tests expect log-scale values, e.g. log2(x + 1)");
  }
  std::vector<std::string> dates;
  std::int64_t count = 0;
  for (std::size_t g = 0; g < t.geneCount(); ++g)
    if (looksLikeSpreadsheetDate(t.geneIds[g])) {
      // Only the first five places are kept for the message, while count goes on over the whole
      // table.
      if (dates.size() < 5) dates.push_back(shownValue(t.geneIds[g]) + " at " + genePlace(t, g));
      ++count;
    }
  if (count > 0) {
    std::string shown;
    for (const std::string& d : dates) appendItem(shown, ", ", d);
    p.warn(tableName + ": " + plural(count, "identifier") + " look" + (count == 1 ? "s" : "") +
           " like a date a spreadsheet made of a gene symbol (" + shown + (count > 5 ? ", ..." : "") +
           "): MARCH1, SEPT2 and DEC1 become 1-Mar, 2-Sep and 1-Dec when a table is opened in a spreadsheet; such genes match no gene set");
  }
}

void warnAboutMatching(PrepareMessages& p, const std::vector<MemberMatchCount>& counts,
                       const std::vector<std::string>& geneIds) {
  for (const MemberMatchCount& c : counts) {
    // Warns only below half: 49 matched of 100 is reported, 50 of 100 is not. The doubled integer
    // keeps odd totals exact, and a source without members is passed over rather than reported as
    // 0 of 0.
    if (c.distinctMembers == 0 || 2 * c.matchedMembers >= c.distinctMembers) continue;
    const std::string tableKind = identifierKindOf(geneIds);
    const std::string memberKind = identifierKindOf(c.unmatchedSample);
    std::string text = c.source + ": " + std::to_string(c.matchedMembers) + " of the " + std::to_string(c.distinctMembers) +
                       " distinct gene set members match a gene of the table, fewer than half. The table's identifiers look like " +
                       tableKind + ", the unmatched members like " + memberKind + ". ";
    // Kinds are compared up to " (", so two that differ only in a remark in parentheses count as
    // one kind. Without a parenthesis find gives npos and the whole text is compared.
    if (tableKind.substr(0, tableKind.find(" (")) != memberKind.substr(0, memberKind.find(" (")))
      text += "The wrong identifier type is the usual cause: map the table or the sets to one kind of identifier";
    else
      text += "Both are of one kind: the table may hold only part of the genes (" + std::to_string(geneIds.size()) +
              "), or the case differs (" + p.option("ignore-case") + ") or version suffixes do (" + p.option("strip-version") + ")";
    p.warn(text);
  }
}

// The table: its notes, its duplicate genes, the warnings about its values.
int prepareTable(PrepareMessages& p, const PrepareOptions& o, DuplicateRule rule, PreparedStudy& s) {
  for (const std::string& n : s.table.notes) p.note(n);
  for (const std::string& w : s.table.warnings) p.warn(w);
  // Taken before duplicates are resolved, so this stays the number of genes as read, whatever
  // later steps do to the table.
  s.genesInTable = s.table.geneCount();
  const IdentifierRules rules{o.stripVersion, o.ignoreCase};
  std::string refusal, duplicateNote;
  if (!resolveDuplicateGenes(s.table, rules, rule, s.expressionName, refusal, duplicateNote, p.spelling))
    return p.refuse(refusal);
  if (!duplicateNote.empty()) p.note(duplicateNote);
  warnAboutValues(p, s.expressionName, s.table, o.counts);
  return 0;
}

int prepareDesign(PrepareMessages& p, const PrepareOptions& o, const SampleSheet& sheet, PreparedStudy& s) {
  DesignOptions designOptions;
  designOptions.kind = s.kind;
  designOptions.spelling = p.spelling;
  designOptions.sampleColumn = o.sampleColumn;
  designOptions.classColumn = o.classColumn;
  designOptions.classes = o.classes;
  designOptions.pairColumn = o.pairColumn;
  designOptions.timeColumn = o.timeColumn;
  designOptions.eventColumn = o.eventColumn;
  // Said before the mapping, so that the sheet's own warnings are still heard when the mapping
  // ends in a refusal.
  for (const std::string& n : sheet.notes) p.note(n);
  for (const std::string& w : sheet.warnings) p.warn(w);
  std::string refusal;
  if (!mapDesign(s.table.sampleIds, s.expressionName, sheet, designOptions, s.design, refusal)) return p.refuse(refusal);
  for (const std::string& w : s.design.warnings) p.warn(s.samplesName + ": " + w);
  if (o.counts) {
    // Status 1 means that storage was lacking and is reported as such; any other nonzero status
    // comes with its reason in refusal.
    const int status = prepareCountTable(s.design, s.expressionName, o.threads, s.table, s.counted, refusal, p.spelling);
    if (status == 1) return p.lackStorage("the storage for the study's counts (" + std::to_string(s.table.geneCount()) + " genes) could not be had");
    if (status != 0) return p.refuse(refusal);
  }
  // Comes after the count step, so the differences and the use flags below are judged on the table
  // as that step left it, which is also the one the engine's matrix is made from.
  if (!checkPairDifferences(s.table, s.design, s.expressionName, o.threads, refusal)) return p.refuse(refusal);
  if (o.varianceModel && s.kind == DesignKind::survival)
    p.warn(p.option("variance-model") + ": the engine fits the model and keeps only the genes of the use filter, but its survival tests do not use the model");
  if (o.varianceModel) computeUseFlags(s.table, s.design, o.minPresent, s.useFlags, s.useCounts);
  if (o.varianceModel && s.useCounts.used == 0)
    return p.refuse(p.option("variance-model") + ": no gene passes the use filter (present on at least " + std::to_string(o.minPresent) +
                    " of the arrays and not constant)");
  return 0;
}

int prepareCovariates(PrepareMessages& p, const PrepareOptions& o, const SampleSheet& sheet, PreparedStudy& s) {
  std::string refusal;
  if (!mapCovariates(sheet, s.design, o.covariates, o.factors, s.covariates, refusal, p.spelling)) return p.refuse(refusal);
  for (const std::string& w : s.covariates.warnings) p.warn(s.samplesName + ": " + w);
  for (const CovariateColumn& c : s.covariates.columns) p.note("covariate " + shownValue(c.name) + ": " + covariateEntryText(c, p.spelling));
  // Only the three together are refused: a survival design, at least one covariate and the
  // permutation null. This can be decided only now, as the columns are known once mapCovariates
  // has run.
  if (!s.covariates.columns.empty() && s.kind == DesignKind::survival && s.options.nullMode == GeneSetNullMode::permutation)
    return p.refuse(p.option("null") + " permutation: no relabelling of a survival design keeps its covariates' part in the hazard, "
                    "so this null cannot respect them; the random-set nulls (direct, approximate) and " + p.option("null") + " exact "
                    "work with covariates");
  return 0;
}

// The covariates as the engine holds them (pairs: within-pair differences),
// and the design they make with the class checked, naming the columns.
int fillCovariates(PrepareMessages& p, const PreparedStudy& s, ExpressionData& d) {
  const CovariateDesign& c = s.covariates;
  if (c.termNames.empty()) return 0;
  // fillDesignRecords must have set arrayCount before. For pairs it is half of read, and samples j
  // and j + A are the two members of pair j.
  const std::size_t A = static_cast<std::size_t>(d.arrayCount), read = s.design.readSamples.size();
  d.covariateCount = static_cast<int>(c.termNames.size());
  d.covariates.assign(c.termNames.size() * A, 0.0);
  // Values lie term by term, read of them for each in the study and A in the engine's data. With 3
  // pairs (read 6, A 3), term 1 of pair 2 is values[8] - values[11], stored at place 5.
  for (std::size_t k = 0; k < c.termNames.size(); ++k)
    for (std::size_t j = 0; j < A; ++j)
      d.covariates[k * A + j] = s.design.paired ? c.values[k * read + j] - c.values[k * read + A + j] : c.values[k * read + j];
  const CovariateDesignCheck check = checkCovariateDesign(d, s.kind == DesignKind::survival ? 1 : 0);
  std::string all;
  for (const CovariateColumn& column : c.columns) appendItem(all, ", ", column.name);
  switch (check.fault) {
    case CovariateFault::none:
      return 0;
    case CovariateFault::values:
      return p.refuse(p.option("covariates") + ": a value is not a finite number");
    case CovariateFault::spannedTerm: {
      const std::string& term = c.termNames[static_cast<std::size_t>(check.term)];
      const std::string& column = c.columns[c.termColumn[static_cast<std::size_t>(check.term)]].name;
      // A term named otherwise than its column is taken to be the column's name, one separating
      // character and the level: for a column "batch" of 5 characters the level starts at position
      // 6.
      const std::string which = term == column ? shownValue(column) : shownValue(column) + " (level " + term.substr(column.size() + 1) + ")";
      if (s.design.paired)
        return p.refuse("covariate " + which + " does not vary within the pairs, or is collinear with the covariates before it; the pairs already account for what is the same within a pair: leave it out");
      return p.refuse("covariate " + which + " is constant or collinear with the covariates before it (" + all + "): leave it out");
    }
    case CovariateFault::spannedClass:
      return p.refuse("the class is collinear with the covariates " + all + " (a batch confounded with the class, say): "
                      "with them in the model nothing of the class is left to test");
    case CovariateFault::noResidualDf:
      return p.refuse("the class and the covariates " + all + " take all " + std::to_string(d.arrayCount) +
                      (s.design.paired ? " pairs" : " arrays") + ": no residual degrees of freedom are left; use fewer covariates or levels");
  }
  return 0;
}

// Set members from genes of the table to the kept genes' numbers.
void keepCountedMembers(const CountedGenes& counted, std::vector<MatchedGeneSet>& matched) {
  // Compacts each list in place: at most one number is written for each one read, so kept never
  // passes the reading position. Gene numbers count from 1, hence gene - 1 as the index, and an
  // entry of 0 marks a gene that was left out. With keptNumber {1, 0, 2}, the members {1, 2, 3}
  // become {1, 2}.
  for (MatchedGeneSet& m : matched) {
    std::size_t kept = 0;
    for (const int gene : m.genes)
      if (const int number = counted.keptNumber[static_cast<std::size_t>(gene - 1)]; number > 0) m.genes[kept++] = number;
    m.genes.resize(kept);
  }
}

int prepareGeneSets(PrepareMessages& p, const PrepareOptions& o, PreparedStudy& s) {
  std::string refusal, prefixNote;
  // Must come before matching and the size filter, whose messages and counts refer to the sets as
  // they stand after it.
  if (!prefixNamesSharedAcrossFiles(s.geneSets, prefixNote, refusal)) return p.refuse(refusal);
  if (!prefixNote.empty()) p.warn(prefixNote);
  const IdentifierRules rules{o.stripVersion, o.ignoreCase};
  // Counted genes are matched among all genes of the table, so that a
  // member the count filter left out is not taken for an unknown one.
  const std::vector<std::string>& tableIds = s.counted.used ? s.counted.tableGeneIds : s.table.geneIds;
  const auto geneNumbers = geneNumbersOf(tableIds, rules);
  matchGeneSets(s.geneSets, geneNumbers, rules, o.threads, s.matched);
  countMemberMatches(s.geneSets, s.matched, tableIds.size(), rules, s.matchCounts);
  warnAboutMatching(p, s.matchCounts, tableIds);
  // The order matters: the match warning above judges identifiers against the whole table, while
  // the size limits below count only genes that are still tested. With a minimum of 5, a set with
  // 7 matches of which the count filter dropped 3 is too small.
  if (s.counted.used) keepCountedMembers(s.counted, s.matched);
  keepGeneSetsBySize(s.matched, {o.minSize, o.maxSize}, s.kept);
  if (s.kept.kept.empty())
    return p.refuse("no gene set left after matching: of " + plural(static_cast<std::int64_t>(s.geneSets.size()), "set") + ", " +
                    std::to_string(s.kept.tooSmall) + " match fewer than " + std::to_string(o.minSize) +
                    " genes of the table (" + p.option("min-size") + ") and " + std::to_string(s.kept.tooLarge) + " more than " +
                    std::to_string(o.maxSize) + " (" + p.option("max-size") + ")");
  return 0;
}

// The design as the engine's reader fills it from LR_data.txt, all but the
// matrix.
void fillDesignRecords(const PreparedStudy& s, ExpressionData& d) {
  const DesignMapping& design = s.design;
  d.ngroup = design.paired ? 1 : design.ngroup;
  d.nspot = static_cast<int>(s.table.geneCount());
  d.paired = design.paired;
  d.singleClassEvent = design.singleClassEvent;
  d.classSizes = design.classSizes;
  // readSamples lists both members of every pair, so a paired design has half as many arrays as
  // samples read.
  const std::size_t A = design.paired ? design.readSamples.size() / 2 : design.readSamples.size();
  d.arrayCount = static_cast<int>(A);
  d.survivalTimes.assign(A, 0.0);
  if (s.kind == DesignKind::survival) std::copy(design.survivalTimes.begin(), design.survivalTimes.end(), d.survivalTimes.begin());
  d.classLabels.assign(A, 1);
  // Arrays are in class order, so the labels are runs of the class sizes: sizes {3, 2} give 1, 1,
  // 1, 2, 2. The test against A keeps the writing inside classLabels if the sizes add up to more.
  // A paired design has the single group 1.
  std::size_t k = 0;
  for (int c = 0; c < d.ngroup; ++c)
    for (int i = 0; i < d.classSizes[static_cast<std::size_t>(c)] && k < A; ++i) d.classLabels[k++] = c + 1;
  d.keptGenes.clear();
  // Gene numbers count from 1: flags {1, 0, 1} give genes {1, 3}. When useFlags is empty, so is
  // the list.
  for (std::size_t g = 0; g < s.useFlags.size(); ++g)
    if (s.useFlags[g] == 1) d.keptGenes.push_back(static_cast<int>(g + 1));
}

// Gene g's column of the engine's matrix, its A values from the table's
// values of the gene, `value(j)` for sample j: a missing value is the
// engine's missing code, a pair's value the difference of its members (the
// code kPairedMissing when one is missing).
template <class Value>
void fillEngineColumn(const DesignMapping& design, std::size_t A, double missing, Value value, double* column) {
  // readSamples translates engine order into table columns, the second members of the pairs
  // following all the first ones. With readSamples {4, 0, 2, 1} and A = 2, a paired column is
  // value(4) - value(2), then value(0) - value(1).
  const int* read = design.readSamples.data();
  for (std::size_t j = 0; j < A; ++j) {
    const double v = value(static_cast<std::size_t>(read[j]));
    if (!design.paired) {
      column[j] = std::isnan(v) ? missing : v;
      continue;
    }
    const double other = value(static_cast<std::size_t>(read[j + A]));
    // Both members are tested first, because subtracting a NaN would put a NaN into the matrix
    // instead of the code.
    column[j] = std::isnan(v) || std::isnan(other) ? kPairedMissing : v - other;
  }
}

// The matrix as the engine's reader fills it from LR_data.txt, one column
// of A values per gene in read order, in storage of its own.
bool copyEngineMatrix(const PreparedStudy& s, int threads, ExpressionData& d) {
  const std::size_t A = static_cast<std::size_t>(d.arrayCount), genes = s.table.geneCount();
  // At least one element is asked for, since malloc(0) may return null and an empty matrix would
  // then pass for a lack of storage. The memory is not cleared; the loop below writes each of the
  // A * genes places.
  void* storage = std::malloc(std::max<std::size_t>(1, A * genes) * sizeof(double));
  if (storage == nullptr) return false;
  d.logRatios.reset(static_cast<double*>(storage));
  double* matrix = d.logRatios.get();
  const double missing = std::strtod(kEngineMissingCode, nullptr);
  // Each gene writes only its own A places, so the threads need no lock.
  parallelFor(static_cast<std::int64_t>(genes), threads, [&](std::int64_t begin, std::int64_t end, int) {
    for (std::size_t g = static_cast<std::size_t>(begin); g < static_cast<std::size_t>(end); ++g)
      fillEngineColumn(s.design, A, missing, [&](std::size_t j) { return s.table.value(g, j); }, matrix + g * A);
  });
  return true;
}

// Each gene's column of A values made at the start of its own row, on all
// threads at once; the row is copied aside first, as the column is written
// over it (with every sample read, A == S, the column is the row reordered).
void columnsAtRowStarts(const DesignMapping& design, std::size_t A, std::size_t S, std::size_t genes,
                        double missing, int threads, double* table) {
  parallelFor(static_cast<std::int64_t>(genes), threads, [&](std::int64_t begin, std::int64_t end, int) {
    // One buffer serves all rows of a thread's range. The values are read from it and not from the
    // table, because a column in another sample order would otherwise overwrite values it still
    // has to read.
    std::vector<double> row(S);
    for (std::size_t g = static_cast<std::size_t>(begin); g < static_cast<std::size_t>(end); ++g) {
      double* place = table + g * S;
      std::memcpy(row.data(), place, S * sizeof(double));
      fillEngineColumn(design, A, missing, [&row](std::size_t j) { return row[j]; }, place);
    }
  });
}

// The columns moved down from g * S to g * A (0 < A < S; gene 0 stays).
// Genes a..b-1 move together when b * A <= a * S: their places then lie
// above every column already moved and below every row not yet moved, theirs
// included. While such a group would be small, a gene at a time.
void packColumns(std::size_t A, std::size_t S, std::size_t genes, int threads, double* table) {
  constexpr std::size_t kSmallestGroup = 64;
  const std::size_t bytes = A * sizeof(double);
  // All genes before a are in their final places. The group's end is the largest b with b * A <= a
  // * S: for S = 2A and a = 64, b is 128, so 64 genes move at once into the room below 128 * A,
  // where row 64 starts; the next group is 128 genes. A must not be 0, as it divides here.
  for (std::size_t a = 1; a < genes;) {
    const std::size_t b = std::min(genes, a * S / A);
    if (b < a + kSmallestGroup) {
      // A single column may overlap its own row: with S = 1.5A, gene 1 moves from 1.5A to A, and
      // the new place reaches up to 2A. So this needs memmove, whereas the groups below have
      // disjoint places and can use memcpy.
      std::memmove(table + a * A, table + a * S, bytes);
      ++a;
      continue;
    }
    parallelFor(static_cast<std::int64_t>(b - a), threads, [&](std::int64_t begin, std::int64_t end, int) {
      for (std::size_t g = a + static_cast<std::size_t>(begin); g < a + static_cast<std::size_t>(end); ++g)
        std::memcpy(table + g * A, table + g * S, bytes);
    });
    // Set only after parallelFor has finished the whole group, as the next one is written over the
    // rows this one read from.
    a = b;
  }
}

// The table's own values become the engine's matrix where they lie: gene
// g's column of A values goes to g * A, at or before its row at g * S
// (A <= S), with nothing held beside the table but a row per thread.
void moveTableIntoEngineMatrix(PreparedStudy& s, int threads, ExpressionData& d) {
  ValueStorage& values = s.table.values;
  const std::size_t A = static_cast<std::size_t>(d.arrayCount), S = s.table.sampleCount();
  const std::size_t genes = s.table.geneCount();
  const double missing = std::strtod(kEngineMissingCode, nullptr);
  columnsAtRowStarts(s.design, A, S, genes, missing, threads, values.data());
  // With A == S the columns already lie where they belong, and A == 0 would divide by zero in
  // packColumns.
  if (A > 0 && A < S) packColumns(A, S, genes, threads, values.data());
  values.resize(genes * A);
  values.shrinkToFit();
  // From here the engine's data owns the storage. The table keeps its gene and sample names, but
  // its values must no longer be read through s.table.
  d.logRatios = values.release();
}

void fillGeneSetList(const PreparedStudy& s, GeneSetList& sets) {
  sets.setCount = static_cast<int>(s.kept.kept.size());
  sets.maxSetSize = 0;
  // Offsets start with 0 and hold one entry more than there are sets, so set i has the members
  // from setOffsets[i] up to, not including, setOffsets[i + 1]. Sets of 5 and 7 genes give 0, 5,
  // 12 and a largest size of 7.
  sets.setOffsets.assign(1, 0);
  sets.setMembers.clear();
  for (const std::size_t k : s.kept.kept) {
    const std::vector<int>& genes = s.matched[k].genes;
    sets.maxSetSize = std::max(sets.maxSetSize, static_cast<int>(genes.size()));
    sets.setMembers.insert(sets.setMembers.end(), genes.begin(), genes.end());
    sets.setOffsets.push_back(sets.setMembers.size());
  }
}

}  // namespace

namespace {

int prepareRecords(PrepareMessages& p, StudyTables& tables, const PrepareOptions& options, PreparedStudy& s,
                   EngineMatrix matrix) {
  // Fills s.options with the typed choices that the steps below read, so it must come first.
  if (const OptionCheck check = checkStudyOptions(options, s.options); check.kind != Outcome::finished)
    return p.refuse(check.message);
  s.kind = s.options.design;
  s.expressionName = tables.expressionName;
  s.samplesName = tables.samplesName;
  // The expression table and the gene sets are moved out, so the caller's tables are spent even
  // when a later step refuses. The sample sheet stays in tables, where the design and covariate
  // steps read it.
  s.table = std::move(tables.expression);
  s.samplesFormat = tables.samples.format;
  s.geneSets = std::move(tables.geneSets);
  // The order is fixed by what each step needs: the design maps the table's samples and may filter
  // its genes, the covariates follow the design's samples, and the gene sets are matched last
  // against the genes that came out of this.
  if (int status = prepareTable(p, options, s.options.duplicates, s); status != 0) return status;
  if (int status = prepareDesign(p, options, tables.samples, s); status != 0) return status;
  if (int status = prepareCovariates(p, options, tables.samples, s); status != 0) return status;
  if (int status = prepareGeneSets(p, options, s); status != 0) return status;

  s.settings.alpha = options.alpha;
  s.settings.varianceModel = options.varianceModel ? 1 : 0;
  s.settings.survival = s.kind == DesignKind::survival ? 1 : 0;
  s.settings.seed = s.options.settingsSeed;
  s.settings.approximate = s.options.approximateTables ? 1 : 0;
  s.engine.settings = runSettingsOf(s.settings);
  // Sets arrayCount, which both the matrix copy and fillCovariates read, so it has to stay ahead
  // of them.
  fillDesignRecords(s, s.engine.data);
  if (matrix == EngineMatrix::copied && !copyEngineMatrix(s, options.threads, s.engine.data))
    return p.lackStorage("the storage for the study's matrix (" + std::to_string(s.table.geneCount()) + " genes) could not be had");
  if (int status = fillCovariates(p, s, s.engine.data); status != 0) return status;
  fillGeneSetList(s, s.engine.sets);
  return 0;
}

}  // namespace

// The status of prepareRecords can be dropped, because p already holds the kind and text of the
// ending. Warnings go straight into s.warnings through the reference in p, so they are kept after
// a refusal too.
StepOutcome prepareStudyRecords(StudyTables& tables, const PrepareOptions& options, PreparedStudy& s,
                                std::ostream& messages, EngineMatrix matrix) {
  PrepareMessages p{messages, options.quiet, s.warnings, {}, options.spelling};
  prepareRecords(p, tables, options, s, matrix);
  return p.outcome();
}

bool fillEngineMatrix(PreparedStudy& s, int threads) {
  // Values that lie in the caller's memory must not be rearranged, and the move in place relies on
  // exactly one full row per gene; in either case a copy is made and the table left as it is. Only
  // the copy can return false, for lack of storage. Both ways need the arrayCount and design that
  // prepareStudyRecords set.
  if (s.table.callerMatrix.data != nullptr || s.table.values.size() != s.table.geneCount() * s.table.sampleCount())
    return copyEngineMatrix(s, threads, s.engine.data);
  moveTableIntoEngineMatrix(s, threads, s.engine.data);
  return true;
}
