// Covariates from the sample sheet: the engine's records equal what its
// readers fill from the files prepare writes (Covariates.txt included), a
// text column enters as a factor with the sheet's first level as the
// reference, coded numbers warn and enter as factors with --factors, and
// designs the covariates break are refused naming the columns.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "study/prepare/prepare_records.h"
#include "study/prepare/prepare_study.h"
#include "study/prepare/study_folder.h"
#include "engine/folder_hold.h"
#include "engine/input_readers.h"
#include "said_ending.h"
#include "test_support.h"

namespace {

// The remainder takes eight different values over a gene's samples, as 3s does not repeat modulo
// 11 for s from 1 to 8, so no gene is constant. G1 on s1 is 4 + 10/5 + 0.1 = 6.1. G5 on s3 leaves
// out the 0.1s and has remainder 0, which makes it exactly 4.
std::string expressionText() {
  std::ostringstream out;
  out << "gene\ts1\ts2\ts3\ts4\ts5\ts6\ts7\ts8\n";
  for (int g = 1; g <= 12; ++g) {
    out << "G" << g;
    for (int s = 1; s <= 8; ++s) out << '\t' << 4.0 + ((g * 7 + s * 3) % 11) / 5.0 + (g == 5 && s == 3 ? 0.0 : 0.1 * s);
    out << '\n';
  }
  return out.str();
}

// The columns after dead are the covariates: age is a number, site is text with north first, code
// is a factor written as numbers, and lot differs on every sample. A and B form three pairs, p1 to
// p3. The two samples of C belong only to the survival design, so some values in the sheet lie
// outside the arrays of the other designs.
const char* const kSheet =
    "sample\tgroup\tsubject\tmonths\tdead\tage\tsite\tcode\tlot\n"
    "s1\tA\tp1\t5.5\t1\t51\tnorth\t1\tl1\n"
    "s2\tB\tp1\t8\t0\t47\tsouth\t2\tl2\n"
    "s3\tA\tp2\t2.25\t1\t63\tsouth\t1\tl3\n"
    "s4\tB\tp2\t9\t0\t58\tnorth\t3\tl4\n"
    "s5\tA\tp3\t4\t1\t40\tsouth\t2\tl5\n"
    "s6\tB\tp3\t7\t1\t71\tnorth\t3\tl6\n"
    "s7\tC\tp4\t3\t0\t55\tnorth\t1\tl7\n"
    "s8\tC\tp4\t6\t1\t49\tsouth\t2\tl8\n";

struct Inputs {
  ScratchFolder folder;
  PrepareOptions options;
  Inputs(const std::string& design, std::vector<std::string> covariates, std::string sheet = kSheet) {
    writeWholeFile(folder.file("expression.tsv"), expressionText());
    writeWholeFile(folder.file("samples.tsv"), sheet);
    writeWholeFile(folder.file("sets.gmt"), "ONE\tna\tG1\tG2\tG3\tG4\nTWO\tna\tG5\tG6\tG7\tG8\tG9\n");
    options.expression = folder.file("expression.tsv");
    options.samples = folder.file("samples.tsv");
    options.geneSets = {folder.file("sets.gmt")};
    options.design = design;
    // B is named before A although the sheet begins with a sample of A, so the order of the
    // classes is not the order of the sheet. Survival takes all eight samples and gets no classes.
    if (design != "survival") options.classes = {"B", "A"};
    options.classColumn = "group";
    options.pairColumn = "subject";
    options.timeColumn = "months";
    options.eventColumn = "dead";
    options.covariates = std::move(covariates);
    options.minSize = 2;
    options.threads = 2;
  }
  // Fills prepared with the records kept in memory, so that a test can compare them with the files
  // in the study folder. The HeldFolder is local and is gone before the caller reads that folder
  // or prepares into it again.
  int prepare(PreparedStudy& prepared, std::string& messages) {
    std::ostringstream out;
    HeldFolder held;
    const int status =
        sayEndingAsTheCommandLine(prepareStudyFolder(options, folder.file("study"), prepared, held, out), out);
    messages = out.str();
    return status;
  }
};

TEST(PrepareCovariates, RecordsEqualWhatTheEngineReadsFromTheFolder) {
  struct Case {
    const char* design;
    std::vector<std::string> covariates;
    // The terms come in the order the covariates were named, not in the order of the sheet's
    // columns: survival names site before age. A factor with two levels gives one term, named
    // after the level that is not the reference.
    std::vector<std::string> terms;
  } cases[] = {
      {"two-class", {"age", "site"}, {"age", "site=south"}},
      {"paired", {"age"}, {"age"}},
      {"survival", {"site", "age"}, {"site=south", "age"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.design);
    Inputs in(c.design, c.covariates);
    if (std::string(c.design) == "paired") in.options.classes = {"A", "B"};
    PreparedStudy prepared;
    std::string messages;
    ASSERT_EQ(in.prepare(prepared, messages), 0) << messages;
    EXPECT_EQ(prepared.covariates.termNames, c.terms);
    const std::string out = in.folder.file("study");
    std::ostringstream console;
    StudyRecords read;
    // The order of the three readers matters: the settings are passed to the other two, and the
    // covariates are read into the data that the expression reader has filled. A failure stops the
    // test, since the later reads would have nothing to build on.
    ASSERT_EQ(readSettings(out + "/class_perm_params.txt", read.settings, console), Outcome::finished);
    ASSERT_EQ(readExpressionData(out + "/LR_data.txt", read.settings, read.data, console), Outcome::finished);
    ASSERT_EQ(readCovariates(out + "/Covariates.txt", read.settings, read.data, console), Outcome::finished)
        << console.str();
    EXPECT_EQ(prepared.engine.data.covariateCount, read.data.covariateCount);
    // Compared without a tolerance: what Covariates.txt gives back must be the very numbers
    // prepare kept in memory.
    EXPECT_EQ(prepared.engine.data.covariates, read.data.covariates);
  }
}

TEST(PrepareCovariates, CodedNumbersWarnAndEnterAsFactorsWhenNamed) {
  Inputs numbers("two-class", {"code"});
  PreparedStudy prepared;
  std::string messages;
  ASSERT_EQ(numbers.prepare(prepared, messages), 0) << messages;
  EXPECT_NE(messages.find("name the column in --factors"), std::string::npos) << messages;
  EXPECT_EQ(prepared.covariates.termNames, std::vector<std::string>{"code"});

  Inputs factors("two-class", {});
  // The column is named in factors alone, with no covariates, and that is enough to bring it into
  // the model. prepared is used a second time here, so the exact list of terms below also shows
  // that the old term "code" was replaced.
  factors.options.factors = {"code"};
  ASSERT_EQ(factors.prepare(prepared, messages), 0) << messages;
  EXPECT_EQ(messages.find("--factors;"), std::string::npos) << messages;
  // The first level in the sheet (s1's 1) is the reference.
  EXPECT_EQ(prepared.covariates.termNames, (std::vector<std::string>{"code=2", "code=3"}));
  EXPECT_NE(readWholeFile(factors.folder.file("study/prepare.json")).find("\"factor (--factors)\""), std::string::npos);
}

std::string everywhere(std::string text, const std::string& from, const std::string& to) {
  // The search goes on behind the inserted text, so a replacement that contains the searched text
  // is not replaced again.
  for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
    text.replace(at, from.size(), to);
  return text;
}

TEST(PrepareCovariates, DesignsTheCovariatesBreakAreRefusedNamingTheColumns) {
  std::string missing = kSheet;
  missing.replace(missing.find("\t47\t"), 4, "\tNA\t");
  std::string constant = kSheet;
  // Only the ages of s1 to s6, the arrays of A and B, become 50; s7 and s8 keep 55 and 49. The
  // refusal therefore shows that a covariate is judged on the arrays of the design and not on the
  // whole sheet.
  for (const char* value : {"\t51\t", "\t47\t", "\t63\t", "\t58\t", "\t40\t", "\t71\t"})
    constant.replace(constant.find(value), 4, "\t50\t");
  struct Case {
    const char* what;
    std::vector<std::string> covariates;
    std::string sheet;
    const char* message;
  } cases[] = {
      {"no such column", {"weight"}, kSheet, "--covariates 'weight' names no column"},
      {"a missing value", {"age"}, missing, "line 3: covariate 'age' has no value"},
      {"one level on the arrays", {"site"}, everywhere(kSheet, "\tsouth\t", "\tnorth\t"), "covariate 'site' is 'north' on every array"},
      {"a constant number", {"age"}, constant, "covariate 'age' is constant or collinear"},
      {"the class itself", {"group"}, kSheet, "the class is collinear with the covariates group"},
      // Lots l2 to l5 of one array each, s1 and s6 in l1: with the class
      // they take all six arrays.
      {"a level per array", {"lot"}, everywhere(kSheet, "\tl6\n", "\tl1\n"), "no residual degrees of freedom"},
      {"named twice", {"age", "age"}, kSheet, "--covariates names 'age' twice"},
  };
  {
    // Kept out of the table because it needs another design and a null mode, while the cases in
    // the table differ only in covariates and sheet.
    Inputs survival("survival", {"age"});
    survival.options.nullMode = "permutation";
    PreparedStudy prepared;
    std::string messages;
    EXPECT_EQ(survival.prepare(prepared, messages), 2);
    EXPECT_NE(messages.find("the random-set nulls (direct, approximate) and --null exact work with covariates"),
              std::string::npos) << messages;
  }
  for (const Case& c : cases) {
    Inputs in("two-class", c.covariates, c.sheet);
    PreparedStudy prepared;
    std::string messages;
    // These checks do not stop the test, so one run reports every case that fails, each with its
    // name.
    EXPECT_EQ(in.prepare(prepared, messages), 2) << c.what;
    EXPECT_NE(messages.find(c.message), std::string::npos) << c.what << "\n" << messages;
  }
}

TEST(PrepareCovariates, PreparedAgainWithoutThemTheFolderHoldsNoCovariates) {
  Inputs in("two-class", {"age"});
  PreparedStudy prepared;
  std::string messages;
  ASSERT_EQ(in.prepare(prepared, messages), 0) << messages;
  // Without this check the last one would prove nothing, as it would also pass if prepare had
  // never written the file.
  ASSERT_TRUE(fileExists(in.folder.file("study/Covariates.txt")));
  in.options.covariates.clear();
  // The second prepare goes into the folder that already holds the first study, hence force. A
  // Covariates.txt left behind would describe a term the new study does not have.
  in.options.force = true;
  ASSERT_EQ(in.prepare(prepared, messages), 0) << messages;
  EXPECT_FALSE(fileExists(in.folder.file("study/Covariates.txt")));
}

}  // namespace
