// The one check of a study's options: what it types (the null mode and the
// settings' random-set mode, the seed), what it refuses, and that a refusal
// names the options as the caller does.
#include <gtest/gtest.h>

#include <string>

#include "engine/folder_contract.h"
#include "study/prepare/prepare_options.h"
#include "study/study_options.h"

namespace {

PrepareOptions twoClassOptions() {
  PrepareOptions o;
  o.design = "two-class";
  return o;
}

TEST(StudyOptions, NullModeFromItsNameOrTheApproximateFlag) {
  struct Case {
    const char* null;
    bool approximate;
    GeneSetNullMode mode;
    bool approximateTables;
    const char* refusal;  // empty: taken
  };
  const Case cases[] = {
      {"", false, GeneSetNullMode::exact, false, ""},
      {"", true, GeneSetNullMode::approximate, true, ""},
      {"direct", false, GeneSetNullMode::direct, false, ""},
      {"approximate", true, GeneSetNullMode::approximate, true, ""},
      {"permutation", false, GeneSetNullMode::permutation, false, ""},
      // The permutation null keeps the approximate p-values beside its own.
      {"permutation", true, GeneSetNullMode::permutation, true, ""},
      {"exact", true, GeneSetNullMode::exact, false, "--approximate and --null exact ask for different null modes"},
      {"direct", true, GeneSetNullMode::direct, false, "--approximate and --null direct ask for different null modes"},
      {"Exact", false, GeneSetNullMode::exact, false, "--null 'Exact' is none of direct, approximate, exact, permutation"},
  };
  for (const Case& c : cases) {
    PrepareOptions o = twoClassOptions();
    o.nullMode = c.null;
    o.approximate = c.approximate;
    StudyOptions typed;
    const OptionCheck check = checkStudyOptions(o, typed);
    SCOPED_TRACE(std::string("--null '") + c.null + "'" + (c.approximate ? " --approximate" : ""));
    if (*c.refusal != '\0') {
      EXPECT_EQ(check.kind, Outcome::refusedInput);
      EXPECT_EQ(check.message.find(c.refusal), 0u) << check.message;
      continue;
    }
    ASSERT_EQ(check.kind, Outcome::finished) << check.message;
    EXPECT_EQ(typed.nullMode, c.mode);
    EXPECT_EQ(typed.approximateTables, c.approximateTables);
  }
}

// The settings file says only the fixed seed or the clock; any other seed
// is the caller's own and goes to the run.
TEST(StudyOptions, ASeedOfTheCallersOwnIsKeptApart) {
  struct Case {
    std::int64_t seed;
    int settingsSeed;
    bool own;
    bool refused;
  };
  const Case cases[] = {
      {kFixedSeed, kFixedSeed, false, false},
      {0, 0, false, false},
      {42, 42, true, false},
      {2147483646, 2147483646, true, false},
      {2147483647, 0, false, true},
      {-1, 0, false, true},
  };
  for (const Case& c : cases) {
    PrepareOptions o = twoClassOptions();
    o.seed = c.seed;
    StudyOptions typed;
    const OptionCheck check = checkStudyOptions(o, typed);
    SCOPED_TRACE(c.seed);
    EXPECT_EQ(check.kind != Outcome::finished, c.refused) << check.message;
    if (c.refused) continue;
    EXPECT_EQ(typed.settingsSeed, c.settingsSeed);
    EXPECT_EQ(typed.ownSeed.has_value(), c.own);
    if (c.own) {
      EXPECT_EQ(*typed.ownSeed, c.seed);
    }
  }
}

// A package's caller knows the options as arguments: the refusal is built
// with those names, never rewritten from the command line's.
TEST(StudyOptions, RefusalsNameTheOptionsAsTheCallerDoes) {
  struct Case {
    void (*set)(PrepareOptions&);
    const char* commandLine;
    const char* arguments;
  };
  const Case cases[] = {
      {[](PrepareOptions& o) { o.minSize = 50, o.maxSize = 10; }, "--max-size 10 is below --min-size 50",
       "max_size 10 is below min_size 50"},
      {[](PrepareOptions& o) { o.duplicates = "last"; }, "--duplicates 'last' is neither first nor mean",
       "duplicates 'last' is neither first nor mean"},
      {[](PrepareOptions& o) { o.counts = true, o.duplicates = "mean"; },
       "--duplicates mean would average read counts into fractions: give --duplicates first",
       "duplicates mean would average read counts into fractions: give duplicates first"},
      {[](PrepareOptions& o) { o.design = "survival", o.classes = {"a"}; }, "--classes does not apply to a survival design",
       "classes does not apply to a survival design"},
      {[](PrepareOptions& o) { o.threads = 0; }, "--threads 0: give a whole number from 1 to 4096",
       "threads 0: give a whole number from 1 to 4096"},
  };
  for (const Case& c : cases) {
    for (const OptionSpelling spelling : {OptionSpelling::commandLine, OptionSpelling::arguments}) {
      PrepareOptions o = twoClassOptions();
      c.set(o);
      o.spelling = spelling;
      StudyOptions typed;
      const OptionCheck check = checkStudyOptions(o, typed);
      const std::string expected = spelling == OptionSpelling::commandLine ? c.commandLine : c.arguments;
      EXPECT_EQ(check.kind, Outcome::refusedInput);
      EXPECT_EQ(check.message.find(expected), 0u) << check.message;
    }
  }
}

}  // namespace
