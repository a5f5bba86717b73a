// The report's outcome as a value (the packages' form) says what the
// command line's form says: the same kind, as its exit status, and the
// same refusal, without the "error: " the console puts before it.
#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "study/report/report.h"
#include "test_support.h"

namespace {

TEST(ReportOutcome, SaysWhatTheCommandLinesReportSays) {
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
    const ReportOutcome outcome = writeReportOutcome(ran.path(), options);
    std::ostringstream said;
    const int status = writeReport(ran.path(), options, said);
    EXPECT_EQ(outcome.kind, c.kind) << outcome.message;
    EXPECT_EQ(exitStatusOf(outcome.kind), status) << said.str();
    if (c.kind == Outcome::finished) {
      EXPECT_TRUE(outcome.message.empty()) << outcome.message;
    } else {
      EXPECT_FALSE(outcome.message.empty());
      EXPECT_EQ(said.str(), "error: " + outcome.message + "\n");
    }
  }
}

}  // namespace
