// analyze --ranked: a DESeq2 results CSV (with filtered genes) and a limma
// topTable as the study. Every set's exact p-values, its statistics and its
// direction against an independent computation over the genes with a
// p-value (tools/make_ranked_golden.py); the nulls that work and the one
// refused; the page of such a study.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "test_support.h"

namespace {

std::string fixture(const std::string& name) { return testDataPath("fixtures/ranked/" + name); }

// Splits at tabs. Empty fields between tabs are kept, but getline yields nothing after a final
// tab, so "a\tb\t" gives two fields, not three.
std::vector<std::string> fields(const std::string& line) {
  std::vector<std::string> out;
  std::istringstream in(line);
  for (std::string f; std::getline(in, f, '\t');) out.push_back(f);
  return out;
}

// The rows of a tab-separated table by the value of one column, each row
// by column name.
std::map<std::string, std::map<std::string, std::string>> rowsBy(const std::string& text, const std::string& key,
                                                                  const std::string& onlyWhere = "",
                                                                  const std::string& onlyValue = "") {
  // An empty text has no header line, and at(0) then throws instead of reading out of bounds.
  const std::vector<std::string> lines = splitLines(text);
  const std::vector<std::string> header = fields(lines.at(0));
  std::map<std::string, std::map<std::string, std::string>> rows;
  for (std::size_t i = 1; i < lines.size(); ++i) {
    if (lines[i].empty()) continue;
    const std::vector<std::string> f = fields(lines[i]);
    std::map<std::string, std::string> row;
    // Stops at the shorter of header and row. A column missing from a short row is therefore
    // absent from the map, and a later at() on it throws.
    for (std::size_t c = 0; c < header.size() && c < f.size(); ++c) row[header[c]] = f[c];
    // With a filter given, only rows holding that value in that column are kept; this lets one
    // file of expected values serve several tables.
    if (!onlyWhere.empty() && row[onlyWhere] != onlyValue) continue;
    // Of two rows with the same key the later one wins, so duplicates show up only as a smaller
    // map.
    rows[row[key]] = row;
  }
  return rows;
}

// Runs analyze on a gene table with the fixture's gene sets. The extra words go last, so a test
// can add a null mode or an option that must be refused.
EngineRun analyzeRanked(const std::string& table, const std::string& out, std::vector<std::string> more = {}) {
  std::vector<std::string> words = {"analyze", "--ranked", table, "--gene-sets", fixture("sets.gmt"), "--out", out,
                                    "--quiet"};
  words.insert(words.end(), more.begin(), more.end());
  return runEngineBinary(words);
}

// Throws when the text does not start with a number, so an empty or worded cell fails the test
// instead of passing as 0.
double number(const std::string& text) { return std::stod(text); }

// Runs both table formats through the exact null and compares every set with values computed
// outside the engine. Tolerances differ by column, according to what is being compared.
TEST(AnalyzeRanked, ExactTailsAndDirectionsMatchAnIndependentComputation) {
  const std::string expected = readWholeFile(fixture("expected.tsv"));
  for (const std::string table : {"deseq2_results.csv", "limma_toptable.tsv"}) {
    // Names the table in any failure message, since both go through the same checks.
    SCOPED_TRACE(table);
    ScratchFolder folder;
    const EngineRun run = analyzeRanked(fixture(table), folder.file("out"), {"--null", "exact"});
    ASSERT_EQ(run.exitStatus, 0) << run.errors;
    const auto got = rowsBy(readWholeFile(folder.file("out/results.tsv")), "name");
    // The expected file holds the sets of both tables; only the rows of the current one are taken.
    const auto want = rowsBy(expected, "set", "table", table);
    // Equal sizes, together with the lookup of every expected set below, prove that both sides
    // hold the same set names.
    ASSERT_EQ(got.size(), want.size());
    for (const auto& [set, w] : want) {
      SCOPED_TRACE(set);
      // An assertion, because at() on the next line would throw for a missing set.
      ASSERT_EQ(got.count(set), 1u);
      const auto& g = got.at(set);
      EXPECT_EQ(g.at("size"), w.at("size"));
      EXPECT_NEAR(number(g.at("statLS")), number(w.at("statLS")), 1e-7);
      EXPECT_NEAR(number(g.at("statKS")), number(w.at("statKS")), 1e-7);
      // P-values are compared as ratios, since an absolute tolerance would accept any two tiny
      // values: 1e-10 against 2e-10 differ by almost nothing, yet their ratio of 0.5 fails here.
      EXPECT_NEAR(number(g.at("pKS")) / number(w.at("pKS_exact")), 1.0, 1e-5);
      // The LS tail is allowed 3 percent: 0.0102 against an expected 0.0100 passes, 0.0104 does
      // not.
      EXPECT_NEAR(number(g.at("pLS")) / number(w.at("pLS_exact")), 1.0, 0.03);
      EXPECT_EQ(g.at("direction"), w.at("direction"));
      EXPECT_EQ(g.at("up"), w.at("up"));
      EXPECT_EQ(g.at("down"), w.at("down"));
      // The tolerance scales with the expected mean: 2.0 allows a deviation of 2e-5, while an
      // expected 0 allows none.
      EXPECT_NEAR(number(g.at("mean_statistic")), number(w.at("mean_statistic")), 1e-5 * std::fabs(number(w.at("mean_statistic"))));
    }
  }
}

// Follows one DESeq2 table through the whole folder: rows without a p-value are dropped and
// counted, a p-value of 0 is replaced with a notice, and the engine and the report each refuse
// what the folder cannot supply. The order matters, as the last part deletes a file the earlier
// checks need.
TEST(AnalyzeRanked, TheGenesWithAPValueAreTheStudy) {
  ScratchFolder folder;
  const EngineRun run = analyzeRanked(fixture("deseq2_results.csv"), folder.file("out"), {"--null", "approximate"});
  ASSERT_EQ(run.exitStatus, 0) << run.errors;
  // 520 rows, every 13th from the 6th without a p-value: 40 left out.
  EXPECT_EQ(splitLines(readWholeFile(folder.file("out/genes.tsv"))).size(), 1u + 480u);
  // The notice must appear even though analyzeRanked passes --quiet.
  EXPECT_NE(run.errors.find("deseq2_results.csv: 1 p-value of 0 (the first on line 9) taken as 1e-08"),
            std::string::npos)
      << run.errors;
  // The record must say how the table was recognised and account for every row: 40 without a
  // p-value and 480 genes make up the 520.
  const std::string record = readWholeFile(folder.file("out/prepare.json"));
  for (const char* says : {"\"recognised_as\": \"DESeq2 results\"", "\"rows_without_p\": 40", "\"genes\": 480",
                           "\"statistic_column\": \"stat\"", "\"kind\": \"ranked\""})
    EXPECT_NE(record.find(says), std::string::npos) << says;
  EXPECT_FALSE(fileExists(folder.file("out/LR_data.txt")));
  // The engine alone has no arrays to test here: refused, the results kept.
  const EngineRun engine = runEngineBinary({folder.file("out")});
  EXPECT_EQ(engine.exitStatus, 2);
  // The refusal is expected on the console stream here, whereas the refusals of analyze and report
  // are looked for on the error stream.
  EXPECT_NE(engine.console.find("the study is a gene table (analyze --ranked)"), std::string::npos) << engine.console;
  for (const char* kept : {"out/DEGs.txt", "out/GeneResults.txt", "out/results.tsv", "out/report.html"})
    EXPECT_TRUE(fileExists(folder.file(kept))) << kept;
  const std::string page = readWholeFile(folder.file("out/report.html"));
  EXPECT_NE(page.find("largest statistic"), std::string::npos);
  EXPECT_NE(page.find("the column stat of"), std::string::npos);
  // This check and the next are negative: sections that need arrays must be left out of the page.
  EXPECT_EQ(page.find("arrays by class"), std::string::npos);
  EXPECT_EQ(page.find("genes&#39; values across the arrays"), std::string::npos);  // no heat map

  // The table's results are kept only in GeneResults.txt: without it the
  // report refuses the folder and says how to make it again.
  ASSERT_EQ(std::remove(folder.file("out/GeneResults.txt").c_str()), 0);
  const EngineRun report = runEngineBinary({"report", folder.file("out")});
  EXPECT_EQ(report.exitStatus, 2);
  EXPECT_NE(report.errors.find("GeneResults.txt does not exist: the gene table's results are kept only there"),
            std::string::npos)
      << report.errors;
}

// Each case adds options to a call that is otherwise valid, so the refusal can only come from
// those options. Most ask for something that needs samples; the last names a column the table does
// not have.
TEST(AnalyzeRanked, RefusesWhatAGeneTableCannotGive) {
  const struct {
    std::vector<std::string> words;
    const char* says;
  } refused[] = {
      {{"--null", "permutation"},
       "error: --null permutation relabels the samples, and a gene table from another tool has no samples to "
       "relabel; use --null exact (the null tails computed), direct or approximate (random gene sets)"},
      {{"--expression", "x.tsv"}, "error: --ranked takes the place of --expression and --samples"},
      {{"--design", "two-class"}, "error: --design does not apply to --ranked: a gene table has no samples"},
      {{"--variance-model"}, "error: --variance-model does not apply to --ranked"},
      {{"--counts"}, "error: --counts does not apply to --ranked: a gene table has no samples"},
      {{"--covariates", "age"}, "error: --covariates does not apply to --ranked: a gene table has no samples"},
      {{"--p-column", "padj2"}, "--p-column 'padj2' is not in the header"},
  };
  // Only part of the message is searched for, so an entry may give just its telling portion.
  for (const auto& c : refused) {
    SCOPED_TRACE(c.says);
    ScratchFolder folder;
    const EngineRun run = analyzeRanked(fixture("deseq2_results.csv"), folder.file("out"), c.words);
    EXPECT_EQ(run.exitStatus, 2);
    EXPECT_NE(run.errors.find(c.says), std::string::npos) << run.errors;
  }
  // The reverse case: a column option without --ranked. The call is spelled out because
  // analyzeRanked would add the table itself.
  ScratchFolder folder;
  const EngineRun noTable = runEngineBinary({"analyze", "--gene-sets", fixture("sets.gmt"), "--out", folder.file("o"),
                                             "--p-column", "pvalue"});
  EXPECT_EQ(noTable.exitStatus, 2);
  EXPECT_NE(noTable.errors.find("--p-column and --statistic-column name columns of a --ranked gene table"),
            std::string::npos)
      << noTable.errors;
}

}  // namespace
