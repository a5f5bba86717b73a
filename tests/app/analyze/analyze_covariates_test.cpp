// `--covariates` through analyze: the page and run.json list each covariate
// and how it entered; a paired design refuses a covariate that does not
// vary within its pairs.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "test_support.h"

namespace {

// Builds an analyze call on the influenza example. The order 77,0 in the classes sets the sign of
// the contrast: the page then speaks of 77 minus 0.
std::vector<std::string> studyArguments(const std::string& design, const std::string& out) {
  const std::string example = testDataPath("../examples/influenza");
  std::vector<std::string> words = {"analyze", "--expression", example + "/expression.tsv", "--samples",
                                    example + "/samples.tsv", "--gene-sets", example + "/btm.gmt", "--design",
                                    design, "--class-column", "hours", "--classes", "77,0", "--out", out,
                                    "--quiet", "--threads", "3"};
  // Only the paired design gets the subject column that ties its arrays together.
  if (design == "paired") words.insert(words.end(), {"--pair-column", "subject"});
  return words;
}

TEST(AnalyzeWithCovariates, ThePageAndRunRecordListEachCovariate) {
  ScratchFolder folder;
  const std::string out = folder.file("flu");
  std::vector<std::string> args = studyArguments("two-class", out);
  args.insert(args.end(), {"--covariates", "gender,age"});
  const EngineRun run = runEngineBinary(args);
  // Stops the test on a failed run, because the checks below read files that only a finished run
  // leaves behind.
  ASSERT_EQ(run.exitStatus, 0) << run.errors;
  const std::string page = readWholeFile(out + "/report.html");
  // Covers both ways a covariate can enter: gender as a factor with a reference level, age as a
  // plain number.
  EXPECT_NE(page.find("gender (a factor of 2 levels, reference Female), age (a number)"), std::string::npos);
  EXPECT_NE(page.find("t of the class coefficient (77 minus 0) in the linear model with the covariates"),
            std::string::npos);
  EXPECT_NE(page.find("Covariates beside the class in every gene's model: gender"), std::string::npos);
  const std::string record = readWholeFile(out + "/run.json");
  EXPECT_NE(record.find("\"covariates\": ["), std::string::npos);
  EXPECT_NE(record.find("\"entered_as\": \"factor\""), std::string::npos);
  // With Female as the reference of a two-level factor, the remaining level, Male, is the one
  // labelled here.
  EXPECT_NE(readWholeFile(out + "/Covariates.txt").find("\t# gender=Male\n"), std::string::npos);
}

// A covariate that is the same for both arrays of a pair cancels in their difference, so it can
// explain nothing in a paired design. The run must end with status 2 and name the covariate.
TEST(AnalyzeWithCovariates, PairsRefuseACovariateTheyAlreadyHold) {
  ScratchFolder folder;
  std::vector<std::string> args = studyArguments("paired", folder.file("flu"));
  args.insert(args.end(), {"--covariates", "age"});
  const EngineRun run = runEngineBinary(args);
  EXPECT_EQ(run.exitStatus, 2);
  EXPECT_NE(run.errors.find("covariate 'age' does not vary within the pairs"), std::string::npos) << run.errors;
}

}  // namespace
