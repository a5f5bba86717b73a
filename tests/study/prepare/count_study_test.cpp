// A table of read counts from the user's files to the results: --counts
// against edgeR and R's t-test (tests/fixtures/count_study, made by
// tools/make_counts_golden.R), every design, the cells refused, and the
// warning for counts read without --counts.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "study/prepare/prepare_study.h"
#include "said_ending.h"
#include "test_support.h"

namespace {

// Splits one line of a tab-separated table. getline yields nothing after a final tab, so the last
// empty field is added by hand: "G4\t" gives {"G4", ""}. The checks on back() rely on this,
// because a kept gene ends its row with an empty "filtered" field. An empty line gives no fields
// at all.
std::vector<std::string> fieldsOf(const std::string& line) {
  std::vector<std::string> fields;
  std::stringstream s(line);
  for (std::string f; std::getline(s, f, '\t');) fields.push_back(f);
  if (!line.empty() && line.back() == '\t') fields.push_back("");
  return fields;
}

// Counts of 30 genes on 8 samples, whole numbers from a formula: genes 1-3
// barely counted, the rest from tens to thousands.
std::string countTable() {
  std::ostringstream out;
  out << "gene\ts1\ts2\ts3\ts4\ts5\ts6\ts7\ts8\n";
  for (int g = 1; g <= 30; ++g) {
    out << "G" << g;
    for (int s = 1; s <= 8; ++s) {
      // For genes 1-3 the level is 0, 0.3 or 0.6, so after rounding only s2, s5 and s8 hold a
      // count of 1. The sine keeps the other genes between 20g and 60g. G30 on s1 comes to 1745,
      // above the 1000 that the warning test at the end depends on.
      const double level = g <= 3 ? 0.3 * (s % 3) : 40.0 * g * (1.0 + 0.5 * std::sin(g * 1.3 + s * 0.7));
      out << '\t' << std::lround(level);
    }
    out << '\n';
  }
  return out.str();
}

// One sheet serves all the designs. Group A has four samples, B and C two each; p1 and p2 pair A
// with B, while p3 and p4 pair A with C until the paired case rewrites C as B.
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

// G1 and G2 are there to be filtered out, which leaves SET_A five genes, still above the minimum
// size of 3 set below. SET_B names none of the barely counted genes.
const char* const kSets = "SET_A\tna\tG1\tG2\tG4\tG5\tG6\tG7\tG8\nSET_B\tna\tG10\tG12\tG14\tG16\tG18\tG20\n";

// Writes the three input files into its own scratch folder and points the options at them. Tests
// change the options between construction and prepare(), but a different table or sheet has to go
// to the constructor, since the files are written there.
struct CountStudy {
  ScratchFolder folder;
  PrepareOptions options;
  explicit CountStudy(const std::string& table = countTable(), const std::string& sheet = kSheet) {
    writeWholeFile(folder.file("counts.tsv"), table);
    writeWholeFile(folder.file("samples.tsv"), sheet);
    writeWholeFile(folder.file("sets.gmt"), kSets);
    options.expression = folder.file("counts.tsv");
    options.samples = folder.file("samples.tsv");
    options.geneSets = {folder.file("sets.gmt")};
    options.classColumn = "group";
    options.design = "multi-class";
    options.counts = true;
    options.minSize = 3;
  }
  int prepare(std::string& messages) {
    std::ostringstream m;
    // prepareStudy runs first, as an argument, so its own lines are in the stream before the
    // "error: " lines are added. The messages are replaced on each call, not appended to.
    const int status = sayEndingAsTheCommandLine(prepareStudy(options, folder.file("study"), m), m);
    messages = m.str();
    return status;
  }
};

TEST(CountStudy, AnalyzeTestsEdgeRsKeptGenesOnTheirLogCpm) {
  const std::string fixture = testDataPath("fixtures/count_study/");
  ScratchFolder out;
  const EngineRun run = runEngineBinary({"analyze", "--expression", fixture + "counts.tsv", "--samples", fixture + "samples.tsv",
                                         "--gene-sets", fixture + "sets.gmt", "--design", "two-class", "--class-column",
                                         "group", "--counts", "--min-size", "3", "--out", out.file("run")});
  ASSERT_EQ(run.exitStatus, 0) << run.console << run.errors;
  EXPECT_EQ(run.errors.find("warning"), std::string::npos) << run.errors;
  // Columns of expected.tsv as used below: gene name, 1 for kept or 0 for filtered, t and p. A
  // header row matches neither flag, so both loops pass over it.
  std::vector<std::vector<std::string>> expected;
  for (const std::string& line : splitLines(readWholeFile(fixture + "expected.tsv"))) expected.push_back(fieldsOf(line));
  std::vector<std::vector<std::string>> genes, results;
  for (const std::string& line : splitLines(readWholeFile(out.file("run/genes.tsv")))) genes.push_back(fieldsOf(line));
  for (const std::string& line : splitLines(readWholeFile(out.file("run/GeneResults.txt")))) results.push_back(fieldsOf(line));
  // The filtered genes must stay in genes.tsv: it has as many rows as the expected table, not just
  // those of the kept genes.
  ASSERT_EQ(genes.size(), expected.size());
  EXPECT_EQ(genes[0].back(), "filtered");
  // The kept genes first, numbered as the engine numbers them, then the
  // filtered ones without a number, each with its reason.
  std::size_t row = 1, kept = 0;
  // Two passes over the expected genes, one per flag, check the order of the rows. row runs on
  // from the first pass into the second, so the filtered genes must follow directly after the last
  // kept one, each group in the expected order.
  for (const std::vector<std::string>& e : expected) {
    if (e[1] != "1") continue;
    ++kept;
    ASSERT_EQ(genes[row][0], std::to_string(kept));
    ASSERT_EQ(genes[row][1], e[0]);
    EXPECT_EQ(genes[row].back(), "");
    const double t = std::stod(e[2]), p = std::stod(e[3]);
    // Row 0 of GeneResults.txt is its header, so the kept gene numbered n stands on row n. The
    // tolerance is relative, which holds very small p-values to the same six digits as large ones.
    EXPECT_NEAR(std::stod(results[kept][1]), t, 1e-6 * std::fabs(t)) << e[0];
    EXPECT_NEAR(std::stod(results[kept][2]), p, 1e-6 * p) << e[0];
    ++row;
  }
  for (const std::vector<std::string>& e : expected) {
    if (e[1] != "0") continue;
    ASSERT_EQ(genes[row][0], "") << e[0];
    EXPECT_EQ(genes[row][1], e[0]);
    EXPECT_EQ(genes[row][2], "NA");
    EXPECT_NE(genes[row].back(), "");
    ++row;
  }
  EXPECT_EQ(results.size(), kept + 1);
  std::ifstream runRecord(out.file("run/run.json"));
  const nlohmann::json record = nlohmann::json::parse(runRecord);
  EXPECT_EQ(record["prepare"]["counts"]["genes_kept"], kept);
  EXPECT_EQ(record["prepare"]["counts"]["libraries"].size(), 7u);
  EXPECT_NE(readWholeFile(out.file("run/report.html")).find("kept by the count filter"), std::string::npos);

  // The report made again, and a run that takes the report's columns off
  // genes.tsv (and the genes the engine never had) before the report
  // adds them again: the same table each time.
  const std::string table = readWholeFile(out.file("run/genes.tsv"));
  ASSERT_EQ(runEngineBinary({"report", out.file("run")}).exitStatus, 0);
  EXPECT_EQ(readWholeFile(out.file("run/genes.tsv")), table);
  ASSERT_EQ(runEngineBinary({out.file("run")}).exitStatus, 0);
  // Shows that the engine run really took the filtered rows away. Without this, the last
  // comparison could pass on a file that nothing had touched.
  EXPECT_EQ(splitLines(readWholeFile(out.file("run/genes.tsv"))).size(), kept + 1);
  ASSERT_EQ(runEngineBinary({"report", out.file("run")}).exitStatus, 0);
  EXPECT_EQ(readWholeFile(out.file("run/genes.tsv")), table);
}

TEST(CountStudy, EveryDesignTakesCounts) {
  struct Case {
    std::string design;
    std::vector<std::string> classes;
    double samplesNeeded;  // the smallest group; every sample without groups
  } cases[] = {
      {"two-class", {"A", "B"}, 2}, {"multi-class", {}, 2}, {"paired", {"A", "B"}, 4}, {"survival", {}, 8}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.design);
    // The paired case edits this copy before CountStudy writes it. Turning C into B gives p3 the
    // samples s3 and s7 and p4 the samples s4 and s8, so there are four pairs and samples_needed
    // is 4.
    std::string sheet = kSheet;
    // Pairs need a second member in B for p3 and p4.
    if (c.design == "paired")
      for (std::size_t at; (at = sheet.find("\tC\t")) != std::string::npos;) sheet.replace(at, 3, "\tB\t");
    CountStudy study(countTable(), sheet);
    study.options.design = c.design;
    study.options.classes = c.classes;
    // The columns for pairs, times and events are set in every round, whatever the design, so a
    // design must also accept options that it has no use for.
    study.options.pairColumn = "subject";
    study.options.timeColumn = "months";
    study.options.eventColumn = "dead";
    std::string messages;
    ASSERT_EQ(study.prepare(messages), 0) << messages;
    std::ifstream prepared(study.folder.file("study/prepare.json"));
    const nlohmann::json counts = nlohmann::json::parse(prepared)["counts"];
    EXPECT_EQ(counts["samples_needed"].get<double>(), c.samplesNeeded);
    // Genes 1-3 are barely counted: SET_A keeps its other five members.
    EXPECT_EQ(counts["genes_filtered"], 3);
    // Index 1 is the first row under the header. G1 has a count of 1 on s2, s5 and s8 at most, too
    // little in each of the four designs, so the same line with both reasons is expected every
    // time.
    EXPECT_EQ(splitLines(readWholeFile(study.folder.file("study/filtered_genes.tsv")))[1], "G1\t2\tlow_total_count,few_samples_expressed");
    // Runs the engine on the prepared folder, so the test also shows that it can read and finish
    // what prepare wrote from counts.
    const EngineRun run = runEngineBinary({study.folder.file("study"), "--threads", "2"});
    EXPECT_EQ(run.exitStatus, 0) << run.console << run.errors;
  }
}

TEST(CountStudy, RefusesWhatIsNoCountNamingTheFirstCell) {
  struct Case {
    std::string what;
    std::string message;  // after "error: FILE"
  } cases[] = {
      {"negative", ": line 6, sample 's3' (gene 'G5'): -4, a negative number, where --counts needs read counts (whole numbers at or above 0)"},
      {"fraction", ": line 6, sample 's3' (gene 'G5'): 2.5, a fraction, where --counts needs read counts (whole numbers at or above 0)"},
      {"missing", ": line 6, sample 's3' (gene 'G5'): a missing value where --counts needs read counts (whole numbers at or above 0)"},
      {"empty library", ": sample 's8' has no counts at all; leave it out of the samples (its library cannot be normalised)"},
      {"library of filtered genes only", ": sample 's8' has no counts in any of the genes the count filter keeps; leave it out of the samples"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case starts from a fresh copy of the good table, so a cell spoilt for one case does not
    // reach the next.
    std::vector<std::string> lines = splitLines(countTable());
    // The line is numbered as in the file, from 1 with the header, and column 0 is the gene name.
    // Gene Gn is thus on line n + 1 and sample s in column s: setCell(6, 3, ...) changes G5 on s3,
    // the cell the messages name.
    auto setCell = [&](std::size_t line, std::size_t column, const std::string& text) {
      std::vector<std::string> f = fieldsOf(lines[line - 1]);
      f[column] = text;
      std::string joined;
      for (std::size_t i = 0; i < f.size(); ++i) joined += (i ? "\t" : "") + f[i];
      lines[line - 1] = joined;
    };
    if (c.what == "negative") setCell(6, 3, "-4");
    if (c.what == "fraction") setCell(6, 3, "2.5");
    if (c.what == "missing") setCell(6, 3, "NA");
    // A later bad cell is not the one named.
    if (!c.what.ends_with("library") && !c.what.ends_with("only")) setCell(9, 1, "-1");
    if (c.what == "empty library" || c.what == "library of filtered genes only")
      for (std::size_t line = 2; line <= lines.size(); ++line) setCell(line, 8, "0");
    // A count in a gene the filter leaves out (G1 has 1 count in all).
    if (c.what == "library of filtered genes only") setCell(2, 8, "1");
    std::string table;
    for (const std::string& l : lines) table += l + "\n";
    CountStudy study(table);
    std::string messages;
    EXPECT_EQ(study.prepare(messages), 2);
    // The whole text is compared, so a further error or a warning beside the expected line fails
    // the test too.
    EXPECT_EQ(messages, "error: " + study.options.expression + c.message + "\n");
  }
  // No gene occurs twice in this table, so the refusal comes from the combination of options and
  // not from duplicates found in the data.
  CountStudy averaged;
  averaged.options.duplicates = "mean";
  std::string messages;
  EXPECT_EQ(averaged.prepare(messages), 2);
  EXPECT_NE(messages.find("--duplicates mean would average read counts into fractions"), std::string::npos) << messages;
}

TEST(CountStudy, CountsReadWithoutTheOptionAreWarnedAbout) {
  CountStudy study;
  study.options.counts = false;
  std::string messages;
  ASSERT_EQ(study.prepare(messages), 0) << messages;
  std::vector<std::string> warnings;
  for (const std::string& line : splitLines(messages))
    if (line.starts_with("warning: ")) warnings.push_back(line);
  ASSERT_EQ(warnings.size(), 1u) << messages;
  EXPECT_NE(warnings[0].find("look like read counts"), std::string::npos) << warnings[0];
  EXPECT_NE(warnings[0].find("use the option --counts"), std::string::npos) << warnings[0];
  // Whole numbers up to 1000 are no sign of counts.
  CountStudy logged("gene\ts1\ts2\ts3\ts4\ts5\ts6\ts7\ts8\nG4\t1\t2\t3\t4\t5\t6\t7\t8\nG5\t2\t2\t3\t4\t5\t6\t7\t9\n");
  logged.options.counts = false;
  // Of the genes in the sets this table has only G4 and G5, both in SET_A. The minimum of 3 would
  // leave no set large enough.
  logged.options.minSize = 1;
  ASSERT_EQ(logged.prepare(messages), 0) << messages;
  EXPECT_EQ(messages.find("read counts"), std::string::npos) << messages;
}

}  // namespace

namespace {

// The counts, the filter, the factors and the log2-CPM come out the same,
// bit for bit, on every thread count.
TEST(CountStudy, TheSameValuesOnEveryThreadCount) {
  std::string first;
  for (const int threads : {1, 3, 8}) {
    CountStudy study;
    study.options.threads = threads;
    std::string messages;
    ASSERT_EQ(study.prepare(messages), 0) << messages;
    std::ifstream prepared(study.folder.file("study/prepare.json"));
    const std::string written =
        readWholeFile(study.folder.file("study/LR_data.txt")) + nlohmann::json::parse(prepared)["counts"].dump();
    // The run with one thread supplies the reference, and the runs with 3 and 8 are compared with
    // it. Each round prepares the same table in a new folder, so only the thread count differs.
    if (first.empty()) first = written;
    EXPECT_EQ(written, first) << threads << " threads";
  }
}

}  // namespace
