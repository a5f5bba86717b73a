// Example studies whose expected results come from an independent
// implementation of the same rules.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "core/parallel_loops.h"
#include "test_support.h"

namespace {

std::string collapseBlanks(const std::string& line) {
  std::istringstream in(line);
  std::string word, out;
  while (in >> word) out += (out.empty() ? "" : " ") + word;
  return out;
}

std::vector<double> numbers(const std::string& line) {
  std::vector<double> out;
  std::string t = line;
  for (char& c : t)
    if (c == ',') c = ' ';
  std::istringstream in(t);
  double v;
  while (in >> v) out.push_back(v);
  return out;
}

void runCase(const std::string& name, ScratchFolder& folder) {
  folder.copyFrom(testDataPath("cases/" + name + "/input"));
  const EngineRun run = runEngineBinary({folder.path(), "--threads", "3"});
  ASSERT_EQ(run.exitStatus, 0) << run.console;
  const std::vector<std::string> got = splitLines(run.console);
  const std::vector<std::string> want =
      splitLines(readWholeFile(testDataPath("cases/" + name + "/expected/console.txt")));
  ASSERT_EQ(got.size(), want.size()) << run.console;
  if (name.rfind("rvm", 0) == 0) return;  // its doubles are compared in the files
  for (std::size_t i = 0; i < got.size(); ++i) EXPECT_EQ(collapseBlanks(got[i]), collapseBlanks(want[i]));
}

class ExactCase : public ::testing::TestWithParam<const char*> {};

// Without the variance model every number is fixed by the rules and the
// seeded stream, so the files agree byte for byte.
TEST_P(ExactCase, ResultFilesAgreeByteForByte) {
  ScratchFolder folder;
  runCase(GetParam(), folder);
  for (const char* f : {"Success.txt", "Regpar.txt", "Pvalues.txt", "DEGs.txt"})
    EXPECT_EQ(readWholeFile(folder.file(f)),
              readWholeFile(testDataPath(std::string("cases/") + GetParam() + "/expected/" + f)))
        << f;
}

INSTANTIATE_TEST_SUITE_P(Studies, ExactCase,
                         ::testing::Values("twoclass-direct", "multiclass-direct", "twoclass-approx",
                                           "paired-approx", "survival-direct",
                                           "survival-log2-direct"));

class VarianceModelCase : public ::testing::TestWithParam<const char*> {};

// The expected a and b are the likelihood's exact maximum; ours come from a
// forward-difference minimiser that stops on its gradient tolerance about
// 1e-6 relative away, where the objective's rounding noise lets it land,
// which moves p-values by up to a few 1e-7.
TEST_P(VarianceModelCase, ResultsAgreeWithinTheFitsPrecision) {
  ScratchFolder folder;
  runCase(GetParam(), folder);
  const std::string expected = testDataPath(std::string("cases/") + GetParam() + "/expected/");
  EXPECT_EQ(readWholeFile(folder.file("Success.txt")), readWholeFile(expected + "Success.txt"));
  const auto regGot = splitLines(readWholeFile(folder.file("Regpar.txt")));
  const auto regWant = splitLines(readWholeFile(expected + "Regpar.txt"));
  ASSERT_EQ(regGot.size(), 2u);
  ASSERT_EQ(regWant.size(), 2u);
  EXPECT_EQ(regGot[0], regWant[0]);
  const auto g = numbers(regGot[1]), w = numbers(regWant[1]);
  for (int i = 0; i < 2; ++i) EXPECT_NEAR(g[i], w[i], 1e-5 * w[i]);
  EXPECT_NEAR(g[2], w[2], 1e-5);
  const auto pGot = splitLines(readWholeFile(folder.file("Pvalues.txt")));
  const auto pWant = splitLines(readWholeFile(expected + "Pvalues.txt"));
  ASSERT_EQ(pGot.size(), pWant.size());
  for (std::size_t i = 1; i < pGot.size(); ++i) {
    const auto a = numbers(pGot[i]), b = numbers(pWant[i]);
    ASSERT_EQ(a[0], b[0]);
    EXPECT_NEAR(a[1], b[1], 5e-7) << pGot[i];
  }
  // A direct-mode p-value counts null draws at or above the set's statistic,
  // and the draws can crowd near it: in rvm-paired-direct 79 of 100000 KS
  // draws of size 40 lie within 3e-7 of set 8's statistic, so an a that
  // moves by 4e-6 relative moves that pKS by 6e-4.
  const bool direct = std::string(GetParam()).ends_with("-direct");
  const double pTolerance = direct ? 1e-3 : 2e-5;
  const auto dGot = splitLines(readWholeFile(folder.file("DEGs.txt")));
  const auto dWant = splitLines(readWholeFile(expected + "DEGs.txt"));
  ASSERT_EQ(dGot.size(), dWant.size());
  for (std::size_t i = 2; i < dGot.size(); ++i) {
    const auto a = numbers(dGot[i]);
    bool found = false;
    for (std::size_t j = 2; j < dWant.size(); ++j) {
      const auto b = numbers(dWant[j]);
      if (b[0] != a[0]) continue;
      found = true;
      EXPECT_EQ(a[1], b[1]);
      EXPECT_NEAR(a[2], b[2], 5e-6);
      EXPECT_NEAR(a[4], b[4], 5e-6);
      EXPECT_NEAR(a[3], b[3], pTolerance);
      EXPECT_NEAR(a[5], b[5], pTolerance);
    }
    EXPECT_TRUE(found) << dGot[i];
  }
}

INSTANTIATE_TEST_SUITE_P(Studies, VarianceModelCase,
                         ::testing::Values("rvm-twoclass-approx", "rvm-paired-direct"));

// Every study under cases/ gives the same files and console for every
// thread count.
TEST(ThreadCounts, ResultFilesAreIdentical) {
  const std::string all = std::to_string(hardwareThreadCount());
  std::vector<std::string> studies;
  for (const auto& entry : std::filesystem::directory_iterator(testDataPath("cases")))
    if (entry.is_directory()) studies.push_back(entry.path().filename().string());
  std::sort(studies.begin(), studies.end());
  ASSERT_GE(studies.size(), 8u);
  for (const std::string& name : studies) {
    std::vector<std::string> reference;
    for (const std::string& threads : {std::string("1"), std::string("2"), std::string("3"), all}) {
      ScratchFolder folder;
      folder.copyFrom(testDataPath("cases/" + name + "/input"));
      const EngineRun run = runEngineBinary({folder.path(), "--threads", threads});
      ASSERT_EQ(run.exitStatus, 0) << run.console;
      std::string results = run.console;
      for (const char* f : {"Success.txt", "Regpar.txt", "Pvalues.txt", "DEGs.txt"}) results += readWholeFile(folder.file(f));
      if (reference.empty()) reference.push_back(results);
      else EXPECT_EQ(results, reference[0]) << name << " with " << threads << " threads";
    }
  }
}

}  // namespace
