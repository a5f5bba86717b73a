// The run records itself: run.json's null mode, seed and threads are the
// run's own, whatever prepare chose and whatever the p-values look like.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "test_support.h"

namespace {

// Two classes of four samples; genes g1..g6 have the same values in both
// classes (p = 1), the others differ more and more.
void writeOwnFiles(const ScratchFolder& folder) {
  std::string expression = "gene\ts1\ts2\ts3\ts4\ts5\ts6\ts7\ts8\n";
  for (int g = 1; g <= 30; ++g) {
    expression += 'g';
    expression += std::to_string(g);
    for (int j = 0; j < 8; ++j) {
      const double base = 1.0 + 0.1 * ((j % 4) * (g % 5) + j % 4);
      const double shift = g > 6 && j >= 4 ? 0.05 * g : 0.0;
      expression += '\t';
      expression += std::to_string(base + shift);
    }
    expression += "\n";
  }
  writeWholeFile(folder.file("expression.tsv"), expression);
  writeWholeFile(folder.file("samples.tsv"), "sample\tgroup\ns1\tA\ns2\tA\ns3\tA\ns4\tA\ns5\tB\ns6\tB\ns7\tB\ns8\tB\n");
  writeWholeFile(folder.file("sets.gmt"),
                 "flat\tmembers of p = 1\tg1\tg2\tg3\tg4\tg5\tg6\n"
                 "moving\tlater genes\tg20\tg22\tg24\tg26\tg28\tg30\n"
                 "mixed\tboth\tg1\tg2\tg3\tg10\tg11\tg12\n");
}

// prepare takes its folder as a word of its own, analyze after --out.
std::vector<std::string> studyArguments(const std::string& command, const ScratchFolder& own, const std::string& out,
                                        const std::vector<std::string>& more) {
  std::vector<std::string> args = {command, "--expression", own.file("expression.tsv"), "--samples",
                                   own.file("samples.tsv"), "--gene-sets", own.file("sets.gmt"), "--design",
                                   "two-class", "--class-column", "group", "--classes", "A,B", "--min-size", "3"};
  args.insert(args.end(), more.begin(), more.end());
  if (command == "analyze") args.push_back("--out");
  args.push_back(out);
  return args;
}

struct RecordCase {
  const char* name;
  std::vector<std::string> prepareNull;  // prepare's (or analyze's) own --null words
  bool analyze;                          // analyze in one process, else prepare, the engine, report
  std::vector<std::string> engineNull;   // the engine's --null words, when run on its own
  const char* recorded;                  // run.json's "null"
  const char* pageSays;                  // the page's words for the gene set null
};

const RecordCase kCases[] = {
    {"prepare exact, the engine direct", {"--null", "exact"}, false, {}, "direct", "from 100000 random gene sets"},
    {"prepare direct, the engine exact", {}, false, {"--null", "exact"}, "exact", "no random gene sets were drawn"},
    {"analyze exact, members all p = 1", {"--null", "exact"}, true, {}, "exact", "no random gene sets were drawn"},
};

TEST(RunRecord, RunJsonNamesTheNullTheRunUsed) {
  for (const RecordCase& c : kCases) {
    SCOPED_TRACE(c.name);
    ScratchFolder own, folder;
    writeOwnFiles(own);
    const std::string out = folder.file("study");
    const EngineRun made =
        runEngineBinary(studyArguments(c.analyze ? "analyze" : "prepare", own, out, c.prepareNull), {"GSENGINE_THREADS=2"});
    ASSERT_EQ(made.exitStatus, 0) << made.console << made.errors;
    if (!c.analyze) {
      std::vector<std::string> engine = {out, "--threads", "3"};
      engine.insert(engine.end(), c.engineNull.begin(), c.engineNull.end());
      const EngineRun run = runEngineBinary(engine);
      ASSERT_EQ(run.exitStatus, 0) << run.console;
      const EngineRun report = runEngineBinary({"report", out});
      ASSERT_EQ(report.exitStatus, 0) << report.errors;
    }
    const nlohmann::json run = nlohmann::json::parse(readWholeFile(out + "/run.json"));
    EXPECT_EQ(run["null"], c.recorded);
    EXPECT_EQ(run["threads"], c.analyze ? 2 : 3);
    EXPECT_EQ(run["seed"], 123456789);
    EXPECT_EQ(run["seed_source"], "fixed");
    EXPECT_TRUE(run["permutations"].is_null());
    EXPECT_NE(readWholeFile(out + "/RunRecord.txt").find(std::string("\nnull\t") + c.recorded + "\n"),
              std::string::npos);
    EXPECT_NE(readWholeFile(out + "/report.html").find(c.pageSays), std::string::npos);
  }
}

// The permutation null: the relabellings asked for, used, and whether they
// were all of them (8 arrays in two classes of 4 have 70 relabellings).
TEST(RunRecord, PermutationsAskedUsedAndAll) {
  for (const auto& [asked, used, all] : {std::tuple{20, 20, false}, std::tuple{1000, 69, true}}) {
    ScratchFolder own, folder;
    writeOwnFiles(own);
    const std::string out = folder.file("study");
    const EngineRun made = runEngineBinary(
        studyArguments("analyze", own, out, {"--null", "permutation", "--permutations", std::to_string(asked)}),
        {"GSENGINE_THREADS=2"});
    ASSERT_EQ(made.exitStatus, 0) << made.errors;
    const nlohmann::json run = nlohmann::json::parse(readWholeFile(out + "/run.json"));
    EXPECT_EQ(run["null"], "permutation");
    EXPECT_EQ(run["permutations"]["asked"], asked);
    EXPECT_EQ(run["permutations"]["used"], used);
    EXPECT_EQ(run["permutations"]["all"], all);
  }
}

}  // namespace
