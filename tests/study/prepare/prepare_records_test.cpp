// The study in memory: the engine's records prepare makes equal what the
// engine's own readers fill from the files it writes, for every design; and
// tables built in memory (as the bindings build them) give the same records
// and the same files as the user's files.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "study/prepare/delimited_text.h"
#include "study/prepare/gene_identifiers.h"
#include "study/prepare/prepare_records.h"
#include "study/prepare/prepare_study.h"
#include "study/prepare/study_folder.h"
#include "study/prepare/study_tables.h"
#include "engine/folder_hold.h"
#include "engine/input_readers.h"
#include "test_support.h"

namespace {

// 30 genes (or more) on 8 samples; gene 7 misses a value in s2 and gene 11
// in s6, so pairs with a missing member and the missing code are both met.
std::string expressionText(int geneCount = 30) {
  std::ostringstream out;
  // The stream keeps its default six significant digits, so the cosine values are rounded as they
  // are written. That costs the tests nothing: the file reader and tablesInMemory both start from
  // this same text.
  out << "gene\ts1\ts2\ts3\ts4\ts5\ts6\ts7\ts8\n";
  for (int g = 1; g <= geneCount; ++g) {
    out << "G" << g;
    // Genes whose number divides by four get 0.7 more in the even samples, which raises them in
    // class B (s2, s4, s6) over class A (s1, s3, s5). The set UP holds six such genes, G4 to G24,
    // so the study has a real effect to find.
    for (int s = 1; s <= 8; ++s) {
      out << '\t';
      if ((g == 7 && s == 2) || (g == 11 && s == 6))
        out << "NA";
      else
        out << 4.0 + std::cos(g * 0.9 + s * 1.3) / 3.0 + (g % 4 == 0 && s % 2 == 0 ? 0.7 : 0.0);
    }
    out << '\n';
  }
  return out.str();
}

// Each subject has two neighbouring samples, p1 to p3 with one in A and one in B, and p4 with both
// in C. Two-class on A and B therefore reads six of the eight samples, while multi-class and
// survival read all eight. Five of the eight rows have dead = 1, so the survival data hold both
// events and censored times.
const char* const kSheet =
    "sample\tgroup\tsubject\tmonths\tdead\n"
    "s1\tA\tp1\t5.5\t1\n"
    "s2\tB\tp1\t8\t0\n"
    "s3\tA\tp2\t2.25\t1\n"
    "s4\tB\tp2\t9\t0\n"
    "s5\tA\tp3\t4\t1\n"
    "s6\tB\tp3\t7\t1\n"
    "s7\tC\tp4\t3\t0\n"
    "s8\tC\tp4\t6\t1\n";

// The sets cover the edges of matching members to genes: G40 is not in a table of 30 genes, G7 and
// G11 each miss a value, and TINY's single gene lies below the minSize of 2 that Inputs sets.
const char* const kSets =
    "UP\tna\tG4\tG8\tG12\tG16\tG20\tG24\n"
    "MIXED\tna\tG1\tG7\tG11\tG13\tG40\tG2\n"
    "TINY\tna\tG3\n"
    "REST\tna\tG21\tG22\tG23\tG25\tG26\tG27\tG28\tG29\tG30\n";

// One row of the table that the tests loop over. `what` only labels failures; the other fields are
// copied into PrepareOptions by Inputs, and `design` also decides in sheetFor which sample sheet
// goes with the row.
struct Design {
  const char* what;
  std::string design;
  std::vector<std::string> classes;
  bool varianceModel;
  bool approximate;
};

// Both orders of A and B appear, since the order of the classes is part of what prepare is asked
// for and the sheet lists A first. Multi-class and survival name no classes.
// TheFirstPairOutOfRangeIsNamed picks the third row by its index, so the plain paired design with
// A before B has to stay there.
const Design kDesigns[] = {
    {"two-class", "two-class", {"B", "A"}, false, false},
    {"multi-class with the variance model", "multi-class", {}, true, true},
    {"paired", "paired", {"A", "B"}, false, false},
    {"paired with the variance model", "paired", {"B", "A"}, true, false},
    {"survival", "survival", {}, false, true},
};

// A scratch folder with the three input files and the options that point to them, made anew for
// each case. The options hold paths into `folder`, so they are of use only while this object
// lives.
struct Inputs {
  ScratchFolder folder;
  PrepareOptions options;
  explicit Inputs(const Design& d, int geneCount = 30) {
    writeWholeFile(folder.file("expression.tsv"), expressionText(geneCount));
    // This is the plain sheet, in which p4 lies in class C. The tests that run prepare write
    // sheetFor(d) over it before the call, because the paired designs need the changed one.
    writeWholeFile(folder.file("samples.tsv"), kSheet);
    writeWholeFile(folder.file("sets.gmt"), kSets);
    options.expression = folder.file("expression.tsv");
    options.samples = folder.file("samples.tsv");
    options.geneSets = {folder.file("sets.gmt")};
    options.design = d.design;
    options.classes = d.classes;
    options.varianceModel = d.varianceModel;
    options.approximate = d.approximate;
    // The columns for class, pair, time and event are all named whatever the design is, so one set
    // of options serves every row of kDesigns.
    options.classColumn = "group";
    options.pairColumn = "subject";
    options.timeColumn = "months";
    options.eventColumn = "dead";
    options.minSize = 2;
    options.threads = 3;
  }
};

// The paired designs make pair p4 one of A and B (its samples lie in class C).
std::string sheetFor(const Design& d) {
  std::string sheet = kSheet;
  if (d.design == "paired") {
    // The search text includes the tab and the class, so it matches the start of the sample's row,
    // and four characters replace four. With p4 now A and B, a paired design has four complete
    // pairs instead of three.
    sheet.replace(sheet.find("s7\tC"), 4, "s7\tA");
    sheet.replace(sheet.find("s8\tC"), 4, "s8\tB");
  }
  return sheet;
}

// Compares records made in memory with records from another source, in most tests those read back
// from the files. The comparisons are exact, with no tolerance, so text in between must carry
// enough digits to read back as the same value. A new field of the records is not covered until a
// line for it is added here.
void expectSameRecords(const StudyRecords& made, const RunSettings& settings, const ExpressionData& data,
                       const GeneSetList& sets) {
  EXPECT_EQ(made.settings.alpha, settings.alpha);
  EXPECT_EQ(made.settings.randomizedVarianceModel, settings.randomizedVarianceModel);
  EXPECT_EQ(made.settings.survivalAnalysis, settings.survivalAnalysis);
  EXPECT_EQ(made.settings.internalRandomSeed, settings.internalRandomSeed);
  EXPECT_EQ(made.settings.linearApproximation, settings.linearApproximation);
  const ExpressionData& m = made.data;
  EXPECT_EQ(m.ngroup, data.ngroup);
  EXPECT_EQ(m.nspot, data.nspot);
  EXPECT_EQ(m.paired, data.paired);
  EXPECT_EQ(m.singleClassEvent, data.singleClassEvent);
  EXPECT_EQ(m.classSizes, data.classSizes);
  EXPECT_EQ(m.arrayCount, data.arrayCount);
  EXPECT_EQ(m.classLabels, data.classLabels);
  EXPECT_EQ(m.survivalTimes, data.survivalTimes);
  EXPECT_EQ(m.keptGenes, data.keptGenes);
  ASSERT_EQ(m.nspot, data.nspot);
  // Both factors are widened before they are multiplied, so the product is formed in size_t.
  const std::size_t values = static_cast<std::size_t>(data.arrayCount) * static_cast<std::size_t>(data.nspot);
  // Bit for bit: the missing codes and the pairs' differences included.
  EXPECT_EQ(std::memcmp(m.logRatios.get(), data.logRatios.get(), values * sizeof(double)), 0);
  EXPECT_EQ(made.sets.setCount, sets.setCount);
  EXPECT_EQ(made.sets.maxSetSize, sets.maxSetSize);
  // Offsets and members are compared as whole vectors, so the order of the sets and of the genes
  // within them counts too, not just their contents.
  EXPECT_EQ(made.sets.setOffsets, sets.setOffsets);
  EXPECT_EQ(made.sets.setMembers, sets.setMembers);
}

// The records the engine's readers fill from a prepared folder's files.
struct FolderRecords {
  std::ostringstream console;
  std::vector<std::string> warnings;
  RunSettings settings;
  ExpressionData data;
  GeneSetList sets;
};

// The order of the three reads matters: the expression reader takes the settings read first, and
// the gene set reader takes the gene count, nspot, from the expression data. The results go out
// through `r` because ASSERT macros need a function returning void. A failed one leaves only this
// function, so callers wrap the call in ASSERT_NO_FATAL_FAILURE to stop as well.
void readFolderRecords(const std::string& out, FolderRecords& r) {
  ASSERT_EQ(readSettings(out + "/class_perm_params.txt", r.settings, r.console), Outcome::finished)
      << r.console.str();
  ASSERT_EQ(readExpressionData(out + "/LR_data.txt", r.settings, r.data, r.console, 1, &r.warnings),
            Outcome::finished)
      << r.console.str();
  ASSERT_EQ(readGeneSets(out + "/GeneSet_data.txt", r.data.nspot, r.sets, r.console, &r.warnings), Outcome::finished)
      << r.console.str();
}

TEST(PrepareRecords, EqualWhatTheEnginesReadersFillFromTheFilesWritten) {
  for (const Design& d : kDesigns) {
    SCOPED_TRACE(d.what);
    Inputs in(d);
    // Replaces the sheet that Inputs wrote; it has to happen before prepareStudyFolder reads it.
    writeWholeFile(in.folder.file("samples.tsv"), sheetFor(d));
    const std::string out = in.folder.file("study");
    std::ostringstream messages;
    PreparedStudy prepared;
    HeldFolder held;
    ASSERT_EQ(prepareStudyFolder(in.options, out, prepared, held, messages).kind, Outcome::finished) << messages.str();

    FolderRecords read;
    ASSERT_NO_FATAL_FAILURE(readFolderRecords(out, read));
    // Reading back must also be silent. A reader that finishes but prints or warns about a file
    // prepare wrote fails the test here, even if the records turn out equal.
    EXPECT_EQ(read.console.str(), "");
    EXPECT_TRUE(read.warnings.empty());
    expectSameRecords(prepared.engine, read.settings, read.data, read.sets);
  }
}

// prepare and analyze hold the study once: the folder's files are written
// from the table, whose values then become the engine's matrix in place,
// gene by gene and on any thread count the matrix the engine reads from the
// folder, bit for bit (columns narrowed, reordered or made pairs'
// differences at their rows' starts, then moved down; with every sample
// read, as multi-class and survival read them here, left in place).
TEST(PrepareRecords, TheTablesValuesBecomeTheEnginesMatrixInPlace) {
  for (const int threads : {1, 3})
    for (const Design& d : kDesigns) {
      SCOPED_TRACE(std::string(d.what) + " on " + std::to_string(threads) + " threads");
      // Preparation runs on the three threads Inputs sets in both rounds; the loop's `threads`
      // goes to fillEngineMatrix alone, so a difference between the rounds comes from that step.
      Inputs in(d);
      writeWholeFile(in.folder.file("samples.tsv"), sheetFor(d));
      const std::string out = in.folder.file("study");
      std::ostringstream messages;
      PreparedStudy prepared;
      HeldFolder held;
      ASSERT_EQ(prepareStudyFolder(in.options, out, prepared, held, messages, EngineMatrix::leftInTable).kind,
                Outcome::finished)
          << messages.str();
      // With leftInTable the engine's matrix stays null after prepare, and the records are not
      // complete until fillEngineMatrix has run. That call empties the table's values, so anything
      // that needs them, such as writing the folder's files, has to come first.
      EXPECT_FALSE(prepared.engine.data.logRatios);
      ASSERT_TRUE(fillEngineMatrix(prepared, threads));
      EXPECT_TRUE(prepared.table.values.empty());

      FolderRecords read;
      ASSERT_NO_FATAL_FAILURE(readFolderRecords(out, read));
      expectSameRecords(prepared.engine, read.settings, read.data, read.sets);
    }
}

// Enough genes that the columns move down in groups on the threads (a
// group starts where the columns it overtakes, twice or 4/3 as wide as
// theirs, have all moved): the matrix made in place is the copied one.
TEST(PrepareRecords, ColumnsMovedInGroupsAreTheCopiedMatrix) {
  for (const Design& d : kDesigns)
    for (const int threads : {1, 4}) {
      SCOPED_TRACE(std::string(d.what) + " on " + std::to_string(threads) + " threads");
      // Two-class keeps six of eight samples per gene, which is the 4/3 named above; the paired
      // designs turn eight samples into four differences, which is the factor of two. Here the
      // loop's thread count is used for the preparation as well as for the move.
      Inputs in(d, 1500);
      writeWholeFile(in.folder.file("samples.tsv"), sheetFor(d));
      in.options.threads = threads;
      std::ostringstream messages;
      // The same input is prepared twice, into two folders with a hold each, so that the copied
      // matrix serves as the reference for the one made in place.
      PreparedStudy copied, moved;
      HeldFolder held;
      ASSERT_EQ(prepareStudyFolder(in.options, in.folder.file("copied"), copied, held, messages, EngineMatrix::copied).kind,
                Outcome::finished)
          << messages.str();
      HeldFolder heldToo;
      ASSERT_EQ(prepareStudyFolder(in.options, in.folder.file("moved"), moved, heldToo, messages,
                                   EngineMatrix::leftInTable).kind,
                Outcome::finished)
          << messages.str();
      ASSERT_TRUE(fillEngineMatrix(moved, threads));
      const std::size_t count = static_cast<std::size_t>(copied.engine.data.nspot) *
                                static_cast<std::size_t>(copied.engine.data.arrayCount);
      // These two must stop the test on a mismatch: `count` is taken from the copied matrix, and
      // memcmp reads that many values from both.
      ASSERT_EQ(moved.engine.data.nspot, copied.engine.data.nspot);
      ASSERT_EQ(moved.engine.data.arrayCount, copied.engine.data.arrayCount);
      EXPECT_EQ(std::memcmp(moved.engine.data.logRatios.get(), copied.engine.data.logRatios.get(),
                            count * sizeof(double)),
                0);
    }
}

// A pair whose difference the engine would read as missing is refused, and
// the first such gene and pair in the table is named on any thread count.
TEST(PrepareRecords, TheFirstPairOutOfRangeIsNamed) {
  // The third row, paired with A before B, makes each difference A minus B. For p3 that is s5 -
  // s6, so a huge s5 gives a positive difference, as the expected message has it.
  const Design paired = kDesigns[2];
  for (const int threads : {1, 3}) {
    SCOPED_TRACE(std::to_string(threads) + " threads");
    Inputs in(paired, 400);
    writeWholeFile(in.folder.file("samples.tsv"), sheetFor(paired));
    std::string text = expressionText(400);
    // Gene 350's pair p1 (s1 - s2) and gene 120's pair p3 (s5 - s6) out of range.
    auto setCell = [&text](int gene, int sample, const std::string& value) {
      // The newline in front and the tab behind make the match exact: "G35" cannot hit G350.
      // Adding one steps over the newline to the start of the row. The position is looked up on
      // each call because an earlier replacement may have shifted the text.
      std::size_t at = text.find("\nG" + std::to_string(gene) + "\t") + 1;
      // Each round moves past one tab, so sample 1 lands on the first value after the gene name
      // and sample 5 on s5. The cell then ends at the next tab, or at the newline for the last
      // sample.
      for (int k = 0; k < sample; ++k) at = text.find('\t', at) + 1;
      text.replace(at, text.find_first_of("\t\n", at) - at, value);
    };
    // The later gene is spoiled too, and first, so the test tells the first place in the table
    // from any other. On three threads gene 350 may well be reached before gene 120, yet gene 120
    // must be the one named.
    setCell(350, 1, "1e40");
    setCell(120, 5, "3e40");
    writeWholeFile(in.folder.file("expression.tsv"), text);
    in.options.threads = threads;
    std::ostringstream messages;
    PreparedStudy prepared;
    HeldFolder held;
    const StepOutcome step =
        prepareStudyFolder(in.options, in.folder.file("study"), prepared, held, messages, EngineMatrix::leftInTable);
    EXPECT_EQ(step.kind, Outcome::refusedInput);
    EXPECT_NE(step.message.find("line 121: gene 'G120' differs by 3e+40 within pair 'p3', which the engine reads as missing"),
              std::string::npos)
        << step.message;
  }
}

// The tables as the bindings build them from a data frame and lists. With
// `columnMajor`, the table reads the values in place from that buffer, laid
// out as an R matrix (column by column), which the caller keeps alive.
StudyTables tablesInMemory(const Design& d, std::vector<double>* columnMajor = nullptr) {
  StudyTables t;
  std::string refusal;
  std::vector<std::string> genes, samples;
  std::vector<double> values;
  // The same texts that Inputs writes are split here, always with the default 30 genes, so these
  // tables match only an Inputs built with that count.
  const std::vector<std::string> rows = splitLines(expressionText());
  std::vector<std::string> fields;
  std::string problem;
  splitFields(rows[0], Delimiter::tab, fields, problem);
  samples.assign(fields.begin() + 1, fields.end());
  // Values are gathered gene by gene: gene g and sample j, counted from 0, land at g * 8 + j. NA
  // becomes NaN, the form in which a table in memory gives a missing value.
  for (std::size_t r = 1; r < rows.size(); ++r) {
    splitFields(rows[r], Delimiter::tab, fields, problem);
    genes.push_back(fields[0]);
    for (std::size_t j = 1; j < fields.size(); ++j)
      values.push_back(fields[j] == "NA" ? std::nan("") : std::stod(fields[j]));
  }
  // The checks in this function are EXPECT, not ASSERT, since it returns a value. A refused step
  // is therefore reported, and the function goes on and still returns the tables.
  if (columnMajor == nullptr) {
    EXPECT_TRUE(expressionTableFromMatrix("expression", genes, samples, values, t.expression, refusal)) << refusal;
  } else {
    const std::size_t G = genes.size(), S = samples.size();
    // The buffer gets its full size before its address is taken for the view, and must not be
    // resized afterwards, as that could move the values away from under the table.
    columnMajor->assign(G * S, 0.0);
    for (std::size_t g = 0; g < G; ++g)
      for (std::size_t j = 0; j < S; ++j) (*columnMajor)[j * G + g] = values[g * S + j];
    // The last two numbers are the steps between neighbouring genes and between neighbouring
    // samples: 1 and G. Gene 2 of sample 1, counted from 0, is at 1 * 30 + 2 = 32 here, while in
    // `values` it is at 2 * 8 + 1 = 17.
    const CallerMatrixView view{columnMajor->data(), G, S, 1, static_cast<std::ptrdiff_t>(G)};
    EXPECT_TRUE(expressionTableOverMatrix("expression", genes, samples, view, t.expression, refusal)) << refusal;
  }
  const std::vector<std::string> sheetRows = splitLines(sheetFor(d));
  std::vector<std::vector<std::string>> cells;
  std::vector<std::string> columns;
  splitFields(sheetRows[0], Delimiter::tab, columns, problem);
  for (std::size_t r = 1; r < sheetRows.size(); ++r) {
    splitFields(sheetRows[r], Delimiter::tab, fields, problem);
    cells.push_back(fields);
  }
  EXPECT_TRUE(sampleSheetFromColumns("samples", columns, cells, t.samples, refusal)) << refusal;
  std::vector<std::pair<std::string, std::vector<std::string>>> collection;
  for (const std::string& line : splitLines(kSets)) {
    // In the sets' text the second field is a description ("na"), so the members start at the
    // third field and the description is dropped.
    splitFields(line, Delimiter::tab, fields, problem);
    collection.push_back({fields[0], std::vector<std::string>(fields.begin() + 2, fields.end())});
  }
  EXPECT_TRUE(addGeneSetCollection("sets", collection, t.geneSets, refusal)) << refusal;
  t.expressionName = "expression";
  t.samplesName = "samples";
  return t;
}

TEST(PrepareRecords, TablesBuiltInMemoryGiveTheRecordsAndFilesOfTheUsersFiles) {
  for (const bool inPlace : {false, true})
  for (const Design& d : kDesigns) {
    SCOPED_TRACE(std::string(d.what) + (inPlace ? ", the caller's matrix read in place" : ", values copied"));
    Inputs in(d);
    writeWholeFile(in.folder.file("samples.tsv"), sheetFor(d));
    const std::string fromFiles = in.folder.file("from-files");
    std::ostringstream messages;
    PreparedStudy filed;
    HeldFolder held;
    ASSERT_EQ(prepareStudyFolder(in.options, fromFiles, filed, held, messages).kind, Outcome::finished) << messages.str();

    // Declared before the tables and the prepared study, so it is destroyed after them and
    // outlives whatever still reads it in place. When values are copied it stays empty.
    std::vector<double> callersMatrix;
    StudyTables tables = tablesInMemory(d, inPlace ? &callersMatrix : nullptr);
    PreparedStudy inMemory;
    std::ostringstream heldMessages;
    ASSERT_EQ(prepareStudyRecords(tables, in.options, inMemory, heldMessages).kind, Outcome::finished)
        << heldMessages.str();
    // Here the expected side is the other prepared study, not files read back, so both ways into
    // prepare are compared directly.
    expectSameRecords(inMemory.engine, filed.engine.settings, filed.engine.data, filed.engine.sets);
    const std::string fromMemory = in.folder.file("from-memory");
    // The test makes the folder itself before writeStudyFiles is called with its path.
    std::filesystem::create_directory(fromMemory);
    std::string error;
    ASSERT_TRUE(writeStudyFiles(inMemory, fromMemory, 1, error)) << error;
    // sets.tsv names each set's source: the file there, the collection here.
    for (const char* name : {"class_perm_params.txt", "LR_data.txt", "GeneSet_data.txt", "genes.tsv", "samples.tsv"})
      EXPECT_EQ(readWholeFile(fromMemory + "/" + name), readWholeFile(fromFiles + "/" + name)) << name;
  }
}

TEST(PrepareRecords, TheRunOnTablesInMemoryNeedsNoFolderAndGivesTheFoldersResults) {
  for (const Design& d : kDesigns) {
    SCOPED_TRACE(d.what);
    Inputs in(d);
    writeWholeFile(in.folder.file("samples.tsv"), sheetFor(d));
    const std::string out = in.folder.file("study");
    std::ostringstream messages;
    {
      // Both objects end with this block, so the run on the folder below starts from the files,
      // with nothing of the preparation still alive.
      PreparedStudy prepared;
      HeldFolder held;
      ASSERT_EQ(prepareStudyFolder(in.options, out, prepared, held, messages).kind, Outcome::finished) << messages.str();
    }
    StudyRequest fromFolder;
    fromFolder.folder = out;
    StudyResults filed;
    ASSERT_EQ(runStudy(fromFolder, filed).kind, Outcome::finished);

    StudyTables tables = tablesInMemory(d);
    PreparedStudy prepared;
    ASSERT_EQ(prepareStudyRecords(tables, in.options, prepared, messages).kind, Outcome::finished) << messages.str();
    StudyRequest inMemory;
    // The request holds only a pointer, so `prepared` has to outlive the run. No folder is named,
    // and result files are switched off.
    inMemory.records = &prepared.engine;
    inMemory.writeResultFiles = false;
    inMemory.threads = 2;
    // In this test `held` is the result of the run in memory and `filed` that of the run on the
    // folder. They are compared exactly, so the two routes must agree to the last digit.
    StudyResults held;
    const StudyRunOutcome outcome = runStudy(inMemory, held);
    ASSERT_EQ(outcome.kind, Outcome::finished) << outcome.message;
    EXPECT_EQ(held.analysedGenes, filed.analysedGenes);
    EXPECT_EQ(held.genes.statistic, filed.genes.statistic);
    EXPECT_EQ(held.genes.pValue, filed.genes.pValue);
    EXPECT_EQ(held.sets.statLS, filed.sets.statLS);
    EXPECT_EQ(held.sets.pLS, filed.sets.pLS);
    EXPECT_EQ(held.sets.pKS, filed.sets.pKS);
    EXPECT_EQ(held.setSizes, filed.setSizes);
  }
}

TEST(PrepareRecords, RepeatedGenesOfAMatrixReadInPlaceAreMergedWithoutTouchingIt) {
  // Three genes by two samples, column by column as R holds them; G1 twice.
  std::vector<double> matrix = {1, 2, 3, 10, 20, std::nan("")};
  const std::vector<double> before = matrix;
  // Three rows, two columns, step 1 down a column and step 3 to the next one. The value at (1, 1)
  // is therefore element 1 * 3 + 1 = 4, which is 20.
  const CallerMatrixView view{matrix.data(), 3, 2, 1, 3};
  ExpressionTable table;
  std::string refusal, note;
  ASSERT_TRUE(expressionTableOverMatrix("expression", {"G1", "G2", "G1"}, {"a", "b"}, view, table, refusal)) << refusal;
  EXPECT_EQ(table.value(2, 0), 3.0);
  EXPECT_EQ(table.value(1, 1), 20.0);
  ASSERT_TRUE(resolveDuplicateGenes(table, {}, DuplicateRule::mean, "expression", refusal, note)) << refusal;
  // The merged gene stays at its first place, so G2 keeps row 1.
  ASSERT_EQ(table.geneIds, (std::vector<std::string>{"G1", "G2"}));
  EXPECT_EQ(table.value(0, 0), 2.0);   // (1 + 3) / 2
  EXPECT_EQ(table.value(0, 1), 10.0);  // the missing value left out
  EXPECT_EQ(table.value(1, 1), 20.0);
  // The first five values are compared by their bytes; the sixth is the NaN, checked on its own
  // below.
  EXPECT_EQ(std::memcmp(matrix.data(), before.data(), sizeof(double) * 5), 0);
  EXPECT_TRUE(std::isnan(matrix[5]));

  // One column in the view against two sample names: the sizes are checked against the names, and
  // the refusal gives both.
  const CallerMatrixView narrow{matrix.data(), 3, 1, 1, 3};
  EXPECT_FALSE(expressionTableOverMatrix("expression", {"G1", "G2", "G3"}, {"a", "b"}, narrow, table, refusal));
  EXPECT_EQ(refusal, "expression: a matrix of 3 rows by 1 columns for 3 gene identifiers and 2 sample names");
}

// Refused as their files would be, the places named by row and column: a table in memory has no lines.
TEST(PrepareRecords, TablesInMemoryAreRefusedNamingTheirRowsAndColumns) {
  const double nan = std::nan("");
  // Each case has one fault. The values are listed gene by gene, so in "missing code" the fourth
  // value belongs to G2 and 'b'. Rows are counted from 1 without a header, which makes the second
  // gene row 2. A single NaN is no fault; a table of nothing but NaN is.
  struct Case {
    const char* what;
    std::vector<std::string> genes, samples;
    std::vector<double> values;
    std::string refusal;
  } cases[] = {
      {"sizes", {"G1", "G2"}, {"a", "b"}, {1, 2, 3}, "expression: 3 values for 2 genes by 2 samples"},
      {"no sample", {"G1"}, {}, {}, "expression: the table has 1 genes and 0 samples; it needs at least one of each"},
      {"empty gene", {"G1", ""}, {"a"}, {1, 2}, "expression: row 2: the gene identifier is empty"},
      {"sample twice", {"G1"}, {"a", "a"}, {1, 2}, "expression: sample 'a' names two columns"},
      {"missing code", {"G1", "G2"}, {"a", "b"}, {1, 2, 3, -1000}, "expression: row 2: gene 'G2', column 'b': -1000 is below -999, which the engine reads as a missing value; give missing values as NaN"},
      {"infinite", {"G1"}, {"a"}, {INFINITY}, "expression: row 1: gene 'G1', column 'a': inf is not a finite number"},
      {"all missing", {"G1"}, {"a", "b"}, {nan, nan}, "expression: the table has no numeric value (1 genes, 2 samples, every value missing)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ExpressionTable table;
    std::string refusal;
    EXPECT_FALSE(expressionTableFromMatrix("expression", c.genes, c.samples, c.values, table, refusal));
    EXPECT_EQ(refusal, c.refusal);
  }
  SampleSheet sheet;
  std::string refusal;
  EXPECT_FALSE(sampleSheetFromColumns("samples", {"sample", "group"}, {{"s1", "A"}, {"s2"}}, sheet, refusal));
  EXPECT_EQ(refusal, "samples: row 2: 1 cells where the table has 2");
  EXPECT_FALSE(sampleSheetFromColumns("samples", {"sample", "sample"}, {{"s1", "A"}}, sheet, refusal));
  EXPECT_EQ(refusal, "samples: column 'sample' is named twice");
  ExpressionTable repeated;
  // A repeated gene does not stop the table from being built. It is settled in
  // resolveDuplicateGenes, where the refuse rule turns it into a refusal naming the rows.
  ASSERT_TRUE(expressionTableFromMatrix("expression", {"G1", "G2", "G1"}, {"a"}, {1, 2, 3}, repeated, refusal));
  std::string note;
  EXPECT_FALSE(resolveDuplicateGenes(repeated, {}, DuplicateRule::refuse, "expression", refusal, note));
  // Only the part before the first semicolon is compared, so the rest of the message may change
  // freely; without a semicolon the whole message is compared.
  EXPECT_EQ(refusal.substr(0, refusal.find(';')), "expression: 1 gene identifier occurs more than once: 'G1' (rows 1, 3)");
  std::vector<GeneSetEntry> sets;
  EXPECT_FALSE(addGeneSetCollection("kegg", {{"A", {"G1"}}, {"B", {"G2"}}, {"A", {"G3"}}}, sets, refusal));
  EXPECT_EQ(refusal, "kegg: the set name 'A' is used again (first as set 1); names within a collection must differ");
  // Clears whatever the refused call may have left, so that sets[0] below is surely the set added
  // next.
  sets.clear();
  // An empty member is skipped and a repeated one kept once, in the order of first appearance: G1,
  // "", G2, G1 becomes G1, G2.
  ASSERT_TRUE(addGeneSetCollection("kegg", {{"A", {"G1", "", "G2", "G1"}}}, sets, refusal));
  EXPECT_EQ(sets[0].members, (std::vector<std::string>{"G1", "G2"}));
}

}  // namespace

// The checks every caller of prepare goes through (the packages reach them
// directly) hold the command line's bounds of the whole numbers.
TEST(PrepareRecords, OptionChecksHoldTheCommandLinesBounds) {
  // A pointer to member lets one loop set different int options. Each upper limit is tried with
  // the last value accepted and the first refused, such as 4096 and 4097 for threads; `message` is
  // used only when `refused` is true.
  struct Bound {
    int PrepareOptions::*field;
    int value;
    bool refused;
    const char* message;
  };
  const Bound cases[] = {
      {&PrepareOptions::permutations, 999999999, false, ""},
      {&PrepareOptions::permutations, 1000000000, true, "--permutations: give a whole number from 1 to 999999999, not '1000000000'"},
      {&PrepareOptions::permutations, 0, true, "--permutations: give a whole number from 1 to 999999999, not '0'"},
      {&PrepareOptions::threads, 4097, true, "--threads 4097: give a whole number from 1 to 4096"},
      {&PrepareOptions::threads, 4096, false, ""},
  };
  for (const Bound& c : cases) {
    PrepareOptions options;
    // Apart from the design and the one field under test, the options keep their defaults, so
    // those must pass the checks or the accepted cases would fail.
    options.design = "two-class";
    options.*c.field = c.value;
    StudyOptions typed;
    const OptionCheck check = checkStudyOptions(options, typed);
    // Any kind other than finished counts as refused; the message is then searched for the
    // expected text, so it may hold more around it.
    EXPECT_EQ(check.kind != Outcome::finished, c.refused) << c.value << ": " << check.message;
    if (c.refused) {
      EXPECT_NE(check.message.find(c.message), std::string::npos) << check.message;
    }
  }
}
