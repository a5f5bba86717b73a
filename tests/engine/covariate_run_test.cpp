// A folder with Covariates.txt: the run reads it, tests every gene with the
// covariates (for pairs, on their within-pair differences), refuses a
// design the covariates break, and refuses the permutation null where no
// relabelling respects them.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "engine/checksum.h"
#include "engine/gene_stages.h"
#include "engine/input_readers.h"
#include "engine/run_record_file.h"
#include "engine/study_run.h"
#include "test_support.h"

namespace {

std::string termLine(const std::vector<double>& values) {
  std::ostringstream out;
  out.precision(17);
  for (std::size_t j = 0; j < values.size(); ++j) out << (j ? " " : "") << values[j];
  return out.str() + "\n";
}

// A covariate that varies without following the class.
std::vector<double> wobble(int n) {
  std::vector<double> v;
  for (int j = 0; j < n; ++j) v.push_back(static_cast<double>((j * 7) % 5) + 0.25 * j);
  return v;
}

// The engine's p-values (GeneResults.txt) of a folder holding `covariates`
// as Covariates.txt.
std::vector<double> pValuesWith(const std::string& study, const std::string& covariates) {
  ScratchFolder folder;
  folder.copyFrom(testDataPath(study));
  if (!covariates.empty()) writeWholeFile(folder.file("Covariates.txt"), covariates);
  const EngineRun run = runEngineBinary({folder.path(), "--threads", "3"});
  EXPECT_EQ(run.exitStatus, 0) << run.console;
  std::vector<double> p;
  std::istringstream rows(readWholeFile(folder.file("GeneResults.txt")));
  std::string heading, gene, statistic, value, analysed;
  std::getline(rows, heading);
  while (rows >> gene >> statistic >> value >> analysed) p.push_back(std::stod(value));
  return p;
}

// The same tests on the records in memory, with the terms given as the
// engine holds them.
std::vector<double> testedInMemory(const std::string& study, const std::vector<double>& terms, int termCount) {
  const std::string folder = testDataPath(study);
  StudyRecords r;
  std::ostringstream console;
  EXPECT_EQ(readSettings(folder + "/class_perm_params.txt", r.settings, console), Outcome::finished);
  EXPECT_EQ(readExpressionData(folder + "/LR_data.txt", r.settings, r.data, console), Outcome::finished);
  r.data.covariateCount = termCount;
  r.data.covariates = terms;
  GeneTestInput in = geneTestInputOf(r.data, r.settings.survivalAnalysis, VarianceModelFit{});
  std::vector<double> statistic(static_cast<std::size_t>(in.nspot)), p(statistic.size());
  testGenes(in, statistic.data(), p.data(), 1);
  return p;
}

// The variance model with covariates is fitted to each gene's residual
// variance with its degrees of freedom: (a, b) as R finds them on lm's
// residuals (tests/fixtures/covariate_rvm.txt, tools/make_covariate_golden.R).
TEST(CovariateRun, TheVarianceModelIsFittedToTheResidualVariances) {
  std::ifstream in(testDataPath("fixtures/covariate_rvm.txt"));
  std::string line, word;
  double a = 0, b = 0;
  ExpressionData data;
  std::vector<double> matrix;
  while (std::getline(in, line)) {
    std::istringstream fields(line);
    fields >> word;
    double v = 0;
    if (word == "rvm") fields >> a >> b;
    int size = 0;
    if (word == "sizes")
      while (fields >> size) data.classSizes.push_back(size);
    if (word == "term") {
      while (fields >> v) data.covariates.push_back(v);
      ++data.covariateCount;
    }
    if (word == "gene") {
      while (fields >> v) matrix.push_back(v);
      ++data.nspot;
    }
  }
  data.ngroup = 2;
  data.arrayCount = data.classSizes[0] + data.classSizes[1];
  for (int c = 0; c < 2; ++c) data.classLabels.insert(data.classLabels.end(), static_cast<std::size_t>(data.classSizes[static_cast<std::size_t>(c)]), c + 1);
  data.logRatios.reset(static_cast<double*>(std::malloc(matrix.size() * sizeof(double))));
  std::copy(matrix.begin(), matrix.end(), data.logRatios.get());
  RunSettings settings;
  settings.randomizedVarianceModel = 1;
  std::ostringstream console;
  VarianceModelFit fit;
  fitVarianceStage(settings, data, 3, console, fit);
  ASSERT_EQ(fit.fitFailed, 0) << console.str();
  EXPECT_NEAR(fit.a, a, 1e-4 * a);
  EXPECT_NEAR(fit.b, b, 1e-4 * b);
}

TEST(CovariateRun, TheFolderFileEntersEveryGenesTest) {
  // Two classes of 10 and 12 arrays; pairs of 8 (the file holds both members).
  const std::vector<double> age = wobble(22);
  const std::vector<double> withAge = pValuesWith("cases/twoclass-direct/input", "1\n" + termLine(age));
  EXPECT_NE(withAge, pValuesWith("cases/twoclass-direct/input", ""));
  EXPECT_EQ(withAge, testedInMemory("cases/twoclass-direct/input", age, 1));

  std::vector<double> members = wobble(16), differences;
  for (int j = 0; j < 8; ++j) differences.push_back(members[static_cast<std::size_t>(j)] - members[static_cast<std::size_t>(j + 8)]);
  EXPECT_EQ(pValuesWith("cases/paired-approx/input", "1\n" + termLine(members)),
            testedInMemory("cases/paired-approx/input", differences, 1));
}

TEST(CovariateRun, DesignsTheCovariatesBreakAreRefused) {
  std::vector<double> classOne(22, 0.0);
  for (int j = 0; j < 10; ++j) classOne[static_cast<std::size_t>(j)] = 1.0;
  std::vector<double> twice = wobble(22);
  for (double& v : twice) v *= 2.0;
  // Indicators of arrays 2 to 21: with the intercept and the class they
  // take all 22 arrays.
  std::string manyTerms = "20\n";
  for (int k = 1; k <= 20; ++k) {
    std::vector<double> term(22, 0.0);
    term[static_cast<std::size_t>(k)] = 1.0;
    manyTerms += termLine(term);
  }
  struct Case {
    const char* what;
    std::string file;
    const char* message;
  } cases[] = {
      {"constant", "1\n" + termLine(std::vector<double>(22, 3.0)), "covariate term 1 is constant"},
      {"a copy of another", "2\n" + termLine(wobble(22)) + termLine(twice), "covariate term 2 is constant or a combination"},
      {"the class itself", "1\n" + termLine(classOne), "the class is a combination of the covariates"},
      {"no residual df", manyTerms, "no residual degrees of freedom"},
      {"a value short", "1\n" + termLine(std::vector<double>(21, 1.0)), "Covariates.txt"},
      {"a line short", "2\n" + termLine(std::vector<double>(21, 1.0)) + termLine(wobble(22)),
       "line 2: covariate term 1 holds 21 values where 22 (one per array) are needed"},
      {"not a number", "1\nx" + termLine(wobble(21)), "Covariates.txt"},
      {"a negative count", "-1\n", "the number of covariate terms is -1"},
  };
  for (const Case& c : cases) {
    ScratchFolder folder;
    folder.copyFrom(testDataPath("cases/twoclass-direct/input"));
    writeWholeFile(folder.file("Covariates.txt"), c.file);
    const EngineRun run = runEngineBinary({folder.path()});
    EXPECT_EQ(run.exitStatus, 2) << c.what << "\n" << run.console;
    EXPECT_NE(run.console.find(c.message), std::string::npos) << c.what << "\n" << run.console;
  }
}

TEST(CovariateRun, SurvivalWithCovariatesRefusesThePermutationNullNamingTheOthers) {
  ScratchFolder folder;
  folder.copyFrom(testDataPath("cases/survival-direct/input"));
  writeWholeFile(folder.file("Covariates.txt"), "1\n" + termLine(wobble(40)));
  const EngineRun refused = runEngineBinary({folder.path(), "--null", "permutation", "--permutations", "20"});
  EXPECT_EQ(refused.exitStatus, 2) << refused.console;
  EXPECT_NE(refused.console.find("direct, approximate) and --null exact"), std::string::npos) << refused.console;
  const EngineRun exact = runEngineBinary({folder.path(), "--null", "exact"});
  EXPECT_EQ(exact.exitStatus, 0) << exact.console;
}

}  // namespace

namespace {

// Shards of the relabellings with covariates merge into the files of one
// run, the Freedman-Lane record included.
TEST(CovariateRun, PermutationShardsMergeIntoTheWholeRun) {
  const std::string covariates = "1\n" + termLine(wobble(22));
  ScratchFolder whole, shards;
  for (ScratchFolder* f : {&whole, &shards}) {
    f->copyFrom(testDataPath("cases/twoclass-direct/input"));
    writeWholeFile(f->file("Covariates.txt"), covariates);
  }
  ASSERT_EQ(runEngineBinary({whole.path(), "--null", "permutation", "--permutations", "40"}).exitStatus, 0);
  for (const char* range : {"1:15", "16:40"})
    ASSERT_EQ(runEngineBinary({shards.path(), "--null", "permutation", "--permutations", "40", "--relabellings", range})
                  .exitStatus,
              0);
  const EngineRun merged = runEngineBinary({"merge", shards.path()});
  ASSERT_EQ(merged.exitStatus, 0) << merged.console << merged.errors;
  for (const char* name : {"DEGs.txt", "GeneSetNull.txt"})
    EXPECT_EQ(readWholeFile(shards.file(name)), readWholeFile(whole.file(name))) << name;
  EXPECT_NE(readWholeFile(whole.file("GeneSetNull.txt")).find("after Freedman and Lane"), std::string::npos);
  // Both records hold the covariates among the inputs and the same results;
  // the merge names no threads of its own.
  RunRecord wholeRecord, mergedRecord;
  std::string error;
  ASSERT_TRUE(readRunRecord(whole.file("RunRecord.txt"), wholeRecord, error)) << error;
  ASSERT_TRUE(readRunRecord(shards.file("RunRecord.txt"), mergedRecord, error)) << error;
  EXPECT_EQ(mergedRecord.threads, 0);
  mergedRecord.threads = wholeRecord.threads;
  EXPECT_EQ(runRecordText(mergedRecord), runRecordText(wholeRecord));
  ASSERT_EQ(wholeRecord.inputs.size(), 4u);
  EXPECT_EQ(wholeRecord.inputs[3].name, "Covariates.txt");
  EXPECT_EQ(wholeRecord.inputs[3].bytes, covariates.size());
  std::vector<std::string> results;
  for (const RunFileChecksum& c : wholeRecord.results) {
    results.push_back(c.name);
    std::string sha;
    ASSERT_TRUE(sha256OfFile(whole.file(c.name), sha, error)) << error;
    EXPECT_EQ(c.sha256, sha) << c.name;
  }
  EXPECT_EQ(results, (std::vector<std::string>{"Regpar.txt", "Pvalues.txt", "GeneResults.txt", "GeneSetExact.txt",
                                               "GeneSetNull.txt", "DEGs.txt"}));
}

}  // namespace
