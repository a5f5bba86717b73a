// `gsengine FOLDER --null exact`: the per-gene files of any other mode, the
// gene set table in its layout with p-values that agree with the direct
// mode's counts, the same bytes for every seed, thread count and split.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "test_support.h"

namespace {

// One row of the gene set table, with the members in the order of the printed columns so that a
// single chain of extractions fills them. The set number is 1-based.
struct TableRow {
  int index = 0, size = 0;
  double statLS = 0, pLS = 0, statKS = 0, pKS = 0;
};

// Skips the title and the column headings, then parses each remaining line as a row. The check on
// 91 characters pins the fixed layout, which splitting on blanks alone would not notice. It is an
// EXPECT, so a line of the wrong width is still parsed and returned.
std::vector<TableRow> tableRows(const std::string& degs) {
  std::istringstream in(degs);
  std::string line;
  std::getline(in, line);
  std::getline(in, line);
  std::vector<TableRow> rows;
  while (std::getline(in, line)) {
    EXPECT_EQ(line.size(), 91u) << line;
    TableRow r;
    std::istringstream fields(line);
    fields >> r.index >> r.size >> r.statLS >> r.pLS >> r.statKS >> r.pKS;
    rows.push_back(r);
  }
  return rows;
}

// Gives a run its own copy of a case's input, because the engine writes its results into the
// folder it is given. copy_file throws when the target exists, so a folder takes one study.
void copyInput(const char* study, const std::string& folder) {
  for (const auto& e : std::filesystem::directory_iterator(testDataPath(std::string("cases/") + study + "/input")))
    std::filesystem::copy_file(e.path(), folder + "/" + e.path().filename().string());
}

// Rewrites the settings line with a new fourth value and passes the other four through. Alpha goes
// through %g, which keeps six significant digits, and text after the fifth value is dropped.
void setSeedSetting(const std::string& folder, int seed) {
  std::string settings = readWholeFile(folder + "/class_perm_params.txt");
  double alpha;
  int rvm, survival, oldSeed, approximate;
  std::sscanf(settings.c_str(), "%lf %d %d %d %d", &alpha, &rvm, &survival, &oldSeed, &approximate);
  char text[64];
  std::snprintf(text, sizeof text, "%g %d %d %d %d\n", alpha, rvm, survival, seed, approximate);
  writeWholeFile(folder + "/class_perm_params.txt", text);
}

// Against a direct run of the same studies: the same per-gene files and
// statistics, p-values within the direct mode's error.
TEST(ExactMode, AgreesWithTheDirectMode) {
  for (const char* study : {"twoclass-direct", "survival-direct", "rvm-paired-direct", "twoclass-approx"}) {
    SCOPED_TRACE(study);
    ScratchFolder exactRun, directRun;
    copyInput(study, exactRun.path());
    copyInput(study, directRun.path());
    const EngineRun run = runEngineBinary({exactRun.path(), "--null", "exact"});
    ASSERT_EQ(run.exitStatus, 0) << run.console;
    EXPECT_NE(run.console.find("Exact null tails will be used"), std::string::npos);
    EXPECT_EQ(run.console.find("percents completed"), std::string::npos) << "exact mode calibrated";
    EXPECT_EQ(run.console.find("computation for list"), std::string::npos);
    ASSERT_EQ(runEngineBinary({directRun.path(), "--null", "direct"}).exitStatus, 0);
    for (const char* f : {"Pvalues.txt", "Regpar.txt", "Success.txt"})
      EXPECT_EQ(readWholeFile(exactRun.file(f)), readWholeFile(directRun.file(f))) << f;
    const std::vector<TableRow> exact = tableRows(readWholeFile(exactRun.file("DEGs.txt")));
    // Rows are paired by set number and not by position, so the comparison holds even if slightly
    // different p-values put the two tables in different orders. Slot 0 stays empty, and the
    // indexing relies on the numbers running from 1 to the row count.
    std::vector<TableRow> byIndex(exact.size() + 1);
    for (const TableRow& r : exact) byIndex[static_cast<std::size_t>(r.index)] = r;
    // The allowance at the end of this loop grows with the p-value: a direct p of 0.01 allows 5 *
    // sqrt(0.0099 / 1e5) + 0.0001, about 0.0017. At p = 0 the variance term is held at 1e-5, which
    // leaves 0.00005 and not zero.
    for (const TableRow& d : tableRows(readWholeFile(directRun.file("DEGs.txt")))) {
      const TableRow& e = byIndex[static_cast<std::size_t>(d.index)];
      EXPECT_EQ(e.size, d.size);
      // Both statistics are parsed from printed text, so exact equality means that the two modes
      // printed the same number.
      EXPECT_EQ(e.statLS, d.statLS);
      EXPECT_EQ(e.statKS, d.statKS);
      // Five binomial standard errors of 100000 draws, and the LS bracket of
      // these small studies (about 1%).
      for (auto [x, y] : {std::pair{e.pLS, d.pLS}, std::pair{e.pKS, d.pKS}})
        EXPECT_NEAR(x, y, 5 * std::sqrt(std::max(y * (1 - y), 1e-5) / 1e5) + 0.01 * y) << "set " << d.index;
    }
  }
}

// No draws: the seed setting and the thread count change nothing, and
// shards merge into the bytes of one run.
TEST(ExactMode, SameBytesForEverySeedThreadCountAndSplit) {
  ScratchFolder fixed, clock, sharded;
  for (const ScratchFolder* f : {&fixed, &clock, &sharded}) copyInput("multiclass-direct", f->path());
  setSeedSetting(clock.path(), 0);
  ASSERT_EQ(runEngineBinary({fixed.path(), "--null", "exact", "--threads", "1"}).exitStatus, 0);
  ASSERT_EQ(runEngineBinary({clock.path(), "--null", "exact", "--threads", "5"}).exitStatus, 0);
  EXPECT_EQ(readWholeFile(fixed.file("DEGs.txt")), readWholeFile(clock.file("DEGs.txt")));
  // The gene set file begins with the number of sets, which bounds the shards below.
  int sets = 0;
  std::sscanf(readWholeFile(fixed.file("GeneSet_data.txt")).c_str(), "%d", &sets);
  // Shards of seven consecutive sets, with the last one cut at the final set: 20 sets would give
  // 1:7, 8:14 and 15:20. Together they cover each set once.
  for (int first = 1; first <= sets; first += 7) {
    const std::string range = std::to_string(first) + ":" + std::to_string(std::min(sets, first + 6));
    const EngineRun shard = runEngineBinary({sharded.path(), "--sets", range, "--null", "exact"});
    ASSERT_EQ(shard.exitStatus, 0) << shard.console;
  }
  // The merge reads what the shards left in the folder, so it has to follow the last of them.
  const EngineRun merge = runEngineBinary({"merge", sharded.path()});
  ASSERT_EQ(merge.exitStatus, 0) << merge.console;
  EXPECT_EQ(readWholeFile(sharded.file("DEGs.txt")), readWholeFile(fixed.file("DEGs.txt")));
}

TEST(ExactMode, AnUnknownModeIsRefused) {
  ScratchFolder folder;
  copyInput("twoclass-direct", folder.path());
  // The second argument list ends at --null, so a missing value must get the same exit status and
  // message as an unknown one.
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{folder.path(), "--null", "sampled"}, std::vector<std::string>{folder.path(), "--null"}}) {
    const EngineRun run = runEngineBinary(args);
    EXPECT_EQ(run.exitStatus, 2);
    EXPECT_NE(run.console.find("give direct, approximate or exact"), std::string::npos) << run.console;
  }
}

}  // namespace
