// A run of the permutation null: from the command line to DEGs.txt and
// GeneSetNull.txt, the same bytes on every thread count, the random-set
// p-values beside untouched, and the variance model refitted on the genes
// as read.
#include <gtest/gtest.h>

#include <cmath>
#include <sstream>
#include <string>
#include <vector>

#include "engine/gene_set_null_file.h"
#include "engine/gene_stages.h"
#include "engine/input_readers.h"
#include "engine/permutation_null.h"
#include "engine/study_run.h"
#include "test_support.h"

namespace {

// The folder's study with the variance model and 224 of 1500 genes flagged
// out of the analysis (approximate random-set mode, so the runs stay short).
const char* const kStudy = "cases/rvm-twoclass-approx/input";

StudyRecords recordsOf(const std::string& folder) {
  StudyRecords r;
  std::ostringstream console;
  EXPECT_EQ(readSettings(folder + "/class_perm_params.txt", r.settings, console), Outcome::finished);
  EXPECT_EQ(readExpressionData(folder + "/LR_data.txt", r.settings, r.data, console), Outcome::finished);
  EXPECT_EQ(readGeneSets(folder + "/GeneSet_data.txt", r.data.nspot, r.sets, console), Outcome::finished);
  return r;
}

StudyResults runInMemory(const std::string& folder, bool permutation, int B, int threads) {
  StudyRecords records = recordsOf(folder);
  StudyRequest request;
  request.records = &records;
  request.writeResultFiles = false;
  request.threads = threads;
  if (permutation) {
    request.nullModeFromSettings = false;
    request.nullMode = GeneSetNullMode::permutation;
    request.permutations = B;
  }
  StudyResults results;
  const StudyRunOutcome outcome = runStudy(request, results);
  EXPECT_EQ(outcome.kind, Outcome::finished) << outcome.message;
  return results;
}

TEST(PermutationRun, SameBytesOnEveryThreadCountWithTheRandomSetPValuesBeside) {
  std::vector<std::string> degs, nulls;
  for (const char* threads : {"1", "3", "8"}) {
    ScratchFolder folder;
    folder.copyFrom(testDataPath(kStudy));
    const EngineRun run =
        runEngineBinary({folder.path(), "--null", "permutation", "--permutations", "60", "--threads", threads});
    ASSERT_EQ(run.exitStatus, 0) << run.console;
    EXPECT_NE(run.console.find(" Permutation null with 60 permutations will be used"), std::string::npos);
    degs.push_back(readWholeFile(folder.file("DEGs.txt")));
    nulls.push_back(readWholeFile(folder.file("GeneSetNull.txt")));
  }
  EXPECT_EQ(degs[0], degs[1]);
  EXPECT_EQ(degs[0], degs[2]);
  EXPECT_EQ(nulls[0], nulls[1]);
  EXPECT_EQ(nulls[0], nulls[2]);

  GeneSetNullRecord record;
  std::string error;
  ASSERT_TRUE(parseGeneSetNullText("GeneSetNull.txt", nulls[0], record, error)) << error;
  EXPECT_EQ(record.randomSetNull, "approximate");
  EXPECT_EQ(record.outcome.relabelledStudies, 60);
  EXPECT_TRUE(record.outcome.varianceModelRefitted);
  EXPECT_NE(record.sentence.find("self-contained"), std::string::npos);

  // The random-set column is what a run of the settings' mode gives.
  ScratchFolder folder;
  folder.copyFrom(testDataPath(kStudy));
  const StudyResults plain = runInMemory(folder.path(), false, 0, 2);
  const StudyResults permuted = runInMemory(folder.path(), true, 60, 2);
  EXPECT_EQ(permuted.nullMode, GeneSetNullMode::permutation);
  EXPECT_EQ(permuted.permutation.randomSetPLS, plain.sets.pLS);
  EXPECT_EQ(permuted.permutation.randomSetPKS, plain.sets.pKS);
  EXPECT_EQ(permuted.sets.statLS, plain.sets.statLS);
  for (double p : permuted.sets.pLS) EXPECT_DOUBLE_EQ(std::round(p * 61), p * 61);
}

StudyResults runInMode(const std::string& folder, GeneSetNullMode mode, int B) {
  StudyRecords records = recordsOf(folder);
  StudyRequest request;
  request.records = &records;
  request.writeResultFiles = false;
  request.threads = 3;
  request.nullModeFromSettings = false;
  request.nullMode = mode;
  request.permutations = B;
  StudyResults results;
  const StudyRunOutcome outcome = runStudy(request, results);
  EXPECT_EQ(outcome.kind, Outcome::finished) << outcome.message;
  return results;
}

// Settings in direct mode: the competitive columns beside the permutation
// p-values are the exact tails, not 100000 random sets per set that the run
// would not report; the permutation p-values do not depend on which.
TEST(PermutationRun, DirectSettingsPutTheExactTailsBeside) {
  ScratchFolder folder;
  folder.copyFrom(testDataPath("cases/twoclass-direct/input"));
  const StudyResults exact = runInMode(folder.path(), GeneSetNullMode::exact, 0);
  const StudyResults permuted = runInMode(folder.path(), GeneSetNullMode::permutation, 30);
  EXPECT_EQ(permuted.permutation.randomSetNull, "exact");
  EXPECT_EQ(permuted.permutation.randomSetPLS, exact.sets.pLS);
  EXPECT_EQ(permuted.permutation.randomSetPKS, exact.sets.pKS);
  EXPECT_EQ(permuted.sets.statKS, exact.sets.statKS);
  // GeneSetNull.txt keeps them to the bit, however small.
  ASSERT_EQ(runEngineBinary({folder.path(), "--null", "permutation", "--permutations", "30"}).exitStatus, 0);
  GeneSetNullRecord written;
  std::string error;
  ASSERT_TRUE(parseGeneSetNullText("GeneSetNull.txt", readWholeFile(folder.file("GeneSetNull.txt")), written, error))
      << error;
  EXPECT_EQ(written.randomSetPLS, exact.sets.pLS);
  EXPECT_EQ(written.randomSetPKS, exact.sets.pKS);
  // The same relabellings as a run whose settings ask for approximate mode.
  StudyRecords records = recordsOf(folder.path());
  records.settings.linearApproximation = 1;
  StudyRequest request;
  request.records = &records;
  request.writeResultFiles = false;
  request.threads = 2;
  request.nullModeFromSettings = false;
  request.nullMode = GeneSetNullMode::permutation;
  request.permutations = 30;
  StudyResults approximate;
  ASSERT_EQ(runStudy(request, approximate).kind, Outcome::finished);
  EXPECT_EQ(approximate.permutation.randomSetNull, "approximate");
  EXPECT_EQ(approximate.sets.pLS, permuted.sets.pLS);
  EXPECT_EQ(approximate.sets.pKS, permuted.sets.pKS);
}

// The genes flagged out of the analysis made a hundred times as variable:
// a fit that takes them in fails its goodness-of-fit check, one without
// them passes.
void inflateFlaggedOutGenes(const std::string& path) {
  std::istringstream in(readWholeFile(path));
  std::string out, line;
  for (int number = 1; std::getline(in, line); ++number) {
    std::vector<std::string> fields;
    std::istringstream cells(line);
    for (std::string f; std::getline(cells, f, '\t');) fields.push_back(f);
    if (number > 2 && fields.size() > 2 && fields[fields.size() - 2] == "0")
      for (std::size_t k = 0; k + 2 < fields.size(); ++k) fields[k] = std::to_string(100 * std::stod(fields[k]));
    for (std::size_t k = 0; k < fields.size(); ++k) out += (k ? "\t" : "") + fields[k];
    out += "\n";
  }
  writeWholeFile(path, out);
}

// The relabelled studies fit the variance model to all 1500 genes as read,
// as the run fits it, and test the 1276 analysed ones.
TEST(PermutationRun, RefitsTheVarianceModelOnTheGenesAsRead) {
  ScratchFolder folder;
  folder.copyFrom(testDataPath(kStudy));
  inflateFlaggedOutGenes(folder.file("LR_data.txt"));
  const StudyResults run = runInMemory(folder.path(), true, 40, 4);
  EXPECT_EQ(run.fit.KScond, 0) << "the study's own fit sees the inflated genes";
  StudyRecords full = recordsOf(folder.path());
  const int A = full.data.arrayCount;
  ASSERT_LT(full.data.keptGenes.size(), static_cast<std::size_t>(full.data.nspot));
  std::vector<double> analysed;
  for (int gene : full.data.keptGenes)
    analysed.insert(analysed.end(), full.data.logRatios.get() + static_cast<std::size_t>(gene - 1) * A,
                    full.data.logRatios.get() + static_cast<std::size_t>(gene) * A);
  AnalysedGenes genes;
  genes.genesRead = full.data.nspot;
  genes.geneNumbers = full.data.keptGenes;
  AnalysedSets sets;
  remapSetMembers(full.sets, genes, sets);

  PermutationNullRequest q;
  q.genes.classSizes = full.data.classSizes.data();
  q.genes.ngroup = full.data.ngroup;
  q.genes.classLabels = full.data.classLabels.data();
  q.genes.nspot = static_cast<int>(full.data.keptGenes.size());
  q.genes.arrayCount = A;
  q.genes.logRatios = analysed.data();
  q.varianceModel = {1, full.data.logRatios.get(), full.data.nspot};
  q.setCount = static_cast<int>(sets.sizes.size());
  q.setSizes = sets.sizes.data();
  q.setOffsets = sets.offsets.data();
  q.members = sets.members.data();
  q.observedLS = run.sets.statLS.data();
  q.observedKS = run.sets.statKS.data();
  q.permutations = 40;
  q.seed = run.seed;
  q.threadCount = 2;
  std::vector<double> pLS(sets.sizes.size()), pKS(pLS.size());
  PermutationNullOutcome outcome;
  computePermutationNull(q, pLS.data(), pKS.data(), outcome);
  EXPECT_EQ(pLS, run.sets.pLS);
  EXPECT_EQ(pKS, run.sets.pKS);
  EXPECT_EQ(outcome.varianceModelUsed, run.permutation.outcome.varianceModelUsed);
  EXPECT_EQ(outcome.varianceModelUsed, 0);
  // Fitted to the analysed genes alone the model would pass.
  q.varianceModel.fitMatrix = nullptr;
  computePermutationNull(q, pLS.data(), pKS.data(), outcome);
  EXPECT_GT(outcome.varianceModelUsed, 0);
}

TEST(PermutationRun, CommandLineRefusesWhatItCannotRun) {
  const struct {
    std::vector<std::string> words;
    const char* says;
  } cases[] = {
      {{"--null", "exactly"}, "--null exactly: give direct, approximate, exact or permutation"},
      {{"--null"}, "--null : give direct"},
      {{"--null", "permutation", "--permutations", "0"}, "--permutations 0: give the number"},
      {{"--null", "permutation", "--permutations", "ten"}, "--permutations ten: give the number"},
      // Shards of the permutation null run (shard_merge_test.cpp); a range
      // past B cannot.
      {{"--null", "permutation", "--permutations", "20", "--relabellings", "1:21"}, "the run has 20 permutations"},
  };
  for (const auto& c : cases) {
    ScratchFolder folder;
    folder.copyFrom(testDataPath("cases/twoclass-direct/input"));
    std::vector<std::string> args = {folder.path()};
    args.insert(args.end(), c.words.begin(), c.words.end());
    const EngineRun run = runEngineBinary(args);
    EXPECT_EQ(run.exitStatus, 2) << c.says;
    EXPECT_NE(run.console.find(c.says), std::string::npos) << run.console;
  }
}

// A later run of the random-set null leaves no GeneSetNull.txt to be taken
// for its own.
TEST(PermutationRun, ARandomSetRunClearsAnEarlierNullRecord) {
  ScratchFolder folder;
  folder.copyFrom(testDataPath("cases/twoclass-direct/input"));
  ASSERT_EQ(runEngineBinary({folder.path(), "--null", "permutation", "--permutations", "20"}).exitStatus, 0);
  ASSERT_TRUE(fileExists(folder.file("GeneSetNull.txt")));
  ASSERT_EQ(runEngineBinary({folder.path(), "--null", "approximate"}).exitStatus, 0);
  EXPECT_FALSE(fileExists(folder.file("GeneSetNull.txt")));
}

}  // namespace
