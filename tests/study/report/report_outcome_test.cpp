// The report hands its ending back as values, for the command line and the
// packages alike: the kind, and the refusal without the "error: " the
// console puts before it; the report itself says no ending.
#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "study/report/report.h"
#include "test_support.h"

namespace {

TEST(ReportOutcome, TheEndingComesBackAsValuesNotAsLines) {
  ScratchFolder ran;
  ran.copyFrom(testDataPath("study/report/study"));
  ASSERT_EQ(runEngineBinary({ran.path(), "--threads", "2"}).exitStatus, 0);
  struct Case {
    const char* name;
    const char* success;  // what Success.txt then says
    Outcome kind;
  };
  const Case cases[] = {
      {"a finished run", "1", Outcome::finished},
      {"a run that did not finish", "0", Outcome::refusedInput},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    writeWholeFile(ran.file("Success.txt"), std::string(c.success) + "\n");
    ReportOptions options;
    options.threads = 2;
    options.quiet = true;
    std::ostringstream said;
    const StepOutcome outcome = writeReport(ran.path(), options, said);
    EXPECT_EQ(outcome.kind, c.kind) << outcome.message;
    EXPECT_EQ(said.str(), "");
    if (c.kind == Outcome::finished) {
      EXPECT_TRUE(outcome.message.empty()) << outcome.message;
    } else {
      EXPECT_FALSE(outcome.message.empty());
      EXPECT_NE(outcome.message.rfind("error: ", 0), 0u) << outcome.message;
    }
  }
}

}  // namespace
