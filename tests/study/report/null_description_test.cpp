// The report says which null made the set p-values and, after a run of the
// permutation null, keeps the random-set p-values beside in results.tsv.
#include <gtest/gtest.h>

#include <sstream>

#include "study/report/null_description.h"
#include "study/report/report.h"
#include "study/report/report_study.h"
#include "study/report/report_tables.h"
#include "study/results/number_text.h"
#include "test_support.h"

// Checks the wording that tells readers which null produced the set p-values, then follows one
// permutation run from engine output to results table and page. The first test calls the sentence
// builder directly with hand-made records. The second gathers a real run's folder, compares the
// last four columns of each table row with the study's own arrays, writes the report, and finally
// overwrites the null record to see it refused.
TEST(NullDescription, SaysCompetitiveOrSelfContained) {
  const GeneSetNullRecord none;
  EXPECT_NE(geneSetNullSentence(GeneSetNullMode::direct, 0, none).find("competitive, from 100000 random gene sets"),
            std::string::npos);
  EXPECT_NE(geneSetNullSentence(GeneSetNullMode::approximate, 1, none).find("competitive, interpolated"),
            std::string::npos);
  EXPECT_NE(geneSetNullSentence(GeneSetNullMode::direct, 0, none).find("--null permutation"), std::string::npos);
  const std::string exact = geneSetNullSentence(GeneSetNullMode::exact, 0, none);
  EXPECT_NE(exact.find("competitive, exact"), std::string::npos);
  // The exact mode draws no random sets, so its sentence must not carry the count that the direct
  // mode states.
  EXPECT_EQ(exact.find("100000"), std::string::npos) << exact;
  GeneSetNullRecord record;
  record.sentence = "The gene set p-values are self-contained: they ask.";
  record.randomSetNull = "direct";
  EXPECT_NE(geneSetNullSentence(GeneSetNullMode::permutation, 0, record).find("self-contained"), std::string::npos);
  EXPECT_NE(geneSetNullSentence(GeneSetNullMode::permutation, 0, record).find("(direct mode)"), std::string::npos);
  // With "none" there are no random-set p-values to mention, so the record's sentence must come
  // back with nothing added.
  record.randomSetNull = "none";
  EXPECT_EQ(geneSetNullSentence(GeneSetNullMode::permutation, 0, record), record.sentence);
}

TEST(NullDescription, ReportOfAPermutationRunKeepsTheRandomSetPValuesBeside) {
  ScratchFolder folder;
  folder.copyFrom(testDataPath("cases/twoclass-direct/input"));
  const EngineRun run = runEngineBinary({folder.path(), "--null", "permutation", "--permutations", "50"});
  ASSERT_EQ(run.exitStatus, 0) << run.console;
  std::ostringstream messages;
  ReportStudy study;
  ASSERT_EQ(gatherReportStudy(folder.path(), 2, study, messages), 0) << messages.str();
  describeSetResults(study, 2);
  ASSERT_TRUE(study.permutationNull);
  const std::vector<std::string> lines = splitLines(resultsTableText(study.tables.sets, 2));
  // One header line plus one line per listed set; fatal, because the loop below reads lines[r +
  // 1].
  ASSERT_EQ(lines.size(), study.listOrder.size() + 1);
  EXPECT_NE(lines[0].find("\tpLS_random_sets\tqLS_random_sets\tpKS_random_sets\tqKS_random_sets"), std::string::npos);
  for (std::size_t r = 0; r < study.listOrder.size(); ++r) {
    const std::size_t row = study.listOrder[r];
    // Two index spaces meet here: the q-values go by table row, the recorded p-values by the set's
    // 1-based index, so index 7 reads element 6.
    const std::size_t set = static_cast<std::size_t>(study.table[row].index - 1);
    // The leading tab makes the match cover whole fields: an expected 0.5 cannot pass on a cell
    // ending in 10.5.
    std::string tail(1, '\t');
    tail += readableNumberText(study.geneSetNull.randomSetPLS[set]);
    tail += '\t';
    tail += readableNumberText(study.qLSRandomSets[row]);
    tail += '\t';
    tail += readableNumberText(study.geneSetNull.randomSetPKS[set]);
    tail += '\t';
    tail += readableNumberText(study.qKSRandomSets[row]);
    EXPECT_EQ(lines[r + 1].substr(lines[r + 1].size() - tail.size()), tail) << "row " << r + 1;
  }
  ASSERT_EQ(writeReport(folder.path(), ReportOptions{}, messages).kind, Outcome::finished) << messages.str();
  EXPECT_NE(readWholeFile(folder.file("report.html")).find("self-contained"), std::string::npos);

  // A record whose rows do not match the study is refused.
  writeWholeFile(folder.file("GeneSetNull.txt"),
                 "null\tpermutation\nrandom_set_null\tdirect\nIndex\tpLS_random_sets\tpKS_random_sets\n1\t0.5\t0.5\n");
  ReportStudy refused;
  // The messages stream is shared with the earlier calls, so the refusal is searched for within
  // the accumulated text.
  EXPECT_EQ(gatherReportStudy(folder.path(), 2, refused, messages), 2);
  EXPECT_NE(messages.str().find("GeneSetNull.txt has 1 gene set rows"), std::string::npos) << messages.str();
}
