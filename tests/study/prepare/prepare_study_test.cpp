// prepare from the user's files to a study folder, and the engine binary on
// that folder: every design, the folder's safety rules, the warnings, and
// the command line.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "study/prepare/gzip_support.h"
#include "study/prepare/prepare_study.h"
#include "said_ending.h"
#include "test_support.h"

namespace fs = std::filesystem;

namespace {

// A study of 40 genes on 8 samples with values a sine makes, so every gene
// varies and no two are alike.
std::string expressionText(int genes = 40) {
  // Each value is 5 plus a sine, with 1 more for every third gene in samples 5 to 8, so all lie
  // between 4 and 7: above zero and small enough to raise no warning about unlogged data. The
  // added 1 separates group A from groups B and C in exactly the genes SET_B lists (G3, G6, up to
  // G18).
  std::ostringstream out;
  out << "gene\ts1\ts2\ts3\ts4\ts5\ts6\ts7\ts8\n";
  for (int g = 1; g <= genes; ++g) {
    out << "G" << g;
    for (int s = 1; s <= 8; ++s) out << '\t' << 5.0 + std::sin(g * 1.7 + s * s * 0.31) + (g % 3 == 0 && s > 4 ? 1.0 : 0.0);
    out << '\n';
  }
  return out.str();
}

// The groups have 4, 2 and 2 samples. Subjects p1 and p2 have one sample in A and one in B, while
// p3 and p4 have theirs in A and C, so a paired comparison of A with B fails on this sheet as it
// stands. Five samples have dead at 1 (s1, s3, s5, s6, s8) and three at 0, which gives the counts
// 3 and 5 in the survival head.
const char* const kSheet =
    "sample\tgroup\tsubject\tmonths\tdead\n"
    "s1\tA\tp1\t5\t1\n"
    "s2\tA\tp2\t8\t0\n"
    "s3\tA\tp3\t2\t1\n"
    "s4\tA\tp4\t9\t0\n"
    "s5\tB\tp1\t4\t1\n"
    "s6\tB\tp2\t7\t1\n"
    "s7\tC\tp3\t3\t0\n"
    "s8\tC\tp4\t6\t1\n";

// With the 40 gene table, SET_A matches 6 genes, SET_B 6 of its 7 members because NOT_HERE is no
// gene of the table, SMALL 2 and SET_C 8. The expected set counts and listings in the tests follow
// from these numbers.
const char* const kSets =
    "SET_A\tna\tG1\tG2\tG3\tG4\tG5\tG6\n"
    "SET_B\thttp://example/b\tG3\tG6\tG9\tG12\tG15\tG18\tNOT_HERE\n"
    "SMALL\tna\tG1\tG40\n"
    "SET_C\tna\tG20\tG21\tG22\tG23\tG24\tG25\tG26\tG27\n";

// A ready set of inputs in its own scratch folder. The design is left for each test to choose, and
// classes, sizes and columns keep their defaults unless a test changes them. The output folder is
// only named here, not made, so a test can check whether prepare created it.
struct Study {
  ScratchFolder folder;
  PrepareOptions options;
  std::string out;
  // The three inputs can be replaced one by one, and the rest keep the standard text. The files
  // must be written before prepare runs, since the options hold nothing but their paths.
  Study(const std::string& expression = expressionText(), const std::string& sheet = kSheet, const std::string& sets = kSets) {
    writeWholeFile(folder.file("expression.tsv"), expression);
    writeWholeFile(folder.file("samples.tsv"), sheet);
    writeWholeFile(folder.file("sets.gmt"), sets);
    options.expression = folder.file("expression.tsv");
    options.samples = folder.file("samples.tsv");
    options.geneSets = {folder.file("sets.gmt")};
    options.classColumn = "group";
    out = folder.file("study");
  }
  // prepareStudy writes its progress and warnings to the stream and returns its ending; the helper
  // then adds the ending as the command line would, as an "error: " line for a refusal, and gives
  // the exit status. The messages of an earlier call are replaced, so a test can reuse one string.
  int prepare(std::string& messages) {
    std::ostringstream m;
    const int status = sayEndingAsTheCommandLine(prepareStudy(options, out, m), m);
    messages = m.str();
    return status;
  }
  std::string outFile(const std::string& name) const { return readWholeFile(out + "/" + name); }
};

// Compares whole lines, so a message with anything before or after the expected text does not
// count as found.
bool hasLine(const std::string& text, const std::string& line) {
  for (const std::string& l : splitLines(text))
    if (l == line) return true;
  return false;
}

TEST(PrepareStudy, EveryDesignGivesAFolderTheEngineRunsOn) {
  struct Case {
    const char* what;
    // Design names as --design takes them; the paired case is recognised by this text below,
    // because it needs its sheet changed first.
    std::string design;
    // The order matters: with B before A the head reads "2 4", the two samples of B and then the
    // four of A. C is in neither list of the two-class case, so its samples are left out. An empty
    // list takes every class of the column.
    std::vector<std::string> classes;
    bool varianceModel;
    // The first line holds the number of classes and of genes, the second the class sizes, as in
    // "3 40 0 0" and "4 2 2" for A, B and C. For survival the sizes are those of the event column,
    // 3 without and 5 with an event, and the times follow in that order: 8, 9, 3 for s2, s4, s7,
    // then 5, 2, 4, 7, 6 for s1, s3, s5, s6, s8.
    std::string head;  // the first lines of LR_data.txt
  } cases[] = {
      {"two-class", "two-class", {"B", "A"}, false, "2 40 0 0\n2 4\n"},
      {"multi-class", "multi-class", {}, false, "3 40 0 0\n4 2 2\n"},
      {"multi-class with the variance model", "multi-class", {}, true, "3 40 0 0\n4 2 2\n"},
      {"paired", "paired", {"A", "B"}, false, ""},
      {"survival", "survival", {}, false, "2 40 0 0\n3 5\n8\t9\t3\t5\t2\t4\t7\t6\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A new study for each case, so no case meets a folder that an earlier one filled.
    Study study;
    study.options.design = c.design;
    study.options.classes = c.classes;
    study.options.varianceModel = c.varianceModel;
    // The pair, time and event columns are given for every design, which also shows that a design
    // accepts columns it does not use.
    study.options.pairColumn = "subject";
    study.options.timeColumn = "months";
    study.options.eventColumn = "dead";
    study.options.minSize = 3;
    std::string messages;
    if (c.design == "paired") {
      // Pairs p3 and p4 have their second member in class C: refused until C is left out of the sheet.
      ASSERT_EQ(study.prepare(messages), 2) << messages;
      EXPECT_EQ(messages, "error: " + study.folder.file("samples.tsv") +
                              ": line 4: pair 'p3' (column subject) has 0 samples in class 'B'; each pair needs exactly one sample in each of the two classes\n");
      std::string sheet = kSheet;
      // Turns the class of s7 and s8 into B, so that all four subjects have one sample in each
      // class. The loop ends because the replacement no longer contains the text searched for.
      for (std::size_t at; (at = sheet.find("\tC\t")) != std::string::npos;) sheet.replace(at, 3, "\tB\t");
      writeWholeFile(study.folder.file("samples.tsv"), sheet);
    }
    ASSERT_EQ(study.prepare(messages), 0) << messages;
    const std::string data = study.outFile("LR_data.txt");
    // Paired data has 1 as the third number of the first line where the other designs have 0, and
    // the class sizes are the four pairs counted on each side.
    if (c.design == "paired") {
      EXPECT_TRUE(data.starts_with("2 40 1 0\n4 4\n")) << data.substr(0, 40);
    } else {
      EXPECT_TRUE(data.starts_with(c.head)) << data.substr(0, 60);
    }
    const std::vector<std::string> lines = splitLines(data);
    // Each gene's identifier follows its values (and its use flag).
    EXPECT_TRUE(lines.back().ends_with("\t# G40")) << lines.back();
    // The second number follows the variance model and the third is 1 for survival alone. Pairing
    // leaves no trace in this file; it is told by LR_data.txt.
    EXPECT_EQ(study.outFile("class_perm_params.txt"),
              std::string("0.05 ") + (c.varianceModel ? "1" : "0") + (c.design == "survival" ? " 1" : " 0") + " 123456789 0\n");
    // SMALL matches 2 genes: left out at --min-size 3.
    EXPECT_EQ(study.outFile("GeneSet_data.txt"), "3 8\n6 1 2 3 4 5 6\n6 3 6 9 12 15 18\n8 20 21 22 23 24 25 26 27\n");
    // The engine reads the folder just written, which proves more than the text comparisons: it
    // has to accept the files and finish without a word on its error stream.
    const EngineRun run = runEngineBinary({study.out, "--threads", "2"});
    EXPECT_EQ(run.exitStatus, 0) << run.console;
    EXPECT_EQ(run.errors, "");
    EXPECT_EQ(readWholeFile(study.out + "/Success.txt"), "           1\n");
    // Two heading lines and one line for each of the three sets kept.
    EXPECT_EQ(splitLines(readWholeFile(study.out + "/DEGs.txt")).size(), 5u);
  }
}

TEST(PrepareStudy, TheSameFilesOnEveryThreadCountAndTheFirstBadRowRefused) {
  // More rows than one parsing batch holds, and more gene blocks than a round.
  Study study(expressionText(9000));
  study.options.design = "multi-class";
  study.options.varianceModel = true;
  std::string first;
  // One thread comes first because its output is the text the runs on 3 and 8 threads are held
  // against. All runs write to the same folder, so prepare also replaces its own earlier files
  // without being forced.
  for (const int threads : {1, 3, 8}) {
    study.options.threads = threads;
    std::string messages;
    ASSERT_EQ(study.prepare(messages), 0) << messages;
    const std::string data = study.outFile("LR_data.txt");
    if (threads == 1) first = data;
    // Compared with == inside EXPECT_TRUE so that a failure prints the thread count and not two
    // texts of 9000 rows.
    EXPECT_TRUE(data == first) << threads;
  }
  // Two head lines and 9000 gene rows.
  EXPECT_EQ(splitLines(first).size(), 9002u);
  std::string expression = expressionText(9000);
  for (const char* gene : {"\nG6000\t", "\nG2500\t", "\nG5000\t"}) {
    const std::size_t at = expression.find(gene);
    // Puts an extra field after the identifier, which makes 10 fields out of 9. The search starts
    // past the newline and finds the tab that ends the gene's name.
    expression.replace(expression.find('\t', at + 1), 1, "\tbad\t");
  }
  writeWholeFile(study.folder.file("expression.tsv"), expression);
  for (const int threads : {1, 4}) {
    study.options.threads = threads;
    std::string messages;
    EXPECT_EQ(study.prepare(messages), 2);
    EXPECT_EQ(messages, "error: " + study.options.expression + ": line 2501: 10 fields where the header has 9 (every row needs an identifier and one value per sample)\n");
  }
}

TEST(PrepareStudy, NumericIdentifiersPassForNoValueOfTheEngine) {
  // Entrez gene numbers as identifiers: after the "#" they are no surplus value.
  std::string expression = expressionText(), sets = kSets;
  // G1 becomes 1001 and G40 becomes 10040. The same prefix goes on in the gene sets below, so
  // every match is kept, and identifiers that differed still differ. The header is untouched
  // because no newline precedes it.
  for (std::size_t at; (at = expression.find("\nG")) != std::string::npos;) expression.replace(at, 2, "\n100");
  for (std::size_t at; (at = sets.find("\tG")) != std::string::npos;) sets.replace(at, 2, "\t100");
  Study study(expression, kSheet, sets);
  study.options.design = "multi-class";
  std::string messages;
  ASSERT_EQ(study.prepare(messages), 0) << messages;
  // The last row must keep its number as an identifier behind the "#"; the run that follows shows
  // that the engine takes no such number for a ninth value.
  EXPECT_TRUE(study.outFile("LR_data.txt").ends_with("\t# 10040\n"));
  const EngineRun run = runEngineBinary({study.out});
  EXPECT_EQ(run.exitStatus, 0) << run.console;
  EXPECT_EQ(run.errors, "");
}

TEST(PrepareStudy, WritesListingsThatNameEveryNumber) {
  Study study;
  study.options.design = "two-class";
  study.options.classes = {"A", "B"};
  std::string messages;
  ASSERT_EQ(study.prepare(messages), 0) << messages;
  const std::vector<std::string> genes = splitLines(study.outFile("genes.tsv"));
  // A header and 40 genes, so the index of a line equals the number of the gene on it.
  ASSERT_EQ(genes.size(), 41u);
  EXPECT_EQ(genes[0], "number\tidentifier");
  EXPECT_EQ(genes[12], "12\tG12");
  // Numbers go to the sets kept, in file order, so SET_C is 3 and not 4 after SMALL is left out.
  // SET_B shows both counts, 7 members in the file and 6 matched, and names the one that was not.
  EXPECT_EQ(study.outFile("sets.tsv"),
            "number\tname\tsource\tdescription\tmembers_in_file\tmembers_matched\tunmatched\n"
            "1\tSET_A\t" + study.options.geneSets[0] + "\tna\t6\t6\t\n"
            "2\tSET_B\t" + study.options.geneSets[0] + "\thttp://example/b\t7\t6\tNOT_HERE\n"
            "3\tSET_C\t" + study.options.geneSets[0] + "\tna\t8\t8\t\n");
  // The table column counts the identifier as column 1, so s1 is in column 2. Samples left out
  // come last, with no array number but with the reason; pair, time and event stay empty in a
  // two-class design.
  EXPECT_EQ(study.outFile("samples.tsv"),
            "array\tsample\ttable_column\tclass_number\tclass\tpair\ttime\tevent\tleft_out\n"
            "1\ts1\t2\t1\tA\t\t\t\t\n2\ts2\t3\t1\tA\t\t\t\t\n3\ts3\t4\t1\tA\t\t\t\t\n4\ts4\t5\t1\tA\t\t\t\t\n"
            "5\ts5\t6\t2\tB\t\t\t\t\n6\ts6\t7\t2\tB\t\t\t\t\n"
            "\ts7\t8\t\t\t\t\t\tclass not in --classes\n\ts8\t9\t\t\t\t\t\tclass not in --classes\n");
  const std::string record = study.outFile("prepare.json");
  // The counts agree with the listings: s7 and s8 are the two samples left out, and SMALL, with 2
  // matched genes against the default minimum of 5, is the one set too small.
  for (const char* piece : {"\"program\": \"gsengine prepare\"", "\"role\": \"expression\"", "\"sha256\": \"",
                            "\"genes_written\": 40", "\"samples_left_out\": 2", "\"sets_kept\": 3", "\"left_out_too_small\": 1",
                            "\"name\": \"SMALL\""})
    EXPECT_NE(record.find(piece), std::string::npos) << piece;
  EXPECT_TRUE(hasLine(messages, "gene sets: 4 sets read, 3 kept, 1 with fewer than 5 and 0 with more than 500 matched members left out"))
      << messages;
}

TEST(PrepareStudy, GzipInputsAndCaseFolding) {
  // Lower case gene names in the sets match nothing in the table unless case is ignored. The set
  // names hold no capital G and stay as they are.
  std::string sets = kSets;
  for (char& ch : sets)
    if (ch == 'G') ch = 'g';
  Study study(expressionText(), kSheet, sets);
  writeWholeFile(study.folder.file("expression.tsv.gz"), gzipped(expressionText()));
  writeWholeFile(study.folder.file("sets.gmt.gz"), gzipped(sets));
  study.options.expression = study.folder.file("expression.tsv.gz");
  study.options.geneSets = {study.folder.file("sets.gmt.gz")};
  study.options.design = "multi-class";
  std::string messages;
  ASSERT_EQ(study.prepare(messages), 2);
  // Only the end is compared, since warnings may come before the error. With no gene matched, all
  // four sets count as too small, SMALL among them.
  EXPECT_TRUE(messages.ends_with("error: no gene set left after matching: of 4 sets, 4 match fewer than 5 genes of the table (--min-size) and 0 more than 500 (--max-size)\n"))
      << messages;
  // Accepts either of two hints. If the text about the wrong identifier type is missing, the value
  // is the position of the other text, which must then be found; if it is present, the value is 0
  // and the check passes.
  EXPECT_NE(messages.find("The wrong identifier type is the usual cause") == std::string::npos ? messages.find("Both are of one kind") : 0,
            std::string::npos);
  study.options.ignoreCase = true;
  ASSERT_EQ(study.prepare(messages), 0) << messages;
  EXPECT_TRUE(hasLine(messages, "expression: " + study.options.expression + " (TSV (gzip)), 40 genes x 8 samples")) << messages;
  // Exactly the numbers that the plain, correctly cased inputs give, so neither the compression
  // nor the folding of case changes a member.
  EXPECT_EQ(study.outFile("GeneSet_data.txt"), "3 8\n6 1 2 3 4 5 6\n6 3 6 9 12 15 18\n8 20 21 22 23 24 25 26 27\n");
}

TEST(PrepareStudy, WarnsAndGoesOn) {
  std::string expression = expressionText();
  // Unlogged values and a symbol a spreadsheet turned into a date.
  expression.replace(expression.find("\nG7\t"), 4, "\n1-Mar\t");
  // One value of 150 with nothing below zero is enough for the table to look unlogged.
  expression += "BIG\t1\t2\t3\t4\t5\t6\t7\t150\n";
  Study study(expression);
  study.options.design = "two-class";
  study.options.classes = {"A", "B"};
  std::string messages;
  ASSERT_EQ(study.prepare(messages), 0) << messages;
  EXPECT_TRUE(hasLine(messages, "warning: " + study.options.expression +
                                    ": the values look unlogged (all at or above 0, the largest 150); the tests expect log-scale values, e.g. log2(x + 1)"))
      << messages;
  EXPECT_TRUE(hasLine(messages, "warning: " + study.options.expression +
                                    ": 1 identifier looks like a date a spreadsheet made of a gene symbol ('1-Mar' at line 8): MARCH1, SEPT2 and DEC1 become 1-Mar, 2-Sep and 1-Dec when a table is opened in a spreadsheet; such genes match no gene set"))
      << messages;
  // The number in brackets counts the samples of the class left out, here s7 and s8.
  EXPECT_TRUE(hasLine(messages, "warning: " + study.options.samples +
                                    ": 2 samples have a class that --classes does not list and are left out: 'C' (2)"))
      << messages;
}

TEST(PrepareStudy, EntrezMembersAgainstSymbolsAreNamedAsTheLikelyCause) {
  // Six Entrez numbers match nothing and five symbols do, so 5 of 11 is below half and raises the
  // warning. Five matches still reach the default minimum size, so the set stays and prepare
  // succeeds with the warning.
  Study study(expressionText(), kSheet, "S\tna\t1\t2\t3\t4\t5\t6\tG1\tG2\tG3\tG4\tG5\n");
  study.options.design = "multi-class";
  std::string messages;
  ASSERT_EQ(study.prepare(messages), 0) << messages;
  EXPECT_TRUE(hasLine(messages, "warning: " + study.options.geneSets[0] +
                                    ": 5 of the 11 distinct gene set members match a gene of the table, fewer than half. The table's identifiers look like gene symbols (e.g. G1), the unmatched members like Entrez gene numbers (e.g. 1). The wrong identifier type is the usual cause: map the table or the sets to one kind of identifier"))
      << messages;
}

TEST(PrepareStudy, TheFolderNeverLosesAnInputNorKeepsOldResults) {
  Study study;
  study.options.design = "multi-class";
  std::string messages;
  // The folder is made by hand before prepare sees it, with a file that is not one of prepare's
  // own.
  fs::create_directories(study.out);
  writeWholeFile(study.out + "/notes.txt", "mine");
  EXPECT_EQ(study.prepare(messages), 2);
  EXPECT_EQ(messages, "error: " + study.out +
                          ": holds files that are not a study folder's own (notes.txt); choose a new or empty folder, or --force to write beside them\n");
  // Force stays on for the rest of this test, so the refusals further down hold even against it.
  study.options.force = true;
  ASSERT_EQ(study.prepare(messages), 0) << messages;
  EXPECT_EQ(readWholeFile(study.out + "/notes.txt"), "mine");

  // The results of a run on the earlier files are removed.
  writeWholeFile(study.out + "/DEGs.txt", "old");
  // Success.txt stands for a finished run. Left beside new inputs it would vouch for results that
  // do not belong to them, so both files have to go.
  writeWholeFile(study.out + "/Success.txt", "           1\n");
  ASSERT_EQ(study.prepare(messages), 0) << messages;
  EXPECT_FALSE(fileExists(study.out + "/DEGs.txt"));
  EXPECT_FALSE(fileExists(study.out + "/Success.txt"));
  EXPECT_TRUE(hasLine(messages, study.out + ": removed the results of an earlier run (Success.txt, DEGs.txt)")) << messages;

  // An input that is a file prepare writes is refused, --force or not.
  fs::copy_file(study.options.samples, study.out + "/samples.tsv", fs::copy_options::overwrite_existing);
  // The user's sheet now lies where prepare writes its own samples.tsv, so going on would replace
  // the input with a listing of different columns.
  study.options.samples = study.out + "/samples.tsv";
  const std::string before = readWholeFile(study.options.samples);
  EXPECT_EQ(study.prepare(messages), 2);
  EXPECT_EQ(messages, "error: " + study.options.samples + ": is the file " + study.out +
                          "/samples.tsv that this command writes; an input is never overwritten: choose another folder\n");
  // The refusal has to come before anything is written; otherwise the error would be right and the
  // input lost all the same.
  EXPECT_EQ(readWholeFile(study.options.samples), before);

  writeWholeFile(study.folder.file("a-file"), "x");
  study.out = study.folder.file("a-file");
  EXPECT_EQ(study.prepare(messages), 2);
  EXPECT_EQ(messages, "error: " + study.out + ": is a file, not a folder; name a new or empty folder for the study\n");
}

// What a folder already holds decides whether prepare may write into it; an
// input in it is never removed or overwritten, --force or not.
void prepareOnce(Study& study) {
  std::string messages;
  ASSERT_EQ(study.prepare(messages), 0) << messages;
}

TEST(PrepareStudy, TheFolderCasesKeepTheirInputs) {
  const struct {
    const char* name;
    // Brings the folder into the state under test. It runs before force is set, so any preparing
    // done here is unforced.
    std::function<void(Study&)> arrange;
    bool force;
    int status;
    // A piece of the expected message. The empty text of the successful cases is found in any
    // message, so for those the status decides.
    const char* says;
  } cases[] = {
      {"a hand-made engine folder",
       [](Study& s) {
         // A complete prepared folder without its record looks the same as one written by hand:
         // nothing is left to show that the engine inputs are prepare's.
         prepareOnce(s);
         fs::remove(s.out + "/prepare.json");
       },
       false, 2, "holds engine inputs that prepare did not write (class_perm_params.txt, LR_data.txt, GeneSet_data.txt)"},
      {"a hand-made engine folder, forced",
       [](Study& s) {
         // The same folder as in the case before; force alone turns the refusal into a success.
         prepareOnce(s);
         fs::remove(s.out + "/prepare.json");
       },
       true, 0, ""},
      {"an engine input edited by hand",
       [](Study& s) {
         // The record stays but the file gains a newline, so its content is no longer what was
         // recorded. Only the changed file is named in the refusal.
         prepareOnce(s);
         writeWholeFile(s.out + "/GeneSet_data.txt", readWholeFile(s.out + "/GeneSet_data.txt") + "\n");
       },
       false, 2, "holds engine inputs that prepare did not write (GeneSet_data.txt)"},
      {"an input named like a temporary", [](Study& s) { s.options.geneSets = {s.out + "/.Pvalues.txt.abc123"}; },
       false, 0, ""},
      {"an input named like a temporary, forced", [](Study& s) { s.options.geneSets = {s.out + "/.DEGs.txt.Q1w2E3"}; },
       true, 0, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Study study;
    study.options.design = "multi-class";
    fs::create_directories(study.out);
    c.arrange(study);
    std::vector<std::string> inputs = study.options.geneSets;
    // Makes the inputs that a case has named but not written. They lie in the output folder under
    // names like those of temporary files, which a clean-up going by name alone would delete.
    for (const std::string& path : inputs)
      if (!fileExists(path)) fs::copy_file(study.folder.file("sets.gmt"), path);
    const std::string before = readWholeFile(study.options.geneSets[0]);
    // Empty when the folder has no engine input yet. It is compared only after a refusal, and each
    // refused case has prepared the folder beforehand.
    const std::string engineInput = fileExists(study.out + "/LR_data.txt") ? study.outFile("LR_data.txt") : "";
    study.options.force = c.force;
    std::string messages;
    EXPECT_EQ(study.prepare(messages), c.status) << messages;
    EXPECT_NE(messages.find(c.says), std::string::npos) << messages;
    EXPECT_EQ(readWholeFile(study.options.geneSets[0]), before);
    if (c.status != 0) {
      EXPECT_EQ(study.outFile("LR_data.txt"), engineInput);
    }
  }
}

// The listings name the genes and sets of the results; one of another study
// (its sets in another order, its genes renamed) is refused by the report,
// and so is a result edited after the run.
TEST(PrepareStudy, TheReportRefusesFilesNotOfItsRun) {
  Study study;
  study.options.design = "multi-class";
  // The same genes and samples with the sets in another order, so set 1 is SET_C here and SET_A in
  // the first study. A listing swapped between the two would put wrong names on the results
  // without any count being off.
  Study other(expressionText(), kSheet,
              "SET_C\tna\tG20\tG21\tG22\tG23\tG24\tG25\tG26\tG27\nSET_A\tna\tG1\tG2\tG3\tG4\tG5\tG6\n"
              "SET_B\tna\tG3\tG6\tG9\tG12\tG15\tG18\n");
  other.options.design = "multi-class";
  prepareOnce(study);
  prepareOnce(other);
  ASSERT_EQ(runEngineBinary({study.out}).exitStatus, 0);
  ASSERT_EQ(runEngineBinary({"report", study.out}).exitStatus, 0);
  // The report rewrote genes.tsv; its names are still the folder's.
  ASSERT_EQ(runEngineBinary({"report", study.out}).exitStatus, 0);
  // Taken after the reports, so these are the files a report accepts; each case below changes one
  // of them and then puts all of them back.
  const std::string genes = study.outFile("genes.tsv"), sets = study.outFile("sets.tsv");
  const std::string degs = study.outFile("DEGs.txt");
  const std::string prepared = study.outFile("prepare.json");
  const struct {
    const char* listing;
    std::string text;
    const char* says;
  } cases[] = {
      {"sets.tsv", other.outFile("sets.tsv"), "/sets.tsv: its set names are not those prepare wrote for this folder"},
      {"genes.tsv", std::string(genes).replace(genes.find("\tG7\t"), 4, "\tG77"),
       "/genes.tsv: its gene identifiers are not those prepare wrote for this folder"},
      {"DEGs.txt", degs + "\n",
       "/DEGs.txt: not the file the run wrote (run.json records another checksum)"},
      // The other study's record vouches for its own gene sets' names.
      {"prepare.json", other.outFile("prepare.json"),
       "/prepare.json: it records another GeneSet_data.txt than the folder holds (another checksum), so it and "
       "sets.tsv belong to another study"},
      {"Covariates.txt", "1\n1 2 3 4 5 6 7 9\n",
       "/Covariates.txt: not a file the run read (RunRecord.txt records no such file): an input added after the run"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.listing);
    writeWholeFile(study.out + "/" + c.listing, c.text);
    const EngineRun report = runEngineBinary({"report", study.out});
    EXPECT_EQ(report.exitStatus, 2) << report.errors;
    EXPECT_NE(report.errors.find(study.out + c.says), std::string::npos) << report.errors;
    // Everything is restored whichever file the case changed, so each refusal has one cause.
    // Covariates.txt was never part of the folder and is removed; when it is not there,
    // std::remove merely reports a failure that is ignored.
    writeWholeFile(study.out + "/genes.tsv", genes);
    writeWholeFile(study.out + "/sets.tsv", sets);
    writeWholeFile(study.out + "/DEGs.txt", degs);
    writeWholeFile(study.out + "/prepare.json", prepared);
    std::remove((study.out + "/Covariates.txt").c_str());
  }
}

// Every file a run leaves is the folder's own: a folder the engine ran in is
// prepared again without --force, and the run's results go.
TEST(PrepareStudy, AFolderTheEngineRanInIsPreparedAgain) {
  Study study;
  study.options.design = "multi-class";
  std::string messages;
  ASSERT_EQ(study.prepare(messages), 0) << messages;
  ASSERT_EQ(runEngineBinary({study.out, "--threads", "2"}).exitStatus, 0);
  // Shows that the run did leave this file, without which its absence after the second prepare
  // would prove nothing.
  ASSERT_TRUE(fileExists(study.out + "/GeneResults.txt"));
  ASSERT_EQ(study.prepare(messages), 0) << messages;
  EXPECT_FALSE(fileExists(study.out + "/GeneResults.txt"));
}

// The step says its warnings as they arise and hands them back with its
// ending; the ending itself is left to the caller to say.
TEST(PrepareStudy, TheEndingAndTheWarningsComeBackAsValues) {
  struct Case {
    const char* what;
    // At 2 even SMALL is kept. At 100 no set is large enough, and since this shows only after the
    // inputs are read and matched, the warnings have been said by then.
    int minSize;
    Outcome kind;
  } cases[] = {
      {"written", 2, Outcome::finished},
      {"refused after the warnings", 100, Outcome::refusedInput},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string expression = expressionText();
    expression += "BIG\t1\t2\t3\t4\t5\t6\t7\t150\n";  // unlogged values: a warning
    Study study(expression);
    study.options.design = "two-class";
    study.options.classes = {"A", "B"};
    study.options.minSize = c.minSize;
    std::ostringstream said;
    // Called directly and not through Study::prepare, which would add the ending to the text and
    // hide whether the step itself had said it.
    const StepOutcome step = prepareStudy(study.options, study.out, said);
    EXPECT_EQ(step.kind, c.kind) << step.message;
    EXPECT_EQ(step.message.empty(), c.kind == Outcome::finished) << step.message;
    std::vector<std::string> warned;
    for (const std::string& line : splitLines(said.str())) {
      EXPECT_FALSE(line.starts_with("error: ")) << line;
      // The returned warnings lack the 9 characters of "warning: ", so these are cut off before
      // the two lists are compared, order included.
      if (line.starts_with("warning: ")) warned.push_back(line.substr(9));
    }
    EXPECT_EQ(step.warnings, warned);
    // One warning for the unlogged values and one for the two samples of class C.
    EXPECT_EQ(step.warnings.size(), 2u) << said.str();
  }
}

TEST(PrepareStudy, OptionAndInputRefusals) {
  struct Case {
    const char* what;
    // Each change starts from a study that would succeed, so the refusal comes from the changed
    // options alone.
    void (*change)(PrepareOptions&);
    std::string message;  // after "error: "
  } cases[] = {
      {"max size", [](PrepareOptions& o) { o.maxSize = 5001; }, "--max-size 5001: the engine takes gene sets of at most 5000 members"},
      {"sizes", [](PrepareOptions& o) { o.minSize = 10, o.maxSize = 9; }, "--max-size 9 is below --min-size 10"},
      {"design", [](PrepareOptions& o) { o.design = "twoclass"; }, "--design 'twoclass' is none of two-class, multi-class, paired, survival"},
      {"no time column", [](PrepareOptions& o) { o.design = "survival"; }, "the survival design needs --time-column"},
      {"two null modes", [](PrepareOptions& o) { o.approximate = true, o.nullMode = "exact"; },
       "--approximate and --null exact ask for different null modes: give one"},
      {"two classes of three", [](PrepareOptions& o) { o.design = "two-class"; },
       "SAMPLES: the two-class design compares two classes; column 'group' has 3 ('A', 'B', 'C'); choose two with --classes"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Study study;
    study.options.design = "multi-class";
    c.change(study.options);
    std::string messages, expected = c.message;
    // The path of the sheet is known only once the scratch folder exists, so the first 7
    // characters, the word SAMPLES, give way to it here.
    if (expected.starts_with("SAMPLES")) expected.replace(0, 7, study.options.samples);
    EXPECT_EQ(study.prepare(messages), 2);
    EXPECT_EQ(messages, "error: " + expected + "\n");
    // A refusal must not leave even an empty folder, including in the last case, where the sheet
    // has to be read before the classes can be counted.
    EXPECT_FALSE(fs::exists(study.out));
  }
}

// --null: the settings file says approximate only for approximate; exact is
// named in prepare.json and in the line that says how to run the folder.
TEST(PrepareStudy, NullModes) {
  for (const char* mode : {"direct", "approximate", "exact"}) {
    SCOPED_TRACE(mode);
    Study study;
    study.options.design = "multi-class";
    study.options.nullMode = mode;
    std::string messages;
    ASSERT_EQ(study.prepare(messages), 0) << messages;
    // Direct and exact give the same settings file, so the folder alone does not tell the engine
    // to run the exact mode. That is why the record and the advice on running have to name it.
    EXPECT_EQ(study.outFile("class_perm_params.txt"),
              std::string("0.05 0 0 123456789 ") + (std::string(mode) == "approximate" ? "1" : "0") + "\n");
    EXPECT_NE(study.outFile("prepare.json").find(std::string("\"null\": \"") + mode + "\""), std::string::npos);
    // Both sides are truth values: the advice must be there for exact and must be absent for the
    // other two. The mode is made a std::string because comparing two char pointers would compare
    // addresses.
    EXPECT_EQ(messages.find("--null exact)") != std::string::npos, std::string(mode) == "exact") << messages;
  }
}

TEST(PrepareCommand, CommandLineErrorsHelpAndTheEnginesOwnForm) {
  const EngineRun help = runEngineBinary({"prepare", "--help"});
  EXPECT_EQ(help.exitStatus, 0);
  for (const char* piece : {"--expression", "--gene-sets", "--design", "--duplicates", "OUT_FOLDER"})
    EXPECT_NE(help.console.find(piece), std::string::npos) << piece;
  // Options are accepted both as --name=value and as two arguments. None of the named files
  // exists, so the refusal of --pairs must come from the command line itself.
  const EngineRun unknown =
      runEngineBinary({"prepare", "--expression=a", "--samples", "b", "--gene-sets", "c", "--design", "paired", "--pairs", "x", "out"});
  EXPECT_EQ(unknown.exitStatus, 2);
  EXPECT_NE(unknown.errors.find("--pairs"), std::string::npos) << unknown.errors;
  const EngineRun missing = runEngineBinary({"prepare", "out"});
  EXPECT_EQ(missing.exitStatus, 2);
  EXPECT_NE(missing.errors.find("--expression is required"), std::string::npos) << missing.errors;
  const EngineRun badDesign = runEngineBinary({"prepare", "--expression=a", "--samples", "b", "--gene-sets", "c", "--design", "pairs", "out"});
  EXPECT_EQ(badDesign.exitStatus, 2);
  EXPECT_NE(badDesign.errors.find("pairs"), std::string::npos) << badDesign.errors;
  // Anything but a subcommand is the engine's command line, as before.
  const EngineRun engine = runEngineBinary({"/no/such/folder"});
  EXPECT_EQ(engine.exitStatus, 2);
  EXPECT_EQ(engine.console, " exists           0\n /no/such/folder folder does not exist. Program terminated.\n");
}

TEST(PrepareCommand, TheBundledStudyRunsThroughTheEngine) {
  const std::string example = testDataPath("../examples/influenza");
  ScratchFolder folder;
  const std::string out = folder.file("flu");
  // Two gene set files are given by repeating the option. The classes are in the order 77,0, which
  // makes each difference the value at 77 minus the value at 0.
  const EngineRun prepare = runEngineBinary(
      {"prepare", "--expression", example + "/expression.tsv", "--samples", example + "/samples.tsv", "--gene-sets",
       example + "/btm.gmt", "--gene-sets=" + example + "/kegg.gmt", "--design", "paired", "--class-column", "hours",
       "--classes", "77,0", "--pair-column", "subject", "--approximate", out});
  ASSERT_EQ(prepare.exitStatus, 0) << prepare.errors;
  // Prepare says everything on the error stream, even when it succeeds, so the design line is
  // looked for there.
  EXPECT_EQ(prepare.console, "");
  EXPECT_NE(prepare.errors.find("design: paired, 17 pairs (differences first - second), first member '77', second member '0'"),
            std::string::npos)
      << prepare.errors;
  EXPECT_TRUE(readWholeFile(out + "/LR_data.txt").starts_with("2 4147 1 0\n17 17\n"));
  // The last number is 1 because of --approximate.
  EXPECT_EQ(readWholeFile(out + "/class_perm_params.txt"), "0.05 0 0 123456789 1\n");
  const EngineRun run = runEngineBinary({out});
  ASSERT_EQ(run.exitStatus, 0) << run.console << run.errors;
  EXPECT_EQ(run.errors, "");
  // A header and one line for each of the 4147 genes.
  EXPECT_EQ(splitLines(readWholeFile(out + "/Pvalues.txt")).size(), 4148u);
  // The number of sets is taken from sets.tsv less its header, so the check needs no fixed count:
  // with two heading lines, n sets give n + 2 lines.
  EXPECT_EQ(splitLines(readWholeFile(out + "/DEGs.txt")).size(), 2u + splitLines(readWholeFile(out + "/sets.tsv")).size() - 1);
}

}  // namespace
