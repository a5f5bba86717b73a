// The design mapping: class order, pairs, survival events, left-out samples
// and the refusals, from sample sheets given as text.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "study/prepare/design_mapping.h"
#include "study/prepare/sample_sheet.h"
#include "study/prepare/text_lines.h"

namespace {

SampleSheet sheetOf(const std::string& text) {
  TextLines lines;
  lines.openText(text, "s.tsv");
  SampleSheet sheet;
  std::string refusal;
  EXPECT_TRUE(readSampleSheet(lines, sheet, refusal)) << refusal;
  return sheet;
}

// Options that take the classes from the column "group". An empty `classes` leaves the choice and
// the order of the classes to the mapping. The paired design also needs `pairColumn`, which its
// tests set themselves.
DesignOptions classOptions(DesignKind kind, std::vector<std::string> classes = {}) {
  DesignOptions o;
  o.kind = kind;
  o.classColumn = "group";
  o.classes = std::move(classes);
  return o;
}

// The cases fill this by position, so the order of the fields matters. `readSamples` holds
// zero-based places in the table's sample list, class by class, and `classSizes` tells where one
// class ends and the next begins.
struct Expected {
  int ngroup, paired, singleClassEvent;
  std::vector<int> classSizes;
  std::vector<std::string> classNames;
  std::vector<int> readSamples;
  int leftOut;
};

void expectMapping(const DesignMapping& m, const Expected& e) {
  EXPECT_EQ(m.ngroup, e.ngroup);
  EXPECT_EQ(m.paired, e.paired);
  EXPECT_EQ(m.singleClassEvent, e.singleClassEvent);
  EXPECT_EQ(m.classSizes, e.classSizes);
  EXPECT_EQ(m.classNames, e.classNames);
  EXPECT_EQ(m.readSamples, e.readSamples);
  EXPECT_EQ(m.leftOutCount, e.leftOut);
}

// Places in this list are what `readSamples` counts: 0 is "t1" and 5 is "t6".
const std::vector<std::string> kTable = {"t1", "t2", "t3", "t4", "t5", "t6"};

TEST(DesignMapping, ClassesInOrderArraysClassByClassInTableOrder) {
  // The sheet's rows need not follow the table's columns.
  const SampleSheet sheet = sheetOf("sample\tgroup\nt6\tB\nt1\tA\nt2\tB\nt3\tA\nt4\tC\nt5\t\n");
  struct Case {
    const char* what;
    DesignOptions options;
    Expected expected;
  } cases[] = {
      {"multi-class, order of first appearance", classOptions(DesignKind::multiClass), {3, 0, 0, {2, 2, 1}, {"B", "A", "C"}, {1, 5, 0, 2, 3}, 1}},
      {"two-class, --classes picks and orders", classOptions(DesignKind::twoClass, {"A", "B"}), {2, 0, 0, {2, 2}, {"A", "B"}, {0, 2, 1, 5}, 2}},
      {"two-class, --classes \"A, B\" as typed", classOptions(DesignKind::twoClass, {"A", " B "}), {2, 0, 0, {2, 2}, {"A", "B"}, {0, 2, 1, 5}, 2}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    DesignMapping m;
    std::string refusal;
    // The refusal must name the class that is too small. The loop then moves on, because the
    // checks below read a mapping that was filled.
    if (c.options.kind == DesignKind::multiClass) {
      // C has one sample: refused for the multi-class design.
      EXPECT_FALSE(mapDesign(kTable, "t.tsv", sheet, c.options, m, refusal));
      EXPECT_EQ(refusal, "s.tsv: class 'C' has 1 sample; the multi-class design needs at least two in every class");
      continue;
    }
    ASSERT_TRUE(mapDesign(kTable, "t.tsv", sheet, c.options, m, refusal)) << refusal;
    expectMapping(m, c.expected);
    // Checked before the indexing below. All six samples have a placement, the two left out among
    // them.
    ASSERT_EQ(m.placements.size(), 6u);
    EXPECT_EQ(m.placements[2].sample, "t2");
    // Placements follow the arrays, counted from 1, and not the table. Class A takes t1 and t3 as
    // arrays 1 and 2, so t2, the first of class B, is array 3 at index 2. The left-out samples t4
    // and t5 come after the four that are used.
    EXPECT_EQ(m.placements[2].array, 3);
    EXPECT_EQ(m.placements[2].className, "B");
    EXPECT_EQ(m.placements[4].leftOut, "class not in --classes");
    EXPECT_EQ(m.placements[5].leftOut, "no class");
    // The one warning is for t4, whose class C is not listed. t5 has an empty class and is left
    // out without a warning here.
    EXPECT_EQ(m.warnings, std::vector<std::string>{"1 sample has a class that --classes does not list and is left out: 'C' (1)"});
  }
  DesignMapping m;
  std::string refusal;
  // With t5 now in C every class has two samples and the design is accepted. B comes first because
  // the sheet's first row is t6 in B, although the table begins with t1 in A; within B the table's
  // order still holds, so t2 (1) precedes t6 (5).
  ASSERT_TRUE(mapDesign(kTable, "t.tsv", sheetOf("sample\tgroup\nt6\tB\nt1\tA\nt2\tB\nt3\tA\nt4\tC\nt5\tC\n"),
                        classOptions(DesignKind::multiClass), m, refusal));
  expectMapping(m, {3, 0, 0, {2, 2, 2}, {"B", "A", "C"}, {1, 5, 0, 2, 3, 4}, 0});
}

TEST(DesignMapping, ClassFileOrderIsTheDefaultClassOrder) {
  TextLines lines;
  lines.openText("4 2 1\n# normal tumor\ntumor normal tumor normal\n", "c.cls");
  SampleSheet sheet;
  std::string refusal;
  ASSERT_TRUE(readClassFile(lines, {"a", "b", "c", "d"}, sheet, refusal));
  DesignOptions o;
  // Neither a class column nor a list of classes is set, so names and order come from the class
  // file alone.
  o.kind = DesignKind::twoClass;
  DesignMapping m;
  ASSERT_TRUE(mapDesign({"a", "b", "c", "d"}, "t.tsv", sheet, o, m, refusal)) << refusal;
  // The first label used, "tumor", is the first class named, "normal": the
  // format's rule, however the labels read (and warned about).
  expectMapping(m, {2, 0, 0, {2, 2}, {"normal", "tumor"}, {0, 2, 1, 3}, 0});
  // The warning about the crossed labels belongs to reading the class file, so it is found on the
  // sheet and not on the mapping.
  EXPECT_EQ(sheet.warnings.size(), 1u);
  o.kind = DesignKind::paired;
  // A pair column is named, so the refusal is about the kind of file and not about an option left
  // out.
  o.pairColumn = "pair";
  EXPECT_FALSE(mapDesign({"a", "b", "c", "d"}, "t.tsv", sheet, o, m, refusal));
  EXPECT_EQ(refusal, "c.cls: a CLS file gives classes only; the paired design needs a sample sheet");
}

TEST(DesignMapping, PairsFirstMembersThenSecondInPairOrder) {
  const SampleSheet sheet =
      sheetOf("sample\tgroup\tsubject\nt1\tpre\tp2\nt2\tpost\tp1\nt3\tpost\tp2\nt4\tpre\tp1\nt5\tpre\t\nt6\tother\tp3\n");
  // The listed order makes "post" the first class, although the first sample of the table is a
  // "pre".
  DesignOptions o = classOptions(DesignKind::paired, {"post", "pre"});
  o.pairColumn = "subject";
  DesignMapping m;
  std::string refusal;
  ASSERT_TRUE(mapDesign(kTable, "t.tsv", sheet, o, m, refusal)) << refusal;
  // Pairs as they first appear in the table: p2 (t1), then p1 (t2).
  expectMapping(m, {2, 1, 0, {2, 2}, {"post", "pre"}, {2, 1, 0, 3}, 2});
  // Array 1 is t3, the "post" member of p2, and array 3 is t1, the "pre" member of the same pair:
  // a pair's two members sit at the same place within their classes. Here arrays 1 and 3 are p2,
  // and 2 and 4 are p1.
  EXPECT_EQ(m.placements[0].pair, "p2");
  EXPECT_EQ(m.placements[2].array, 3);
  EXPECT_EQ(m.placements[2].sample, "t1");
  EXPECT_EQ(m.placements[4].leftOut, "no pair");
  // t6 is the sole member of p3, yet p3 is not refused as incomplete: a sample whose class is not
  // listed is left out before its pair could count.
  EXPECT_EQ(m.placements[5].leftOut, "class not in --classes");
}

TEST(DesignMapping, PairRefusalsNameThePair) {
  // In the second sheet p3 is incomplete too, but p1 is the pair told, at the line of its first
  // sample. In the third, t3 and t4 lack a pair and t5 and t6 lack a class, so p1 is the one
  // complete pair.
  struct Case {
    std::string sheet, refusal;
  } cases[] = {
      {"sample\tgroup\tsubject\nt1\tpre\tp1\nt2\tpost\tp1\nt3\tpre\tp2\nt4\tpre\tp3\nt5\tpost\tp3\nt6\tpost\tp2\nt7\tpost\tp4\n",
       "s.tsv: line 8: pair 'p4' (column subject) has 0 samples in class 'pre'; each pair needs exactly one sample in each of the two classes"},
      {"sample\tgroup\tsubject\nt1\tpre\tp1\nt2\tpost\tp1\nt3\tpre\tp1\nt4\tpost\tp2\nt5\tpre\tp2\nt6\tpost\tp3\n",
       "s.tsv: line 2: pair 'p1' (column subject) has 2 samples in class 'pre' ('t1', 't3'); each pair needs exactly one sample in each of the two classes"},
      {"sample\tgroup\tsubject\nt1\tpre\tp1\nt2\tpost\tp1\nt3\tpre\t\nt4\tpost\t\nt5\t\tp2\nt6\t\tp2\n",
       "s.tsv: the paired design needs at least two complete pairs; 1 found"},
      {"sample\tgroup\tsubject\nt1\ta\tp1\nt2\tb\tp1\nt3\tc\tp2\nt4\ta\tp2\nt5\tb\tp3\nt6\tc\tp3\n",
       "s.tsv: the paired design compares two classes; column 'group' has 3 ('a', 'b', 'c'); choose two with --classes"},
  };
  std::vector<std::string> table = kTable;
  table.push_back("t7");
  for (const Case& c : cases) {
    SampleSheet sheet = sheetOf(c.sheet);
    DesignOptions o = classOptions(DesignKind::paired);
    o.pairColumn = "subject";
    DesignMapping m;
    std::string refusal;
    // The table is cut to as many samples as the sheet has rows, seven for the first sheet and six
    // for the others. Otherwise t7 would be missing from the shorter sheets and the refusal would
    // be about that instead of the pairs.
    std::vector<std::string> samples(table.begin(), table.begin() + static_cast<std::ptrdiff_t>(sheet.rows.size()));
    EXPECT_FALSE(mapDesign(samples, "t.tsv", sheet, o, m, refusal));
    EXPECT_EQ(refusal, c.refusal);
  }
}

TEST(DesignMapping, SurvivalCensoredFirstThenEvents) {
  DesignOptions o;
  o.kind = DesignKind::survival;
  o.timeColumn = "months";
  o.eventColumn = "status";
  // In the first sheet t2 and t4 are censored and t1 and t3 have events, which gives the order 1,
  // 3, 0, 2; t5 has no time and t6 no event, so both are left out. In the second no sample is
  // censored: one group remains and `singleClassEvent` is 1, while both class names are still
  // given.
  struct Case {
    const char* what;
    std::string sheet;
    Expected expected;
    std::vector<double> times;
  } cases[] = {
      {"mixed event words", "sample\tmonths\tstatus\nt1\t5\tDead\nt2\t7.5\talive\nt3\t2\tyes\nt4\t1\tFALSE\nt5\tNA\t1\nt6\t3\t\n",
       {2, 0, 0, {2, 2}, {"censored", "event"}, {1, 3, 0, 2}, 2}, {7.5, 1, 5, 2}},
      {"every sample an event", "sample\tmonths\tstatus\nt1\t5\t1\nt2\t7\t1\nt3\t2\ttrue\nt4\t1\tyes\nt5\t4\t1\nt6\t3\t1\n",
       {1, 0, 1, {6}, {"censored", "event"}, {0, 1, 2, 3, 4, 5}, 0}, {5, 7, 2, 1, 4, 3}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    DesignMapping m;
    std::string refusal;
    ASSERT_TRUE(mapDesign(kTable, "t.tsv", sheetOf(c.sheet), o, m, refusal)) << refusal;
    expectMapping(m, c.expected);
    // The times follow `readSamples` and not the table: t2, t4, t1, t3 give 7.5, 1, 5, 2.
    EXPECT_EQ(m.survivalTimes, c.times);
  }
  // The second sheet has no event either, but its negative time is the fault told, so the values
  // are checked before the events are counted. The third shows that "censored", though it is a
  // class name of the mapping, is not accepted as an event word.
  struct Refusal {
    std::string sheet, refusal;
  } refusals[] = {
      {"sample\tmonths\tstatus\nt1\t5\t0\nt2\t7\t0\nt3\t2\t0\nt4\t1\t0\nt5\t4\t0\nt6\t3\t0\n",
       "s.tsv: no sample has an event (column status); a survival design needs at least one"},
      {"sample\tmonths\tstatus\nt1\t5\t0\nt2\t-7\t0\nt3\t2\t0\nt4\t1\t0\nt5\t4\t0\nt6\t3\t0\n",
       "s.tsv: line 3: the survival time '-7' of sample 't2' is not a number at or above 0"},
      {"sample\tmonths\tstatus\nt1\t5\t0\nt2\t7\tcensored\nt3\t2\t0\nt4\t1\t0\nt5\t4\t0\nt6\t3\t0\n",
       "s.tsv: line 3: the event 'censored' of sample 't2' is none of 1/0, yes/no, true/false, dead/alive"},
  };
  for (const Refusal& c : refusals) {
    DesignMapping m;
    std::string refusal;
    EXPECT_FALSE(mapDesign(kTable, "t.tsv", sheetOf(c.sheet), o, m, refusal));
    EXPECT_EQ(refusal, c.refusal);
  }
}

TEST(DesignMapping, SamplesMissingOnEitherSideAreNamed) {
  struct Case {
    std::string sheet;
    DesignOptions options;
    std::string refusal;
  } cases[] = {
      {"sample\tgroup\nt1\tA\nt2\tA\nt3\tB\nt4\tB\nt5\tA\nx9\tB\n", classOptions(DesignKind::twoClass),
       "1 sample of t.tsv is not in s.tsv: 't6'; 1 sample of s.tsv is not in t.tsv: 'x9' (samples are matched by their identifiers exactly; --sample-column chooses the sheet's column)"},
      {"sample\tgroup\nt1\tA\nt2\tA\nt3\tB\nt4\tB\nt5\tA\nt6\tB\nt1\tB\n", classOptions(DesignKind::twoClass),
       "s.tsv: line 8: sample 't1' is described again (first at line 2)"},
      {"sample\tgroup\nt1\tA\nt2\tA\nt3\tB\nt4\tB\nt5\tA\nt6\tB\n", classOptions(DesignKind::twoClass, {"A", "C"}),
       "--classes names 'C', which no sample of t.tsv has in column 'group' of s.tsv; the column holds 'A' (3), 'B' (3)"},
      {"sample\tgroup\nt1\tA\nt2\tA\nt3\tB\nt4\tB\nt5\tA\nt6\tB\n", classOptions(DesignKind::twoClass, {"A", "b"}),
       "--classes names 'b', which no sample of t.tsv has in column 'group' of s.tsv; the column holds 'A' (3), 'B' (3) (classes are matched exactly: 'B'?)"},
      {"sample\tgroup\nt1\tA\nt2\tA\nt3\tB\nt4\tB\nt5\tA\nt6\tB\n", classOptions(DesignKind::twoClass, {"A", "B", "C"}),
       "the two-class design compares two classes; --classes names 3"},
      {"sample\tkind\nt1\tA\nt2\tA\nt3\tB\nt4\tB\nt5\tA\nt6\tB\n", classOptions(DesignKind::twoClass),
       "s.tsv: --class-column 'group' names no column; the columns are sample, kind"},
  };
  for (const Case& c : cases) {
    DesignMapping m;
    std::string refusal;
    EXPECT_FALSE(mapDesign(kTable, "t.tsv", sheetOf(c.sheet), c.options, m, refusal));
    EXPECT_EQ(refusal, c.refusal);
  }
}

}  // namespace
