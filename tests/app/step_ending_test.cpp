// The command line says a step's ending and turns its kind into the exit
// status; a report's lines are each an error, a quoted engine line is not.
#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "app/step_ending.h"

namespace {

TEST(StepEnding, SaidOnceWithTheExitStatusOfItsKind) {
  struct Case {
    const char* what;
    StepOutcome step;
    bool eachLine;
    const char* said;
    int status;
  } cases[] = {
      {"finished", {Outcome::finished, "", {"kept"}}, false, "", 0},
      {"no gene sets", {Outcome::noGeneSets, "", {}}, false, "", 0},
      {"refused", {Outcome::refusedInput, "--min-size: too large", {}}, false, "error: --min-size: too large\n", 2},
      {"a quoted engine line", {Outcome::writeFailure, "the engine stopped; its messages:\n disk full", {}}, false,
       "error: the engine stopped; its messages:\n disk full\n", 1},
      {"a report's lines", {Outcome::readFailure, "a: unreadable\nb: unreadable", {}}, true,
       "error: a: unreadable\nerror: b: unreadable\n", 1},
      {"out of memory", {Outcome::outOfMemory, "no storage", {}}, true, "error: no storage\n", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::ostringstream said;
    const int status = c.eachLine ? sayEachLineAnError(c.step, said) : sayStepEnding(c.step, said);
    EXPECT_EQ(said.str(), c.said);
    EXPECT_EQ(status, c.status);
  }
}

}  // namespace
