// RunRecord.txt and GeneSetExact.txt give back what the run wrote, exactly,
// and refuse any other text with the file named.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "engine/exact_tails_file.h"
#include "engine/run_record_file.h"
#include "test_support.h"

namespace {

// Round-trips two text files through their writers and parsers, then feeds the parsers altered
// text that they must refuse with a telling message. The run record is handled as a string in
// memory, starting from the fixture built here, while the exact tails go through a file in a
// scratch folder.
RunRecord aRecord() {
  RunRecord r;
  r.seed = {42, SeedSource::given};
  r.nullMode = GeneSetNullMode::permutation;
  r.permutationsAsked = 1000;
  r.permutationsUsed = 69;
  r.permutationsAll = true;
  r.threads = 7;
  r.design = "paired";
  r.version = "9.9.9";
  r.inputs = {{"class_perm_params.txt", 13, std::string(64, 'a')}, {"LR_data.txt", 123456789012, "b"}};
  r.results = {{"Pvalues.txt", 0, "c"}, {"DEGs.txt", 99, "d"}};
  return r;
}

TEST(RunRecordFile, GivesBackWhatWasWrittenAndRefusesOtherText) {
  const RunRecord r = aRecord();
  const std::string text = runRecordText(r);
  RunRecord back;
  std::string error;
  ASSERT_TRUE(parseRunRecord("R", text, back, error)) << error;
  // Equal texts alone would miss a field the writer leaves out, so some fields are also checked
  // directly below.
  EXPECT_EQ(runRecordText(back), text);
  EXPECT_EQ(back.nullMode, GeneSetNullMode::permutation);
  EXPECT_TRUE(back.permutationsAll);
  ASSERT_EQ(back.inputs.size(), 2u);
  // This size does not fit in 32 bits, so a narrower count on the way would show here.
  EXPECT_EQ(back.inputs[1].bytes, 123456789012u);
  ASSERT_EQ(back.results.size(), 2u);
  EXPECT_EQ(back.results[1].name, "DEGs.txt");
  // An older run's record, without result lines, is still a record.
  RunRecord older = r;
  older.results.clear();
  ASSERT_TRUE(parseRunRecord("R", runRecordText(older), back, error)) << error;
  // back still held two results from the first parse, so this also shows that parsing replaces old
  // entries.
  EXPECT_TRUE(back.results.empty());

  // Swaps the first match only. If the pattern is absent, find gives npos and replace throws, so a
  // stale pattern cannot pass as unaltered text.
  auto with = [&](const std::string& from, const std::string& to) {
    std::string t = text;
    t.replace(t.find(from), from.size(), to);
    return t;
  };
  for (const std::string& bad : {with("null\tpermutation", "null\texact-ish"), with("source\tgiven", "source\tgivn"),
                                 with("seed\t42", "seed\t4x"), with("permutations_all\t1", "permutations_all\t2"),
                                 with("threads\t7\n", ""), with("input\tLR_data.txt\t123456789012\tb", "input\tLR_data.txt"),
                                 with("result\tDEGs.txt\t99\td", "result\tDEGs.txt\t-1\td"),
                                 with("result\tPvalues.txt\t0\tc", "result\t\t0\tc"),
                                 text + "input\tGeneSet_data.txt\t1\te\n",
                                 text + "extra\n", std::string()}) {
    EXPECT_FALSE(parseRunRecord("R", bad, back, error)) << bad;
    // rfind from position 0 can match only at the start, so the message must begin with the name
    // passed in.
    EXPECT_EQ(error.rfind("R: not the record of a run", 0), 0u) << error;
  }
}

TEST(ExactTailsFile, KeepsEveryValueExactlyAndRefusesAnotherStudysFile) {
  ScratchFolder folder;
  ExactTails tails;
  // The last value is the double just below 1e-5; printed with too few digits it would come back
  // as 1e-5.
  tails.pLS = {1.0, 1e-300, std::nextafter(1e-5, 0.0)};
  tails.pKS = {std::numeric_limits<double>::denorm_min(), 0.5, 1.0 / 3.0};
  std::string error;
  ASSERT_TRUE(writeExactTails(folder.path(), tails, error)) << error;
  ExactTails back;
  ASSERT_TRUE(readExactTails(folder.file("GeneSetExact.txt"), 3, back, error)) << error;
  EXPECT_EQ(back.pLS, tails.pLS);
  EXPECT_EQ(back.pKS, tails.pKS);
  EXPECT_FALSE(readExactTails(folder.file("GeneSetExact.txt"), 4, back, error));
  EXPECT_NE(error.find("line 5: expected the exact tails of set 4 of 4"), std::string::npos) << error;
  EXPECT_FALSE(readExactTails(folder.file("GeneSetExact.txt"), 2, back, error));
  EXPECT_NE(error.find("more rows follow"), std::string::npos) << error;
  // One row for one set, but numbered 2: the count fits and the set number does not.
  writeWholeFile(folder.file("GeneSetExact.txt"), "set\tpLS\tpKS\n2\t0.5\t0.5\n");
  EXPECT_FALSE(readExactTails(folder.file("GeneSetExact.txt"), 1, back, error));
}

}  // namespace
