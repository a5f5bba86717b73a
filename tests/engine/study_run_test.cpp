// The run as a call: a study in memory gives what its folder gives, the
// progress sink hears the stages, and GeneResults.txt holds the per-gene
// results of a run and of a merge of shards alike.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstdio>
#include <functional>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include "engine/checksum.h"
#include "engine/folder_contract.h"
#include "engine/gene_results_file.h"
#include "engine/input_readers.h"
#include "engine/study_run.h"
#include "test_support.h"

namespace {

// The three files of a folder read into records, as the run would read them.
StudyRecords recordsOf(const std::string& folder) {
  // The order matters: readExpressionData is handed the settings just read, and readGeneSets needs
  // r.data.nspot, which the expression reader has filled in. A gtest ASSERT cannot stand in a
  // function that returns a value, so a failed read is only recorded as a failure and the caller
  // still gets the partly filled records.
  StudyRecords r;
  std::ostringstream console;
  EXPECT_EQ(readSettings(folder + "/class_perm_params.txt", r.settings, console), Outcome::finished);
  EXPECT_EQ(readExpressionData(folder + "/LR_data.txt", r.settings, r.data, console), Outcome::finished);
  EXPECT_EQ(readGeneSets(folder + "/GeneSet_data.txt", r.data.nspot, r.sets, console), Outcome::finished);
  return r;
}

// Collects what a run tells its sink. Stages and lines are kept in the order heard, while lastDone
// and lastTotal keep only the latest progress report, whichever stage sent it.
struct Heard {
  std::vector<RunStage> stages;
  std::vector<std::string> console, warnings;
  std::int64_t lastDone = 0, lastTotal = 0;
};

// The callbacks hold a reference to heard, so it must outlive every run that uses the sink. Copies
// of the sink, as in a copied request, go on filling the same Heard.
RunProgressSink sinkInto(Heard& heard) {
  RunProgressSink sink;
  sink.stageStarted = [&heard](RunStage s) { heard.stages.push_back(s); };
  sink.stageProgress = [&heard](RunStage, std::int64_t done, std::int64_t total) {
    heard.lastDone = done;
    heard.lastTotal = total;
  };
  sink.consoleLine = [&heard](const std::string& line) { heard.console.push_back(line); };
  sink.warningLine = [&heard](const std::string& line) { heard.warnings.push_back(line); };
  return sink;
}

// The comparison is exact, with no tolerance for rounding: the callers compare runs that must do
// the same arithmetic and take the same random draws, even with different thread counts. A NaN
// statistic or p-value would fail here even if both sides had it, as NaN is not equal to itself.
void expectSameResults(const StudyResults& x, const StudyResults& y) {
  EXPECT_EQ(x.seed, y.seed);
  EXPECT_EQ(x.genesRead, y.genesRead);
  EXPECT_EQ(x.analysedGenes, y.analysedGenes);
  EXPECT_EQ(x.genes.statistic, y.genes.statistic);
  EXPECT_EQ(x.genes.pValue, y.genes.pValue);
  EXPECT_EQ(x.fit.KScond, y.fit.KScond);
  EXPECT_EQ(x.fit.a, y.fit.a);
  EXPECT_EQ(x.setSizes, y.setSizes);
  EXPECT_EQ(x.sets.pLS, y.sets.pLS);
  EXPECT_EQ(x.sets.pKS, y.sets.pKS);
  EXPECT_EQ(x.sets.statLS, y.sets.statLS);
}

// The parameter is the name of a study folder below cases/ in the test data; the test reads that
// folder's input.
class StudyInMemory : public ::testing::TestWithParam<const char*> {};

// The records of a study, run without a folder, give the results and the
// console of the folder's run; the folder's run writes its files and
// GeneResults.txt from those same results.
TEST_P(StudyInMemory, GivesWhatItsFolderGives) {
  ScratchFolder folder;
  folder.copyFrom(testDataPath(std::string("cases/") + GetParam() + "/input"));
  Heard fromFolder, fromMemory;
  StudyRequest request;
  request.folder = folder.path();
  // The thread counts differ on purpose of the comparison: 3 here, 1 for the binary and 2 for the
  // run from memory. The equalities below therefore also require that neither results nor console
  // lines depend on the number of threads.
  request.threads = 3;
  request.progress = sinkInto(fromFolder);
  StudyResults folderResults;
  const StudyRunOutcome ran = runStudy(request, folderResults);
  ASSERT_EQ(ran.kind, Outcome::finished) << ran.message;
  EXPECT_EQ(readWholeFile(folder.file("Success.txt")), "           1\n");
  // The console lines the sink heard are those of `gsengine FOLDER`.
  ScratchFolder again;
  // The binary gets a fresh copy of the inputs, so it does not start among the files that runStudy
  // has just written into the first folder.
  again.copyFrom(testDataPath(std::string("cases/") + GetParam() + "/input"));
  const EngineRun binary = runEngineBinary({again.path(), "--threads", "1"});
  std::string heard;
  // The sink gets its lines without a line end, so one is added to each before they are compared
  // with the binary's console as a whole.
  for (const std::string& line : fromFolder.console) heard += line + "\n";
  EXPECT_EQ(heard, binary.console);
  EXPECT_EQ(fromFolder.stages.front(), RunStage::read);
  EXPECT_EQ(fromFolder.stages.back(), RunStage::write);
  EXPECT_EQ(fromFolder.lastDone, fromFolder.lastTotal);

  AnalysedGenes back;
  std::string problem;
  // The reader is told how many genes were read, not how many were analysed, because the file has
  // a row for each gene read. What comes back must equal the results in memory bit for bit, so the
  // text form may not round.
  ASSERT_EQ(readGeneResults(folder.file("GeneResults.txt"), folderResults.genesRead, back, problem),
            Outcome::finished)
      << problem;
  EXPECT_EQ(back.geneNumbers, folderResults.analysedGenes);
  EXPECT_EQ(back.results.statistic, folderResults.genes.statistic);
  EXPECT_EQ(back.results.pValue, folderResults.genes.pValue);

  // The request keeps only a pointer to these records, so they have to live until runStudy
  // returns.
  StudyRecords records = recordsOf(folder.path());
  StudyRequest inMemory;
  inMemory.records = &records;
  inMemory.writeResultFiles = false;
  inMemory.threads = 2;
  inMemory.progress = sinkInto(fromMemory);
  StudyResults memoryResults;
  const StudyRunOutcome memory = runStudy(inMemory, memoryResults);
  ASSERT_EQ(memory.kind, Outcome::finished) << memory.message;
  expectSameResults(memoryResults, folderResults);
  // The folder's run was seen to end with RunStage::write, so equality here means that the run
  // from memory announces that stage too, although writeResultFiles is false.
  EXPECT_EQ(fromMemory.stages, fromFolder.stages);
}

INSTANTIATE_TEST_SUITE_P(Studies, StudyInMemory,
                         ::testing::Values("twoclass-direct", "paired-approx", "rvm-paired-direct"),
                         [](const auto& info) {
                           // gtest allows only letters, digits and underscores in the name of a
                           // parameterised test, so "twoclass-direct" becomes "twoclass_direct".
                           // The names must also stay distinct after this change.
                           std::string n = info.param;
                           for (char& c : n)
                             if (c == '-') c = '_';
                           return n;
                         });

// What a request may ask for and what the run then says.
TEST(StudyRequests, RefusedOrStoppedWithTheirOutcome) {
  ScratchFolder folder;
  folder.copyFrom(testDataPath("cases/twoclass-direct/input"));
  // Already true before any run starts, so the one case that points its request at this flag is to
  // stop without finishing. The other cases leave q.cancel alone and never see it.
  std::atomic<bool> cancel{true};
  const struct {
    const char* name;
    // Applied to a request that has only its folder set, so each case departs from a plain run
    // just by what its function changes. The text in says need only occur somewhere in the
    // message.
    std::function<void(StudyRequest&)> change;
    Outcome kind;
    const char* says;
  } cases[] = {
      {"no permutations",
       [](StudyRequest& q) {
         // Turned off together with setting nullMode, so that the mode in the request counts and
         // not the one in the folder's settings.
         q.nullModeFromSettings = false;
         q.nullMode = GeneSetNullMode::permutation;
         q.permutations = 0;
       },
       Outcome::refusedInput, "--permutations 0: give the number of random relabellings"},
      {"relabelled studies of a random-set null",
       [](StudyRequest& q) { q.firstRelabelling = q.lastRelabelling = 1; }, Outcome::refusedInput,
       "--relabellings FROM:TO is a shard of the permutation null"},
      {"a shard cut two ways",
       [](StudyRequest& q) {
         // The permutation null is asked for so that the relabelling range is acceptable by
         // itself, unlike in the case above. What remains to refuse is that a range of sets is
         // given as well.
         q.nullModeFromSettings = false;
         q.nullMode = GeneSetNullMode::permutation;
         q.firstSet = q.lastSet = 1;
         q.firstRelabelling = q.lastRelabelling = 1;
       },
       Outcome::refusedInput, "--sets and --relabellings cut one run two ways"},
      {"seed out of range", [](StudyRequest& q) { q.seedFromSettings = false; q.seed = 0; }, Outcome::refusedInput,
       "the seed 0 is not one of 1 to 2147483646"},
      {"no threads", [](StudyRequest& q) { q.threads = 0; }, Outcome::refusedInput, "the thread count 0"},
      {"cancelled", [&cancel](StudyRequest& q) { q.cancel = &cancel; }, Outcome::cancelled,
       "cancelled: the run did not finish"},
      {"no folder", [](StudyRequest& q) { q.folder += "/missing"; }, Outcome::refusedInput, "folder does not exist"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    StudyRequest request;
    request.folder = folder.path();
    // Runs after the folder is set, because the case without a folder appends to that path.
    c.change(request);
    StudyResults results;
    const StudyRunOutcome outcome = runStudy(request, results);
    EXPECT_EQ(outcome.kind, c.kind);
    EXPECT_NE(outcome.message.find(c.says), std::string::npos) << outcome.message;
    if (c.kind == Outcome::cancelled) {
      EXPECT_EQ(readWholeFile(folder.file("Success.txt")), "           0\n");
    }
  }
}

// A cancel flag raised while the gene sets are scored (or the tables
// calibrated) ends the run within that stage, not after it.
TEST(StudyRequests, CancelledWithinTheGeneSetStages) {
  // The approximate study has tables to calibrate and is cancelled when that stage starts; a study
  // that goes straight to scoring is cancelled there. Between them the two studies cover both
  // stages.
  for (const char* study : {"twoclass-direct", "twoclass-approx"}) {
    SCOPED_TRACE(study);
    ScratchFolder folder;
    folder.copyFrom(testDataPath(std::string("cases/") + study + "/input"));
    std::atomic<bool> cancel{false};
    Heard heard;
    StudyRequest request;
    request.folder = folder.path();
    request.cancel = &cancel;
    request.progress = sinkInto(heard);
    // Replaces the callback that sinkInto has just set, so it must come after that call.
    // heard.stages stays empty in this test, but the progress callback still fills lastDone.
    request.progress.stageStarted = [&cancel](RunStage stage) {
      if (stage == RunStage::calibrate || stage == RunStage::score) cancel = true;
    };
    StudyResults results;
    const StudyRunOutcome outcome = runStudy(request, results);
    EXPECT_EQ(outcome.kind, Outcome::cancelled) << outcome.message;
    // The shards of twoclass-direct in MergeWritesThatOfOneRun go up to set 30, so a report of 30
    // done would mean that the stage had gone on to its end after the flag was raised.
    EXPECT_LT(heard.lastDone, 30);
    EXPECT_EQ(readWholeFile(folder.file("Success.txt")), "           0\n");
    EXPECT_FALSE(fileExists(folder.file("DEGs.txt")));
  }
}

// An explicit seed and null mode override the settings: the approximate
// mode asked for in a direct-mode folder calibrates, and another seed gives
// other set p-values but the same per-gene results.
TEST(StudyRequests, SeedAndNullModeAsAsked) {
  ScratchFolder folder;
  folder.copyFrom(testDataPath("cases/twoclass-direct/input"));
  StudyRecords records = recordsOf(folder.path());
  // Each run gets records of its own, so nothing the first run may do to its records can reach the
  // second.
  StudyRecords copy = recordsOf(folder.path());
  StudyRequest request;
  request.records = &records;
  request.writeResultFiles = false;
  request.nullModeFromSettings = false;
  request.nullMode = GeneSetNullMode::approximate;
  request.seedFromSettings = false;
  request.seed = 42;
  Heard heard;
  request.progress = sinkInto(heard);
  StudyResults approximate, direct;
  ASSERT_EQ(runStudy(request, approximate).kind, Outcome::finished);
  EXPECT_EQ(approximate.seed, 42);
  EXPECT_EQ(approximate.nullMode, GeneSetNullMode::approximate);
  EXPECT_NE(std::find(heard.stages.begin(), heard.stages.end(), RunStage::calibrate), heard.stages.end());
  EXPECT_EQ(heard.console.front(), " Internal random seed = 42 will be used");
  request.records = &copy;
  // Only the records and the null mode change for the second run; the seed stays 42. The set
  // p-values that differ below therefore come from the mode, while the per-gene p-values must not
  // move with it.
  request.nullMode = GeneSetNullMode::direct;
  ASSERT_EQ(runStudy(request, direct).kind, Outcome::finished);
  EXPECT_EQ(direct.genes.pValue, approximate.genes.pValue);
  EXPECT_NE(direct.sets.pLS, approximate.sets.pLS);
}

// A caller holding the folder it wrote hands over the checksums it took:
// the run records those and hashes only the inputs not handed over; a
// caller that does not hold the folder, or a run read from the files, has
// every input hashed from the disk.
TEST(StudyRequests, WrittenInputChecksumsOnlyFromAHolder) {
  ScratchFolder folder;
  folder.copyFrom(testDataPath("cases/twoclass-direct/input"));
  // A SHA-256 is written as 64 hex digits, so this has the right form but is not the digest of the
  // real file. Finding it in the run's record shows that the value handed over was used and the
  // file was not hashed in its place.
  const RunFileChecksum handed{kExpressionFileName, 7, std::string(64, 'a')};
  const struct {
    const char* name;
    bool inMemory;
    bool holds;
    // True only when the records come from memory and the caller also holds the folder; either one
    // alone is not enough.
    bool taken;
  } cases[] = {{"in memory, held", true, true, true},
               {"in memory, not held", true, false, false},
               {"from the files, held", false, true, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    StudyRecords records = recordsOf(folder.path());
    StudyRequest request;
    // The folder is given even when the records come from memory, since the inputs whose checksums
    // are not handed over are hashed there.
    request.folder = folder.path();
    if (c.inMemory) request.records = &records;
    request.callerHoldsFolder = c.holds;
    request.writtenInputs = {handed};
    StudyResults results;
    ASSERT_EQ(runStudy(request, results).kind, Outcome::finished);
    ASSERT_EQ(results.record.inputs.size(), 3u);
    for (const RunFileChecksum& input : results.record.inputs) {
      SCOPED_TRACE(input.name);
      std::string onDisk, error;
      ASSERT_TRUE(sha256OfFile(folder.file(input.name), onDisk, error)) << error;
      // Even when the hand-over is accepted it covers one input of the three. The other two must
      // still match their files on the disk.
      const bool fromHandOver = c.taken && input.name == handed.name;
      EXPECT_EQ(input.sha256, fromHandOver ? handed.sha256 : onDisk);
    }
  }
}

// Records that no reader would have made are refused, not run.
TEST(StudyRequests, RecordsThatAreNotAStudyAreRefused) {
  ScratchFolder folder;
  folder.copyFrom(testDataPath("cases/twoclass-direct/input"));
  const struct {
    const char* name;
    // Each change breaks one rule that the readers' records keep: members are gene numbers no
    // greater than nspot, the last offset is the end of the member list, labels name a class, and
    // the matrix is there. An empty set list is no malformed study and has its own outcome,
    // noGeneSets.
    std::function<void(StudyRecords&)> change;
    Outcome kind;
  } cases[] = {
      {"a member beyond the genes", [](StudyRecords& r) { r.sets.setMembers[0] = r.data.nspot + 1; },
       Outcome::refusedInput},
      {"offsets that do not end at the members", [](StudyRecords& r) { r.sets.setOffsets.back() += 1; },
       Outcome::refusedInput},
      {"a label that is no class", [](StudyRecords& r) { r.data.classLabels[0] = 7; }, Outcome::refusedInput},
      {"no matrix", [](StudyRecords& r) { r.data.logRatios.reset(); }, Outcome::refusedInput},
      {"no gene sets", [](StudyRecords& r) { r.sets = GeneSetList{}; }, Outcome::noGeneSets},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Read afresh for each case, so that one case's damage does not carry over into the next.
    StudyRecords records = recordsOf(folder.path());
    c.change(records);
    StudyRequest request;
    request.records = &records;
    request.writeResultFiles = false;
    StudyResults results;
    EXPECT_EQ(runStudy(request, results).kind, c.kind);
  }
}

// Gene results given in place of the tests (a gene table made by another
// tool): a study whose tests gave these very p-values gets the same set
// results, draw for draw; what the given results cannot be is refused.
TEST(StudyRequests, GivenGeneResultsTakeThePlaceOfTheTests) {
  ScratchFolder folder;
  folder.copyFrom(testDataPath("cases/twoclass-direct/input"));
  StudyRecords tested = recordsOf(folder.path());
  // Sets and settings are copied before the run, so the later studies start from what was read,
  // whatever the run does to tested.
  const GeneSetList sets = tested.sets;
  const RunSettings settings = tested.settings;
  StudyRequest request;
  request.records = &tested;
  request.writeResultFiles = false;
  request.threads = 2;
  StudyResults fromTests;
  ASSERT_EQ(runStudy(request, fromTests).kind, Outcome::finished);

  // Builds a study with no matrix and no class labels: just the settings, the gene sets and the
  // number of genes. It captures by reference and takes nspot from fromTests, so it may be called
  // only after the first run has filled that in.
  auto givenStudy = [&] {
    StudyRecords r;
    r.settings = settings;
    r.data.nspot = fromTests.genesRead;
    r.sets = sets;
    return r;
  };
  StudyRecords given = givenStudy();
  // The request is used again with its thread count and writeResultFiles as they were, so the two
  // runs differ only in where the gene results come from.
  request.records = &given;
  request.givenGenes = &fromTests.genes;
  StudyResults fromTable;
  ASSERT_EQ(runStudy(request, fromTable).kind, Outcome::finished);
  expectSameResults(fromTests, fromTable);

  GeneTestResults bad = fromTests.genes;
  // Messages count genes from 1 and the vectors from 0, so index 3 is reported as gene 4, and the
  // infinite statistic at index 0 as gene 1.
  bad.pValue[3] = 1.5;
  GeneTestResults shortened = fromTests.genes;
  // Leaves one statistic fewer than there are p-values, so the two lists can no longer be matched
  // gene by gene.
  shortened.statistic.pop_back();
  GeneTestResults notFinite = fromTests.genes;
  notFinite.statistic[0] = std::numeric_limits<double>::infinity();
  const struct {
    const char* name;
    const GeneTestResults* genes;
    std::function<void(StudyRequest&, StudyRecords&)> change;
    const char* says;
  } cases[] = {
      {"the permutation null", &fromTests.genes,
       [](StudyRequest& q, StudyRecords&) {
         q.nullModeFromSettings = false;
         q.nullMode = GeneSetNullMode::permutation;
       },
       "no samples to relabel: use the exact, direct or approximate null"},
      {"a p-value above 1", &bad, [](StudyRequest&, StudyRecords&) {}, "gene 4 has a p-value outside 0 to 1"},
      {"a statistic missing", &shortened, [](StudyRequest&, StudyRecords&) {},
       "need one statistic and one p-value for each of the"},
      {"an infinite statistic", &notFinite, [](StudyRequest&, StudyRecords&) {},
       "gene 1 has a statistic that is not a finite number"},
      {"the variance model", &fromTests.genes,
       [](StudyRequest&, StudyRecords& r) { r.settings.randomizedVarianceModel = 1; },
       "take neither the variance model nor the survival tests"},
      {"no records", &fromTests.genes, [](StudyRequest& q, StudyRecords&) { q.records = nullptr; },
       "need the study's records"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    StudyRecords records = givenStudy();
    // The copied request still points at the records and genes of the good run. Both pointers are
    // replaced first and the case's change comes last, so that it can override them, as the case
    // without records does by setting the pointer to null.
    StudyRequest q = request;
    q.records = &records;
    q.givenGenes = c.genes;
    c.change(q, records);
    StudyResults results;
    const StudyRunOutcome outcome = runStudy(q, results);
    EXPECT_EQ(outcome.kind, Outcome::refusedInput);
    EXPECT_NE(outcome.message.find(c.says), std::string::npos) << outcome.message;
  }
}

// Replaces the first occurrence only. If from is absent the text comes back unchanged, and a case
// built on it would then be read without a refusal and fail its test, so a stale pattern does not
// pass unnoticed.
std::string replaced(std::string text, const std::string& from, const std::string& to) {
  const std::size_t at = text.find(from);
  if (at != std::string::npos) text.replace(at, from.size(), to);
  return text;
}

// GeneResults.txt gives back every value exactly and refuses what is not it.
TEST(GeneResultsFile, KeepsEveryValueAndRefusesOtherText) {
  AnalysedGenes genes;
  genes.genesRead = 5;
  // Gene 2 is left out although five genes were read, so the file must give it a row of its own
  // with NA for both values and 0 in the last column.
  genes.geneNumbers = {1, 3, 4, 5};
  // Values that are easily lost in text: a third has no finite decimal form, denorm_min is the
  // smallest positive double, and the nextafter p-value is the largest double below 1, which would
  // turn into 1 if printed with too few digits.
  genes.results.statistic = {-2.5, 1.0 / 3.0, std::numeric_limits<double>::denorm_min(), 0.0};
  genes.results.pValue = {0.0, 1.0, std::nextafter(1.0, 0.0), 1e-300};
  const std::string text = geneResultsText(genes);
  // The inner find locates the end of the heading and the outer one the end of the next row. The
  // heading has 25 characters, so its line end is at 25 and the second at 36; substr then takes 37
  // characters, which is both lines with their line ends.
  EXPECT_EQ(text.substr(0, text.find('\n', text.find('\n') + 1) + 1), "gene\tstatistic\tp\tanalysed\n1\t-2.5\t0\t1\n");
  EXPECT_NE(text.find("\n2\tNA\tNA\t0\n"), std::string::npos);
  ScratchFolder folder;
  const struct {
    const char* name;
    // The row of gene 5 is the last place where "5" is followed by a tab, so cutting there with
    // rfind leaves rows 1 to 4 whole. The case with rows out of order renumbers row 2, which gives
    // 1, 3, 3, 4, 5.
    std::string text;
    Outcome kind;
  } cases[] = {
      {"as written", text, Outcome::finished},
      {"a gene missing", text.substr(0, text.rfind("5\t")), Outcome::refusedInput},
      {"a row too many", text + "6\tNA\tNA\t0\n", Outcome::refusedInput},
      {"rows out of order", replaced(text, "\n2\t", "\n3\t"), Outcome::refusedInput},
      {"not a number", replaced(text, "-2.5", "-2.x"), Outcome::refusedInput},
      {"another heading", replaced(text, "gene\tstatistic", "gene\tstat"), Outcome::refusedInput},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    writeWholeFile(folder.file("GeneResults.txt"), c.text);
    AnalysedGenes back;
    std::string problem;
    // The 5 is the number of rows the reader has to find; it is what makes four rows too few and a
    // sixth too many.
    EXPECT_EQ(readGeneResults(folder.file("GeneResults.txt"), 5, back, problem), c.kind) << problem;
    if (c.kind != Outcome::finished) {
      EXPECT_NE(problem.find("GeneResults.txt line "), std::string::npos) << problem;
      // After a refusal there are no values to compare; the problem text, which must name a line
      // of the file, is the whole result.
      continue;
    }
    EXPECT_EQ(back.geneNumbers, genes.geneNumbers);
    EXPECT_EQ(back.results.statistic, genes.results.statistic);
    EXPECT_EQ(back.results.pValue, genes.results.pValue);
  }
}

// A merge of shards writes the GeneResults.txt of one run, also when the
// variance model leaves genes out.
TEST(GeneResultsFile, MergeWritesThatOfOneRun) {
  for (const char* study : {"twoclass-direct", "rvm-paired-direct"}) {
    SCOPED_TRACE(study);
    ScratchFolder whole, sharded;
    whole.copyFrom(testDataPath(std::string("cases/") + study + "/input"));
    sharded.copyFrom(testDataPath(std::string("cases/") + study + "/input"));
    ASSERT_EQ(runEngineBinary({whole.path(), "--threads", "2"}).exitStatus, 0);
    // The three ranges cover sets 1 to 30 without gap or overlap, and each shard must have ended
    // well before the merge is asked to join them.
    for (const char* range : {"1:10", "11:20", "21:30"})
      ASSERT_EQ(runEngineBinary({sharded.path(), "--sets", range}).exitStatus, 0);
    const EngineRun merge = runEngineBinary({"merge", sharded.path()});
    ASSERT_EQ(merge.exitStatus, 0) << merge.console;
    EXPECT_EQ(readWholeFile(sharded.file("GeneResults.txt")), readWholeFile(whole.file("GeneResults.txt")));
  }
}

}  // namespace

namespace {

// Rewritten in place (same size, new time) or replaced by another file.
void rewriteInPlace(const std::string& path) {
  // The text is read in full before the same path is opened for writing. The bytes end up as they
  // were, so a checksum of the contents cannot show the change, yet the cases that use this expect
  // the run to notice it.
  const std::string text = readWholeFile(path);
  writeWholeFile(path, text);
}

void replaceByCopy(const std::string& path) {
  const std::string text = readWholeFile(path);
  writeWholeFile(path + ".new", text);
  // On POSIX, rename puts the new file in place of the old in one step, so the path never goes
  // missing or holds half a file. The contents are equal, but it is a different file.
  std::rename((path + ".new").c_str(), path.c_str());
}

void removeFile(const std::string& path) { std::remove(path.c_str()); }

// One covariate for the 22 arrays of the two-class study.
std::string covariateFileText() {
  std::string text = "1\n";
  // The values repeat 0 2 4 1 3, as j * 7 % 5 gives for j = 0 to 4. They are parted by spaces, and
  // the last one, j = 21 with value 2, is followed by the line end.
  for (int j = 0; j < 22; ++j) text += std::to_string((j * 7) % 5) + (j < 21 ? " " : "\n");
  return text;
}

}  // namespace

// Inputs that change while a run or a shard reads them leave no result that
// claims to be of them: Success.txt 0, no DEGs.txt or part, and a message.
TEST(StudyRequests, InputsChangedDuringTheRunLeaveNoResults) {
  const struct {
    const char* name;
    const char* file;
    // A plain function pointer is enough, since the helpers above capture nothing and need only
    // the path.
    void (*change)(const std::string&);
    bool shard;
    bool covariates = false;  // the folder holds Covariates.txt
  } cases[] = {
      {"expression rewritten in place", "LR_data.txt", rewriteInPlace, false},
      {"gene sets replaced", "GeneSet_data.txt", replaceByCopy, false},
      {"settings replaced under a shard", "class_perm_params.txt", replaceByCopy, true},
      {"covariates rewritten in place", "Covariates.txt", rewriteInPlace, false, true},
      {"covariates removed under a shard", "Covariates.txt", removeFile, true, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchFolder folder;
    folder.copyFrom(testDataPath("cases/twoclass-direct/input"));
    if (c.covariates) writeWholeFile(folder.file("Covariates.txt"), covariateFileText());
    // A success mark left by an earlier run. The 0 expected at the end must therefore be written
    // by this run, and a stale 1 would show.
    writeWholeFile(folder.file("Success.txt"), "           1\n");
    StudyRequest request;
    request.folder = folder.path();
    // A shard of set 1 alone, whose part file would be DEGs.part-1-1.txt, the name checked at the
    // end.
    if (c.shard) request.firstSet = request.lastSet = 1;
    const std::string changed = folder.file(c.file);
    // The change is made as scoring starts, after the read stage and before results are written.
    // The other callbacks of the sink stay empty; calling an empty std::function throws, so the
    // run has to pass over those.
    request.progress.stageStarted = [&changed, &c](RunStage stage) {
      if (stage == RunStage::score) c.change(changed);
    };
    StudyResults results;
    const StudyRunOutcome outcome = runStudy(request, results);
    EXPECT_EQ(outcome.kind, Outcome::refusedInput);
    // For the first case this looks for "LR_data.txt changed while the run read it", so the
    // message must name the file that changed and say whether a run or a shard was reading it.
    EXPECT_NE(outcome.message.find(std::string(c.file) + " changed while the " + (c.shard ? "shard" : "run") +
                                   " read it: no results were written and Success.txt is 0"),
              std::string::npos)
        << outcome.message;
    EXPECT_EQ(readWholeFile(folder.file("Success.txt")), "           0\n");
    EXPECT_FALSE(fileExists(folder.file("DEGs.txt")));
    EXPECT_FALSE(fileExists(folder.file("DEGs.part-1-1.txt")));
  }
}
