// analyze hands its run's results to the report in memory; the report of
// the folder reads them from the files. Both build the tables with the one
// builder, so they must write the same tables and page, whatever the
// design, the null, the covariates, the count filter or a gene table.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "test_support.h"

namespace {

// The page's two times (the run's and the report's) say when, not what.
std::string withoutTimes(std::string page) {
  for (std::size_t at = page.find("2"); at != std::string::npos; at = page.find("2", at + 1)) {
    const bool stamp = at + 20 <= page.size() && page[at + 4] == '-' && page[at + 10] == 'T' && page[at + 19] == 'Z';
    if (stamp) page.replace(at, 20, "TIME");
  }
  return page;
}

// The influenza table with every seventh gene missing on all arrays: the
// variance model's use filter leaves those out, so the run's matrix, which
// the page's heat maps take, holds the analysed genes only.
std::string tableWithUnusedGenes(const ScratchFolder& folder) {
  const std::vector<std::string> lines = splitLines(readWholeFile(testDataPath("../examples/influenza/expression.tsv")));
  std::string table = lines[0] + '\n';
  for (std::size_t k = 1; k < lines.size(); ++k) {
    if (k % 7 != 3) {
      table += lines[k] + '\n';
      continue;
    }
    const std::string& line = lines[k];
    table += line.substr(0, line.find('\t'));
    for (char c : line)
      if (c == '\t') table += "\tNA";
    table += '\n';
  }
  const std::string path = folder.file("unused_genes.tsv");
  writeWholeFile(path, table);
  return path;
}

TEST(AnalyzeReport, IsTheReportOfItsFolder) {
  const std::string flu = testDataPath("../examples/influenza"), counts = testDataPath("fixtures/count_study"),
                    ranked = testDataPath("fixtures/ranked");
  ScratchFolder inputs;
  const std::string unusedGenes = tableWithUnusedGenes(inputs);
  const struct {
    const char* name;
    std::vector<std::string> args;
  } cases[] = {
      {"pairs, the permutation null",
       {"--expression", flu + "/expression.tsv", "--samples", flu + "/samples.tsv", "--gene-sets", flu + "/btm.gmt",
        "--design", "paired", "--class-column", "hours", "--classes", "77,0", "--pair-column", "subject", "--null",
        "permutation", "--permutations", "30"}},
      {"two classes asked for as several, exact",
       {"--expression", flu + "/expression.tsv", "--samples", flu + "/samples.tsv", "--gene-sets", flu + "/kegg.gmt",
        "--design", "multi-class", "--class-column", "hours", "--null", "exact"}},
      {"two classes with covariates, direct",
       {"--expression", flu + "/expression.tsv", "--samples", flu + "/samples.tsv", "--gene-sets", flu + "/btm.gmt",
        "--design", "two-class", "--class-column", "hours", "--classes", "77,0", "--covariates", "gender,age",
        "--null", "direct"}},
      {"the variance model leaving genes out, approximate",
       {"--expression", unusedGenes, "--samples", flu + "/samples.tsv", "--gene-sets", flu + "/kegg.gmt", "--design",
        "two-class", "--class-column", "hours", "--classes", "77,0", "--variance-model", "--null", "approximate"}},
      {"read counts",
       {"--expression", counts + "/counts.tsv", "--counts", "--samples", counts + "/samples.tsv", "--gene-sets",
        counts + "/sets.gmt", "--design", "two-class", "--class-column", "group"}},
      {"a gene table", {"--ranked", ranked + "/deseq2_results.csv", "--gene-sets", ranked + "/sets.gmt"}},
  };
  for (const auto& c : cases) {
    ScratchFolder folder;
    const std::string out = folder.file("study");
    std::vector<std::string> args = {"analyze", "--quiet", "--out", out};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const EngineRun analyzed = runEngineBinary(args, {"GSENGINE_THREADS=3"});
    ASSERT_EQ(analyzed.exitStatus, 0) << c.name << "\n" << analyzed.errors;
    const std::string results = readWholeFile(out + "/results.tsv"), genes = readWholeFile(out + "/genes.tsv"),
                      page = readWholeFile(out + "/report.html");
    const EngineRun reported = runEngineBinary({"report", out, "--threads", "2"});
    ASSERT_EQ(reported.exitStatus, 0) << c.name << "\n" << reported.errors;
    EXPECT_TRUE(readWholeFile(out + "/results.tsv") == results) << c.name;
    EXPECT_TRUE(readWholeFile(out + "/genes.tsv") == genes) << c.name;
    EXPECT_TRUE(withoutTimes(readWholeFile(out + "/report.html")) == withoutTimes(page)) << c.name;
  }
}

}  // namespace
