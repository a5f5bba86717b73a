/*
 * Sends a permutation record through geneSetNullText and parseGeneSetNullText in memory, so no
 * file is needed on disk. The tests compare the fields that come back, pin the messages for text
 * that cannot be read, and check how a count beyond the cap is worded.
 */
#include "engine/gene_set_null_file.h"

#include <gtest/gtest.h>

TEST(GeneSetNullFile, ReadsBackWhatItWrites) {
  GeneSetNullRecord r;
  r.outcome.design = PermutationDesign::paired;
  r.outcome.distinctRelabellings = 1024;
  r.outcome.relabelledStudies = 1000;
  r.outcome.mirrorImages = 2;
  r.outcome.varianceModelRefitted = true;
  r.outcome.varianceModelUsed = 998;
  r.randomSetNull = "direct";
  // The tab would split the field in tab-separated text, so the sentence comes back with a space
  // in its place.
  r.sentence = "The gene set p-values are self-contained:\tone line";
  // These are compared below with exact equality, so the text must carry enough digits to restore
  // each double, 0.00001 and 0.12345678 included.
  r.randomSetPLS = {0.00001, 0.5, 1.0};
  r.randomSetPKS = {0.25, 0.0, 0.12345678};
  GeneSetNullRecord back;
  std::string error;
  ASSERT_TRUE(parseGeneSetNullText("GeneSetNull.txt", geneSetNullText(r), back, error)) << error;
  EXPECT_EQ(back.outcome.design, PermutationDesign::paired);
  EXPECT_EQ(back.outcome.distinctRelabellings, 1024u);
  EXPECT_EQ(back.outcome.relabelledStudies, 1000);
  EXPECT_FALSE(back.outcome.enumerated);
  EXPECT_EQ(back.outcome.mirrorImages, 2);
  EXPECT_TRUE(back.outcome.varianceModelRefitted);
  EXPECT_EQ(back.outcome.varianceModelUsed, 998);
  EXPECT_EQ(back.randomSetNull, "direct");
  EXPECT_EQ(back.sentence, "The gene set p-values are self-contained: one line");
  EXPECT_EQ(back.randomSetPLS, r.randomSetPLS);
  EXPECT_EQ(back.randomSetPKS, r.randomSetPKS);
}

TEST(GeneSetNullFile, NamesTheLineItCannotRead) {
  struct Case {
    const char* text;
    const char* expected;
  };
  for (const Case& c : {Case{"null\texact\n", "line 1: unknown null"},
                        Case{"null\tpermutation\n", "table of random-set p-values is missing"},
                        Case{"null\tpermutation\nIndex\tpLS_random_sets\tpKS_random_sets\n2\t0.1\t0.2\n",
                             "line 3: expected the set number 1"},
                        Case{"null\tpermutation\nIndex\tpLS_random_sets\tpKS_random_sets\n1\t0.1\n",
                             "line 3"},
                        Case{"colour\tblue\n", "line 1: not a line of this file"}}) {
    GeneSetNullRecord r;
    std::string error;
    EXPECT_FALSE(parseGeneSetNullText("f", c.text, r, error));
    EXPECT_NE(error.find(c.expected), std::string::npos) << error;
  }
}

// A design with more relabellings than the counts hold says so in words,
// in the file and back.
TEST(GeneSetNullFile, ACountBeyondTheCapIsSaidInWords) {
  GeneSetNullRecord r;
  r.outcome.design = PermutationDesign::twoClass;
  // The cap stands for any larger count. It lies above 10^18, because exactly 10^18 is still
  // written in digits below.
  r.outcome.distinctRelabellings = relabellingCountCap();
  r.outcome.relabelledStudies = 1000;
  const std::string text = geneSetNullText(r);
  EXPECT_NE(text.find("distinct_relabellings\tmore than 10^18\n"), std::string::npos) << text;
  GeneSetNullRecord back;
  std::string error;
  ASSERT_TRUE(parseGeneSetNullText("GeneSetNull.txt", text, back, error)) << error;
  EXPECT_EQ(back.outcome.distinctRelabellings, relabellingCountCap());
  EXPECT_EQ(relabellingCountText(1000000000000000000ULL), "1000000000000000000");
  EXPECT_EQ(relabellingCountText(relabellingCountCap()), "more than 10^18");
  EXPECT_NE(permutationNullSentence(back.outcome).find("1000 random relabellings"), std::string::npos);
}
