// `--null permutation --permutations B` through prepare and analyze: the
// engine run they start or name uses the permutation null.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "test_support.h"

namespace {

// Builds the same paired study for either command, so that tests can compare what analyze runs
// with what prepare only suggests. No --quiet is passed, since the tests look for progress text.
std::vector<std::string> studyArguments(const std::string& command, const std::string& out) {
  const std::string example = testDataPath("../examples/influenza");
  std::vector<std::string> words = {command, "--expression", example + "/expression.tsv", "--samples",
                                    example + "/samples.tsv", "--gene-sets", example + "/btm.gmt", "--design",
                                    "paired", "--class-column", "hours", "--classes", "77,0", "--pair-column",
                                    "subject"};
  // The output folder follows --out for analyze, but is a bare last argument for prepare.
  if (command == "analyze") words.insert(words.end(), {"--out", out});
  else words.push_back(out);
  return words;
}

TEST(AnalyzeWithNull, PermutationNullRunsAndIsRecorded) {
  ScratchFolder folder;
  const std::string out = folder.file("flu");
  std::vector<std::string> args = studyArguments("analyze", out);
  // A small count keeps the run short, and 99 is easy to recognise in the files checked below.
  args.insert(args.end(), {"--null", "permutation", "--permutations", "99"});
  const EngineRun run = runEngineBinary(args);
  ASSERT_EQ(run.exitStatus, 0) << run.errors;
  // Progress is looked for on the error stream, separate from the log kept in engine.log.
  EXPECT_NE(run.errors.find("engine: permuting the arrays 100%"), std::string::npos)
      << run.errors;
  EXPECT_NE(readWholeFile(out + "/GeneSetNull.txt").find("relabelled_studies\t99\n"), std::string::npos);
  // The pattern ends in a line feed, so these four columns must be the last of the header. They
  // appear here although --approximate was not given.
  EXPECT_NE(readWholeFile(out + "/results.tsv").find("\tpLS_random_sets\tqLS_random_sets\tpKS_random_sets\tqKS_random_sets\n"), std::string::npos);
  EXPECT_NE(readWholeFile(out + "/prepare.json").find("\"null\": \"permutation\""), std::string::npos);
  EXPECT_NE(readWholeFile(out + "/engine.log").find("Permutation null with 99 permutations will be used"),
            std::string::npos);
}

// Without --null, analyze takes the exact tails (no random sets: the
// console has no sets' progress), while the engine's folder keeps its own
// default, direct mode, and prepare names --null exact in the run it shows.
TEST(AnalyzeWithNull, TheExactTailsByDefault) {
  ScratchFolder folder;
  const std::string out = folder.file("flu");
  const EngineRun run = runEngineBinary(studyArguments("analyze", out));
  ASSERT_EQ(run.exitStatus, 0) << run.errors;
  EXPECT_NE(readWholeFile(out + "/prepare.json").find("\"null\": \"exact\""), std::string::npos);
  EXPECT_NE(readWholeFile(out + "/engine.log").find("Exact null tails will be used: no random gene sets"), std::string::npos)
      << readWholeFile(out + "/engine.log");
  // A second folder is prepared without running the engine, to look at the suggested command and
  // at the folder's own settings.
  const EngineRun prepared = runEngineBinary(studyArguments("prepare", folder.file("prepared")));
  ASSERT_EQ(prepared.exitStatus, 0) << prepared.errors;
  // The closing parenthesis in the pattern proves that no further option follows --null exact in
  // the suggested command.
  EXPECT_NE((prepared.console + prepared.errors).find(" --null exact)"), std::string::npos) << prepared.errors;
  // The folder is passed alone, without the suggested words, so the null mode comes from its
  // settings file.
  const EngineRun engine = runEngineBinary({folder.file("prepared")});
  ASSERT_EQ(engine.exitStatus, 0) << engine.console;
  EXPECT_NE(engine.console.find("computation for list"), std::string::npos) << "the folder's own run is direct";
}

// Prepare must repeat the null mode and the number of relabellings in the engine command it names,
// because the settings file cannot express them. Contradictory or unusable values must stop it
// with status 2.
TEST(AnalyzeWithNull, PrepareNamesTheEngineRunAndRefusesOtherModes) {
  ScratchFolder folder;
  std::vector<std::string> args = studyArguments("prepare", folder.file("flu"));
  args.insert(args.end(), {"--null", "permutation", "--permutations", "500"});
  const EngineRun prepared = runEngineBinary(args);
  ASSERT_EQ(prepared.exitStatus, 0) << prepared.errors;
  // The parenthesis right after 500 also rules out a longer number such as 5000.
  EXPECT_NE((prepared.console + prepared.errors).find(" --null permutation --permutations 500)"), std::string::npos)
      << prepared.console << prepared.errors;

  // The first and third cases fail on a single value, in a wording that differs from
  // checkStudyOptions. The second combines two options that are valid alone, and its text comes
  // from checkNullMode.
  const struct {
    std::vector<std::string> words;
    const char* says;
  } refused[] = {
      {{"--null", "exactly"}, "error: --null: give one of direct, approximate, exact, permutation; not 'exactly'"},
      {{"--null", "direct", "--approximate"}, "--approximate and --null direct ask for different null modes"},
      {{"--null", "permutation", "--permutations", "0"}, "error: --permutations: give a whole number from 1 to 999999999, not '0'"},
  };
  for (const auto& c : refused) {
    // Each case gets a folder of its own, so nothing an earlier one wrote can affect it.
    ScratchFolder other;
    std::vector<std::string> words = studyArguments("prepare", other.file("flu"));
    words.insert(words.end(), c.words.begin(), c.words.end());
    const EngineRun run = runEngineBinary(words);
    EXPECT_EQ(run.exitStatus, 2) << c.says;
    // Both streams are joined, so the test does not fix which of them carries the message.
    EXPECT_NE((run.console + run.errors).find(c.says), std::string::npos) << run.console << run.errors;
  }
}

}  // namespace
