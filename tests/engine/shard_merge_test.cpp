// Shards (`gsengine FOLDER --sets FROM:TO`) and their merge (`gsengine merge
// FOLDER`): for every split the merged files are those of one run, byte for
// byte; a merge that cannot be exact is refused and changes nothing.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <limits>
#include <map>
#include <string>
#include <vector>

#include "engine/folder_lock.h"
#include "engine/shard_part.h"
#include "test_support.h"

// Drives the engine binary as a child process and compares what it leaves in scratch folders. The
// split tests run a study once whole and then as shards that write part files into a second
// folder, merge those parts, and compare the result files byte for byte. The refusal tests start
// from a merged folder, spoil one thing, and check exit status 2, the message and an unchanged
// folder. Further tests cover folder locking and, in this process, the text form of a part. Shards
// must have finished before a merge starts, and parts of an earlier split must be gone or left out
// by name.
extern char** environ;

namespace {

// Success.txt is compared too, so a merge must also report its outcome exactly as a whole run
// does.
const char* const kResultFiles[] = {"Success.txt", "Regpar.txt", "Pvalues.txt", "DEGs.txt"};

// Takes the first number of the gene set file, the set count in its header line. Without a leading
// number the result stays 0, which runShards cannot work with.
int setCountOf(const std::string& folder) {
  int n = 0;
  std::sscanf(readWholeFile(folder + "/GeneSet_data.txt").c_str(), "%d", &n);
  return n;
}

// Collects the names that the engine's own name parser accepts, so tests and engine agree on what
// a part is. Directory order is unspecified, hence the sort; it goes by text, not by number, so
// DEGs.part-15-21.txt comes before DEGs.part-8-14.txt.
std::vector<std::string> partNames(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(folder)) {
    int first = 0, last = 0;
    // The parsed range is thrown away here; the call serves as a yes or no on the name.
    if (rangeOfShardPartName(e.path().filename().string(), first, last))
      names.push_back(e.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

// The full list of names is built before the first removal, so the folder is not changed while it
// is being iterated.
void removeParts(const std::string& folder) {
  for (const std::string& name : partNames(folder)) std::filesystem::remove(folder + "/" + name);
}

// Runs the shards of `shardSize` sets over 1..N, several at once (they share
// the folder) on a dozen threads in all, and expects each to succeed. The
// processes are started with posix_spawn from this one thread: a child
// forked from a threaded process must not allocate before it execs.
void runShards(const std::string& folder, int shardSize, int atOnce = 6) {
  const int N = setCountOf(folder);
  std::vector<std::pair<int, int>> ranges;
  // The last shard is cut at N: 30 sets in shards of 7 give 1:7, 8:14, 15:21, 22:28 and 29:30.
  for (int first = 1; first <= N; first += shardSize) ranges.push_back({first, std::min(N, first + shardSize - 1)});
  // Fewer ranges than slots means fewer processes with more threads each: five ranges give 12 / 5
  // = 2 threads, a single range gets all 12. The study must hold at least one set, since with no
  // ranges atOnce would be 0 and then divide 12.
  atOnce = std::min<int>(atOnce, static_cast<int>(ranges.size()));
  const int threads = std::max(1, 12 / atOnce);
  ScratchFolder logs;
  // Maps the process id of each started shard to its index in ranges, which also names its log
  // file.
  std::map<pid_t, std::size_t> running;
  std::vector<std::size_t> failed;
  std::size_t next = 0;
  // Fills the free slots, waits for one child to end, and repeats until every range has been
  // started and every child collected.
  while (next < ranges.size() || !running.empty()) {
    while (next < ranges.size() && static_cast<int>(running.size()) < atOnce) {
      const std::size_t k = next++;
      // Owns the argument text that argv points into, so it must stay unchanged and alive until
      // posix_spawn has returned. Odd shards get one thread more than even ones, so a result that
      // depended on the thread count would show up in the comparison.
      std::vector<std::string> args{GSENGINE_BINARY, folder, "--sets",
                                    std::to_string(ranges[k].first) + ":" + std::to_string(ranges[k].second),
                                    "--threads", std::to_string(threads + static_cast<int>(k % 2))};
      std::vector<char*> argv;
      for (std::string& a : args) argv.push_back(a.data());
      // The argument array has no length; the null pointer is what ends it.
      argv.push_back(nullptr);
      const std::string log = logs.file(std::to_string(k));
      posix_spawn_file_actions_t actions;
      posix_spawn_file_actions_init(&actions);
      posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
      posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      // File actions run in the order they were added: stdout must already be the log when stderr
      // is duplicated from it, and both then share one file offset and do not overwrite each
      // other.
      posix_spawn_file_actions_adddup2(&actions, 1, 2);
      pid_t pid = 0;
      // Returns an error number directly instead of setting errno, so 0 is the value for success.
      const int spawned = posix_spawn(&pid, GSENGINE_BINARY, &actions, nullptr, argv.data(), environ);
      posix_spawn_file_actions_destroy(&actions);
      ASSERT_EQ(spawned, 0) << "cannot start " << GSENGINE_BINARY;
      running[pid] = k;
    }
    int status = 0;
    // Waits for whichever child ends first, so one slow shard does not keep the other slots empty.
    const pid_t done = waitpid(-1, &status, 0);
    ASSERT_GT(done, 0);
    const auto it = running.find(done);
    // Waiting on -1 can also collect a child that was not started here; it has no entry and is
    // passed over.
    if (it == running.end()) continue;
    // A shard killed by a signal counts as failed just like one with a nonzero exit status.
    // Reporting waits until the loop is over, so one failure does not leave other shards running.
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) failed.push_back(it->second);
    running.erase(it);
  }
  // These failures do not stop the calling test by themselves; a caller that must not go on has to
  // check HasFailure.
  for (std::size_t k : failed)
    ADD_FAILURE() << "shard " << ranges[k].first << ":" << ranges[k].second << "\n"
                  << readWholeFile(logs.file(std::to_string(k)));
}

// A study made here, larger than the example cases: `genes` genes on two
// classes of five arrays, a fifth of them shifted between the classes, and
// `sets` gene sets of 2 to 10 random members.
void writeGeneratedStudy(const std::string& folder, int genes, int sets, int linearApproximation) {
  // The start value is constant because the study is written twice, once per folder, and both
  // copies must be identical.
  std::uint64_t state = 20240611;
  // A 64-bit linear congruential generator that relies on unsigned wraparound. The top 53 bits
  // divided by 2^53 give a double in [0, 1), never 1. Every draw advances the shared state, so
  // adding or reordering calls changes all values after that point.
  auto uniform = [&state] {
    state = state * 6364136223846793005ULL + 1442695040888963407ULL;
    return static_cast<double>(state >> 11) / 9007199254740992.0;
  };
  std::string lr = "2 " + std::to_string(genes) + " 0 0\n5 5\n";
  char value[32];
  for (int g = 0; g < genes; ++g) {
    // Genes 0, 5, 10 and so on draw a shift in [0, 1.5); the others draw nothing. The shift is
    // added to arrays 5 to 9, the second class.
    const double shift = g % 5 == 0 ? 1.5 * uniform() : 0.0;
    for (int a = 0; a < 10; ++a) {
      // Three uniform draws less 1.5 give noise centred on 0, within [-1.5, 1.5) and with a
      // standard deviation of 0.5.
      const double noise = uniform() + uniform() + uniform() - 1.5;
      // With the shift a value stays below 3 in size, so tab, sign, digits and terminator fit well
      // within the 32 bytes.
      std::snprintf(value, sizeof value, "%s%.6f", a ? "\t" : "", noise + (a >= 5 ? shift : 0.0));
      lr += value;
    }
    lr += "\n";
  }
  std::string gs = std::to_string(sets) + " 10\n";
  for (int s = 0; s < sets; ++s) {
    // The product truncates to 0 to 8, so m runs from 2 to 10 and never exceeds the 10 announced
    // in the header line.
    const int m = 2 + static_cast<int>(uniform() * 9);
    gs += std::to_string(m);
    for (int k = 0; k < m; ++k) {
      gs += ' ';
      // Gene numbers start at 1 and end at `genes`. Members are drawn independently, so a set may
      // name the same gene twice.
      gs += std::to_string(1 + static_cast<int>(uniform() * genes));
    }
    gs += "\n";
  }
  writeWholeFile(folder + "/LR_data.txt", lr);
  writeWholeFile(folder + "/GeneSet_data.txt", gs);
  std::string settings = "0.05 0 0 1 ";
  settings += std::to_string(linearApproximation);
  settings += '\n';
  writeWholeFile(folder + "/class_perm_params.txt", settings);
}

struct Study {
  const char* name;
  // Fills an empty folder with the input files. It is called once for each folder under
  // comparison, so it must write the same bytes every time.
  std::function<void(const std::string&)> write;
  // Shards of one set: every shard of an approximate study calibrates in
  // full, so 2000 of them would only repeat the calibration 2000 times.
  bool singleSetShards = true;
};

std::vector<Study> studies() {
  std::vector<Study> out;
  for (const char* c : {"twoclass-direct", "multiclass-direct", "survival-direct", "rvm-paired-direct",
                        "twoclass-approx", "paired-approx", "rvm-twoclass-approx"})
    out.push_back({c, [c](const std::string& folder) {
                     // The pointer c is captured by value and points to a string literal, so it
                     // stays valid after this function returns. copy_file fails on an existing
                     // target, so the folder must not hold these files yet.
                     for (const auto& e : std::filesystem::directory_iterator(testDataPath(std::string("cases/") + c + "/input")))
                       std::filesystem::copy_file(e.path(), folder + "/" + e.path().filename().string());
                   }});
  out.push_back({"generated-direct", [](const std::string& f) { writeGeneratedStudy(f, 20000, 2000, 0); }});
  // The trailing false turns off the shards of one set for this study.
  out.push_back({"generated-approx", [](const std::string& f) { writeGeneratedStudy(f, 20000, 2000, 1); }, false});
  return out;
}

// GoogleTest finds this overload by argument-dependent lookup; without it, a failing parameter
// would be printed as raw bytes.
void PrintTo(const Study& study, std::ostream* out) { *out << study.name; }

class ShardSplits : public ::testing::TestWithParam<Study> {};

// Shards of 1, 7 and 500 sets and one shard of all sets, merged, give the
// result files of one run.
TEST_P(ShardSplits, MergedFilesAreThoseOfOneRun) {
  ScratchFolder single, sharded;
  GetParam().write(single.path());
  GetParam().write(sharded.path());
  // The reference run is made once and serves every shard size below.
  const EngineRun run = runEngineBinary({single.path(), "--threads", "3"});
  ASSERT_EQ(run.exitStatus, 0) << run.console;
  const int N = setCountOf(single.path());
  // A study of 30 sets gets a single shard 1:30 for both 500 and N. With 2000 sets, size 7 gives
  // 286 shards, the last being 1996:2000.
  for (int size : {1, 7, 500, N}) {
    if (size == 1 && !GetParam().singleSetShards) continue;
    SCOPED_TRACE("shard size " + std::to_string(size));
    // Parts of the previous size would overlap the new ones and the merge would be refused.
    removeParts(sharded.path());
    runShards(sharded.path(), size);
    // A fatal assertion inside runShards leaves that function alone, so the test has to stop here
    // itself.
    if (HasFailure()) return;
    const EngineRun merge = runEngineBinary({"merge", sharded.path()});
    ASSERT_EQ(merge.exitStatus, 0) << merge.console;
    for (const char* f : kResultFiles)
      ASSERT_EQ(readWholeFile(sharded.file(f)), readWholeFile(single.file(f))) << f;
  }
}

INSTANTIATE_TEST_SUITE_P(Studies, ShardSplits, ::testing::ValuesIn(studies()),
                         [](const auto& info) {
                           // GoogleTest does not accept a dash in a parameter name:
                           // twoclass-direct becomes twoclass_direct.
                           std::string n = info.param.name;
                           std::replace(n.begin(), n.end(), '-', '_');
                           return n;
                         });

// Every file of a folder and its bytes (the lock file's content aside).
std::map<std::string, std::string> folderContents(const std::string& folder) {
  // Keyed by file name, so comparing two snapshots does not depend on directory order and also
  // reveals files that were added or removed.
  std::map<std::string, std::string> contents;
  for (const auto& e : std::filesystem::directory_iterator(folder))
    contents[e.path().filename().string()] = readWholeFile(e.path().string());
  return contents;
}

// The five parts of twoclass-direct in shards of 7 sets: 1-7, 8-14, 15-21,
// 22-28, 29-30, and the results of their merge.
class MergeRefusal : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_.copyFrom(testDataPath("cases/twoclass-direct/input"));
    runShards(folder_.path(), 7);
    const EngineRun merge = runEngineBinary({"merge", folder_.path()});
    ASSERT_EQ(merge.exitStatus, 0) << merge.console;
  }
  // A refused merge leaves the folder as it was: the earlier merge's
  // results, Success.txt as it was (1 unless a shard on newer inputs
  // unmarked them), every part.
  void expectRefused(const std::vector<std::string>& mentioned, const std::vector<std::string>& parts = {},
                     const char* success = "           1\n") {
    const auto before = folderContents(folder_.path());
    std::vector<std::string> args{"merge", folder_.path()};
    if (!parts.empty()) args.push_back("--parts");
    args.insert(args.end(), parts.begin(), parts.end());
    const EngineRun merge = runEngineBinary(args);
    EXPECT_EQ(merge.exitStatus, 2) << merge.console;
    EXPECT_NE(merge.console.find("merge refused: no result file was written"), std::string::npos)
        << merge.console;
    for (const std::string& m : mentioned) EXPECT_NE(merge.console.find(m), std::string::npos) << m << "\n" << merge.console;
    EXPECT_EQ(folderContents(folder_.path()), before);
    EXPECT_EQ(readWholeFile(folder_.file("Success.txt")), success);
  }
  std::string part(const std::string& range) { return folder_.file("DEGs.part-" + range + ".txt"); }
  ScratchFolder folder_;
};

TEST_F(MergeRefusal, AGap) {
  std::filesystem::remove(part("8-14"));
  expectRefused({"sets 8 to 14 are in no part"});
  // The first gap is still open, so this second merge faces two gaps and must report the one at
  // the end as well.
  std::filesystem::remove(part("29-30"));
  expectRefused({"sets 29 to 30 are in no part (gap at the end)"});
}

TEST_F(MergeRefusal, AnOverlap) {
  // The new part also shares sets 8 and 9 with DEGs.part-8-14.txt; the test checks the message for
  // the pair that shares 5 to 7.
  ASSERT_EQ(runEngineBinary({folder_.path(), "--sets", "5:9"}).exitStatus, 0);
  expectRefused({"DEGs.part-5-9.txt and DEGs.part-1-7.txt overlap: both hold sets 5 to 7"});
}

TEST_F(MergeRefusal, InputsChangedSinceTheShards) {
  std::string data = readWholeFile(folder_.file("LR_data.txt"));
  // Both texts have five characters, so the file keeps its length and a comparison of sizes could
  // not notice the change. The input must contain -0.31, otherwise replace throws.
  data.replace(data.find("-0.31"), 5, "-0.32");
  writeWholeFile(folder_.file("LR_data.txt"), data);
  expectRefused({"DEGs.part-1-7.txt was made from another LR_data.txt", "DEGs.part-29-30.txt was made"});
}

// The covariates enter every gene's test: parts made without them, or on
// others, are not of the folder's study.
TEST_F(MergeRefusal, CovariatesChangedSinceTheShards) {
  std::string covariates = "1\n";
  for (int j = 0; j < 22; ++j) covariates += std::to_string(j % 3) + (j < 21 ? " " : "\n");
  writeWholeFile(folder_.file("Covariates.txt"), covariates);
  expectRefused({"DEGs.part-1-7.txt was made without Covariates.txt, which the folder holds now"});
  // A shard on covariates newer than the merged results: they are no
  // longer of the folder's inputs.
  ASSERT_EQ(runEngineBinary({folder_.path(), "--sets", "1:7"}).exitStatus, 0);
  EXPECT_NE(readWholeFile(part("1-7")).find("\ninput Covariates.txt "), std::string::npos);
  const char* unmarked = "           0\n";
  EXPECT_EQ(readWholeFile(folder_.file("Success.txt")), unmarked);
  writeWholeFile(folder_.file("Covariates.txt"), "1\n" + std::string(covariates.substr(2)).replace(0, 1, "2"));
  expectRefused({"DEGs.part-1-7.txt was made from another Covariates.txt than the folder holds now",
                 "DEGs.part-8-14.txt was made without Covariates.txt"},
                {}, unmarked);
  std::filesystem::remove(folder_.file("Covariates.txt"));
  expectRefused({"DEGs.part-1-7.txt was made with a Covariates.txt the folder no longer holds"}, {}, unmarked);
}

TEST_F(MergeRefusal, APartOfOtherSettings) {
  ScratchFolder other;
  other.copyFrom(testDataPath("cases/twoclass-direct/input"));
  writeWholeFile(other.file("class_perm_params.txt"), "0.1 0 0 1 0\n");
  ASSERT_EQ(runEngineBinary({other.path(), "--sets", "8:14"}).exitStatus, 0);
  std::filesystem::copy_file(other.file("DEGs.part-8-14.txt"), part("8-14"),
                             std::filesystem::copy_options::overwrite_existing);
  expectRefused({"DEGs.part-8-14.txt was made from another class_perm_params.txt"});
}

// A part that cannot be used is named, with what to do, never passed over
// and shown only as a gap.
TEST_F(MergeRefusal, ATornEditedOrUnusablePart) {
  const std::string text = readWholeFile(part("15-21"));
  std::string edited = text;
  const std::size_t row = edited.find("\nset 17 ");
  char& digit = edited[edited.find("0x1.", row) + 4];  // a digit of statLS
  digit = digit == '0' ? '1' : '0';
  const std::string again = "; run `gsengine " + folder_.path() + " --sets 15:21` again";
  const struct {
    const char* name;
    std::function<void()> spoil;
    std::vector<std::string> says;
  } cases[] = {
      {"torn", [&] { writeWholeFile(part("15-21"), text.substr(0, text.size() / 2)); },
       {"DEGs.part-15-21.txt is torn", again}},
      {"edited", [&] { writeWholeFile(part("15-21"), edited); },
       {"DEGs.part-15-21.txt is torn", "checksum does not match", again}},
      {"empty", [&] { writeWholeFile(part("15-21"), ""); }, {"DEGs.part-15-21.txt: the file is empty" + again}},
      // Refused at its first long line, not after reading the whole line.
      {"a line longer than any of a part",
       [&] { writeWholeFile(part("15-21"), text.substr(0, text.find('\n') + 1) + std::string(300000, '7') + "\n"); },
       {"DEGs.part-15-21.txt is torn or not a part: line 2 is longer than any line of a part (1024 bytes)", again}},
      {"a range past every set number",
       [&] { std::filesystem::rename(part("15-21"), part("15-99999999999")); },
       {"DEGs.part-15-99999999999.txt is not named as a part is"}},
      {"compressed", [&] { std::filesystem::rename(part("15-21"), part("15-21") + ".gz"); },
       {"DEGs.part-15-21.txt.gz is compressed", "gunzip it"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    c.spoil();
    expectRefused(c.says);
    for (const auto& e : std::filesystem::directory_iterator(folder_.path()))
      if (e.path().filename().string().rfind("DEGs.part-15-", 0) == 0) std::filesystem::remove(e.path());
    writeWholeFile(part("15-21"), text);
  }
}

TEST_F(MergeRefusal, APartUnderAnotherRangeName) {
  // The content stays intact and still covers sets 29 to 30, so the disagreement with the name is
  // the sole reason to refuse.
  std::filesystem::rename(part("29-30"), part("29-31"));
  expectRefused({"DEGs.part-29-31.txt holds sets 29 to 30, not the range its name gives"});
}

// Parts named on the command line must be parts of this folder, and all
// there; together they must still cover every set.
TEST_F(MergeRefusal, PartsGivenThatCannotBeJoined) {
  ScratchFolder elsewhere;
  // An exact copy of a good part, so its location is what makes it unacceptable.
  writeWholeFile(elsewhere.file("DEGs.part-1-7.txt"), readWholeFile(part("1-7")));
  const struct {
    std::vector<std::string> parts;
    const char* says;
  } cases[] = {
      {{"DEGs.part-1-7.txt", "DEGs.part-8-14.txt"}, "sets 15 to 30 are in no part (gap at the end)"},
      {{"DEGs.part-1-7.txt", "DEGs.part-8-40.txt"}, "DEGs.part-8-40.txt is not in"},
      {{"DEGs.txt"}, "DEGs.txt is not named as a part is"},
      {{elsewhere.file("DEGs.part-1-7.txt")}, "a merge joins the parts of its own folder"},
  };
  // No case alters the folder, so nothing has to be restored between them. In the first one the
  // folder does hold parts for 15 to 30, but they do not count because they were not given.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.says);
    expectRefused({c.says}, c.parts);
  }
}

// The parts of the current shard plan are joined; those of an earlier plan
// in the folder are named with the command that removes them, and left out.
TEST(Merge, JoinsThePartsGivenAndLeavesOthersOut) {
  ScratchFolder single, sharded;
  single.copyFrom(testDataPath("cases/twoclass-direct/input"));
  sharded.copyFrom(testDataPath("cases/twoclass-direct/input"));
  ASSERT_EQ(runEngineBinary({single.path(), "--threads", "2"}).exitStatus, 0);
  runShards(sharded.path(), 7);
  std::vector<std::string> current = {"--parts"};
  for (const char* range : {"1-12", "13-30"}) {
    const std::string name = std::string("DEGs.part-") + range + ".txt";
    std::string sets = range;
    // Turns 1-12 into 1:12 for the command line, while the file name keeps the dash.
    sets.replace(sets.find('-'), 1, ":");
    ASSERT_EQ(runEngineBinary({sharded.path(), "--sets", sets}).exitStatus, 0);
    current.push_back(sharded.file(name));
  }
  // Parts of both plans are present, for example 1-7 and 1-12, so a merge without --parts has to
  // refuse.
  const EngineRun whole = runEngineBinary({"merge", sharded.path()});
  EXPECT_EQ(whole.exitStatus, 2) << "every part in the folder overlaps another plan's";
  std::vector<std::string> args{"merge", sharded.path()};
  args.insert(args.end(), current.begin(), current.end());
  const EngineRun merge = runEngineBinary(args);
  ASSERT_EQ(merge.exitStatus, 0) << merge.console;
  EXPECT_NE(merge.console.find("merge: DEGs.part-8-14.txt is not one of the parts given; left out (remove it "
                               "with: rm '" + sharded.file("DEGs.part-8-14.txt") + "')"),
            std::string::npos)
      << merge.console;
  for (const char* f : kResultFiles) EXPECT_EQ(readWholeFile(sharded.file(f)), readWholeFile(single.file(f))) << f;
}

TEST(Merge, RefusesAFolderWithoutParts) {
  ScratchFolder folder;
  folder.copyFrom(testDataPath("cases/twoclass-direct/input"));
  const EngineRun merge = runEngineBinary({"merge", folder.path()});
  EXPECT_EQ(merge.exitStatus, 2);
  EXPECT_NE(merge.console.find("no part files"), std::string::npos) << merge.console;
}

TEST(Shard, RefusesARangeItCannotScore) {
  ScratchFolder folder;
  folder.copyFrom(testDataPath("cases/twoclass-direct/input"));
  const struct {
    std::vector<std::string> args;
    const char* says;
  } cases[] = {
      {{"--sets", "0:5"}, "give FROM:TO"},
      {{"--sets", "5:3"}, "give FROM:TO"},
      {{"--sets", "1-5"}, "give FROM:TO"},
      {{"--sets", "1:31"}, "has 30 gene sets"},
  };
  // The first three ranges are rejected for their form: a start below 1, an end before the start,
  // a dash for the colon. 1:31 is well formed but runs past the 30 sets of the study.
  for (const auto& c : cases) {
    std::vector<std::string> args{folder.path()};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const EngineRun run = runEngineBinary(args);
    EXPECT_EQ(run.exitStatus, 2) << c.args[1];
    EXPECT_NE(run.console.find(c.says), std::string::npos) << run.console;
  }
  // The fourth number is 0 here where the generated studies write 1; with it even the valid range
  // 1:5 is refused.
  writeWholeFile(folder.file("class_perm_params.txt"), "0.05 0 0 0 0\n");
  const EngineRun clock = runEngineBinary({folder.path(), "--sets", "1:5"});
  EXPECT_EQ(clock.exitStatus, 2);
  EXPECT_NE(clock.console.find("shards need the fixed seed"), std::string::npos) << clock.console;
  // All five refused runs used this one folder, so these two checks show that none of them left a
  // part or a Success.txt.
  EXPECT_TRUE(partNames(folder.path()).empty());
  EXPECT_FALSE(fileExists(folder.file("Success.txt")));
}

// Shards share the folder; a whole run and a merge need it alone.
TEST(Shard, SharesTheFolderOnlyWithOtherShards) {
  ScratchFolder folder;
  folder.copyFrom(testDataPath("cases/twoclass-direct/input"));
  bool busy = false;
  std::string error;
  {
    // Held by the test process itself while the engine runs as a child. The enclosing block ends
    // the lock's life before the exclusive one is requested below.
    FolderLock shard;
    ASSERT_TRUE(shard.acquire(folder.path(), FolderLockMode::shared, busy, error)) << error;
    EXPECT_EQ(runEngineBinary({folder.path(), "--sets", "1:30"}).exitStatus, 0);
    for (const std::vector<std::string>& args : {std::vector<std::string>{folder.path()},
                                                 std::vector<std::string>{"merge", folder.path()}}) {
      const EngineRun run = runEngineBinary(args);
      EXPECT_EQ(run.exitStatus, 2) << args[0];
      EXPECT_NE(run.console.find("in use"), std::string::npos) << run.console;
    }
  }
  FolderLock whole;
  ASSERT_TRUE(whole.acquire(folder.path(), FolderLockMode::exclusive, busy, error)) << error;
  // The same command succeeded under the shared lock above, so the lock mode is what makes the
  // difference.
  EXPECT_EQ(runEngineBinary({folder.path(), "--sets", "1:30"}).exitStatus, 2);
}

// The values a part carries come back exactly, the special ones too.
TEST(ShardPartFile, KeepsEveryValueExactly) {
  ShardPart part;
  part.engineVersion = "9.9.9";
  part.firstSet = 1;
  part.lastSet = 3;
  part.setCount = 5;
  for (std::string& c : part.inputChecksums) c = std::string(64, 'a');
  part.covariateChecksum = std::string(64, 'c');
  part.settings = {0.05, 1, 0, 123456789, 0};
  part.nullDrawCount = 100000;
  part.fit.KScond = 1;
  part.fit.a = 0.1;
  part.fit.b = -1e-300;
  part.fit.KSstat = std::numeric_limits<double>::denorm_min();
  part.pValues = {0.0, 1.0, 1.0 / 3.0, std::nextafter(1.0, 0.0)};
  part.geneCount = 4;
  part.pValueChecksum = pValueChecksumOf(part.pValues.data(), 4);
  part.setSizes = {5, 0, 5000};
  part.results.statLS = {18.420680743952367, 0.0, 1e-17};
  part.results.pLS = {0.0, 1.0, 1e-5};
  part.results.statKS = {0.3, 0.0, std::nextafter(0.5, 1.0)};
  part.results.pKS = {0.00042, 1.0, 0.99999};
  part.nullMode = "approximate";
  part.design = "paired";
  part.exact.pLS = {1e-300, 1.0, std::nextafter(1e-5, 0.0)};
  part.exact.pKS = {0.00042, 1.0, 5e-324};
  ShardPart back;
  std::string problem;
  const std::string text = shardPartText(part);
  ASSERT_TRUE(parseShardPart(text, back, problem)) << problem << "\n" << text;
  EXPECT_EQ(shardPartText(back), text);
  EXPECT_EQ(back.pValues, part.pValues);
  EXPECT_EQ(back.results.statKS, part.results.statKS);
  EXPECT_EQ(back.fit.KSstat, part.fit.KSstat);
  EXPECT_EQ(back.exact.pLS, part.exact.pLS);
  EXPECT_EQ(back.exact.pKS, part.exact.pKS);
  EXPECT_EQ(back.nullMode, part.nullMode);
  EXPECT_EQ(back.design, part.design);
  EXPECT_FALSE(parseShardPart(text.substr(0, text.size() - 1) + "0\n", back, problem));
  EXPECT_FALSE(parseShardPart("Index nGenesInGeneSet\n", back, problem));

  int first = 0, last = 0;
  EXPECT_TRUE(rangeOfShardPartName("DEGs.part-12-345.txt", first, last));
  EXPECT_EQ(first, 12);
  EXPECT_EQ(last, 345);
  for (const char* name : {"DEGs.part-1.txt", "DEGs.part--2-3.txt", "DEGs.part-1-2.txt.tmp", "DEGs.txt",
                           ".DEGs.part-1-2.txt.Ab12Cd"})
    EXPECT_FALSE(rangeOfShardPartName(name, first, last)) << name;
}

}  // namespace

namespace {

// The files a run of the permutation null writes.
const char* const kPermutationResultFiles[] = {"Success.txt", "Regpar.txt",       "Pvalues.txt",     "GeneResults.txt",
                                               "GeneSetExact.txt", "GeneSetNull.txt", "DEGs.txt"};

// Runs one shard of the permutation null and expects it to succeed.
void runPermutationShard(const std::string& folder, const char* cut, const std::string& range, int B,
                         const char* threads = "2") {
  const EngineRun run = runEngineBinary({folder, cut, range, "--null", "permutation", "--permutations",
                                         std::to_string(B), "--threads", threads});
  ASSERT_EQ(run.exitStatus, 0) << cut << " " << range << "\n" << run.console;
}

// Parts cut by sets (each runs every relabelled study) or by relabelled
// studies (each scores every set), merged, give the files of one run: the
// counts of the parts add up, and the random-set p-values beside come from
// the parts that start at relabelled study 1.
TEST(PermutationShards, MergedFilesAreThoseOfOneRun) {
  const struct {
    const char* study;
    int B;
    const char* cut;
    std::vector<std::string> ranges;
  } cases[] = {
      // the variance model refitted in every relabelled study
      {"rvm-twoclass-approx", 40, "--sets", {"1:7", "8:33", "34:40"}},
      {"rvm-twoclass-approx", 40, "--relabellings", {"1:13", "14:39", "40:40"}},
      // 255 distinct relabellings, all used: parts past them run none
      {"paired-approx", 1000, "--relabellings", {"1:100", "101:600", "601:1000"}},
      // direct random sets: drawn only by the part that starts at 1
      {"survival-direct", 30, "--relabellings", {"1:10", "11:30"}},
      {"multiclass-direct", 25, "--sets", {"1:1", "2:25"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.study) + " " + c.cut);
    ScratchFolder single, sharded;
    single.copyFrom(testDataPath(std::string("cases/") + c.study + "/input"));
    sharded.copyFrom(testDataPath(std::string("cases/") + c.study + "/input"));
    const EngineRun run = runEngineBinary(
        {single.path(), "--null", "permutation", "--permutations", std::to_string(c.B), "--threads", "3"});
    ASSERT_EQ(run.exitStatus, 0) << run.console;
    for (const std::string& range : c.ranges) runPermutationShard(sharded.path(), c.cut, range, c.B);
    if (HasFailure()) return;
    const EngineRun merge = runEngineBinary({"merge", sharded.path()});
    ASSERT_EQ(merge.exitStatus, 0) << merge.console;
    for (const char* f : kPermutationResultFiles)
      EXPECT_EQ(readWholeFile(sharded.file(f)), readWholeFile(single.file(f))) << f;
  }
}

// Parts of one permutation run, cut by relabelled studies, and their
// merge; each case adds a part that cannot join them.
class PermutationMergeRefusal : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_.copyFrom(testDataPath("cases/rvm-twoclass-approx/input"));
    for (const char* range : {"1:20", "21:40"}) runPermutationShard(folder_.path(), "--relabellings", range, 40);
    const EngineRun merge = runEngineBinary({"merge", folder_.path()});
    ASSERT_EQ(merge.exitStatus, 0) << merge.console;
  }
  ScratchFolder folder_;
};

TEST_F(PermutationMergeRefusal, APartOfAnotherRun) {
  const std::string second = folder_.file("DEGs.part-relabellings-21-40.txt");
  const std::string kept = readWholeFile(second);
  const struct {
    const char* name;
    std::vector<std::string> shard;  // written in place of relabelled studies 21 to 40
    std::vector<std::string> says;
  } cases[] = {
      {"another B", {"--relabellings", "21:40", "--permutations", "41"},
       {"was made with another number of permutations (B) than DEGs.part-relabellings-1-20.txt (41, not 40)"}},
      {"another seed", {"--relabellings", "21:40", "--permutations", "40", "--seed", "7"},
       {"DEGs.part-relabellings-21-40.txt was made with another settings",
        "if DEGs.part-relabellings-21-40.txt is the stray part, remove it with: rm '"}},
      {"a part of sets beside", {"--sets", "1:40", "--permutations", "40"},
       {"are of two plans, one cut by sets and one by relabelled studies"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove(second);
    std::vector<std::string> args{folder_.path(), "--null", "permutation", "--threads", "2"};
    args.insert(args.end(), c.shard.begin(), c.shard.end());
    const EngineRun shard = runEngineBinary(args);
    ASSERT_EQ(shard.exitStatus, 0) << shard.console;
    const auto before = folderContents(folder_.path());
    const EngineRun merge = runEngineBinary({"merge", folder_.path()});
    EXPECT_EQ(merge.exitStatus, 2) << merge.console;
    for (const std::string& s : c.says) EXPECT_NE(merge.console.find(s), std::string::npos) << s << "\n" << merge.console;
    EXPECT_NE(merge.console.find("merge refused: no result file was written"), std::string::npos);
    EXPECT_EQ(folderContents(folder_.path()), before);
    std::filesystem::remove(folder_.file("DEGs.part-1-40.txt"));
    writeWholeFile(second, kept);
  }
  // Relabelled studies left out, or run twice.
  std::filesystem::remove(second);
  runPermutationShard(folder_.path(), "--relabellings", "25:40", 40);
  EXPECT_NE(runEngineBinary({"merge", folder_.path()}).console.find("relabelled studies 21 to 24 are in no part"),
            std::string::npos);
  runPermutationShard(folder_.path(), "--relabellings", "15:24", 40);
  EXPECT_NE(runEngineBinary({"merge", folder_.path()})
                .console.find("DEGs.part-relabellings-15-24.txt and DEGs.part-relabellings-1-20.txt overlap: both "
                              "hold relabelled studies 15 to 20"),
            std::string::npos);
}

TEST(PermutationShards, RefusesARangeItCannotRun) {
  ScratchFolder folder;
  folder.copyFrom(testDataPath("cases/twoclass-direct/input"));
  const struct {
    std::vector<std::string> args;
    const char* says;
  } cases[] = {
      {{"--relabellings", "1:5"}, "--relabellings FROM:TO is a shard of the permutation null"},
      {{"--relabellings", "0:5", "--null", "permutation"}, "give FROM:TO"},
      {{"--relabellings", "900:1001", "--null", "permutation"}, "the run has 1000 permutations"},
      {{"--relabellings", "1:5", "--sets", "1:3", "--null", "permutation"}, "give one of them"},
  };
  for (const auto& c : cases) {
    std::vector<std::string> args{folder.path()};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const EngineRun run = runEngineBinary(args);
    EXPECT_EQ(run.exitStatus, 2) << c.says;
    EXPECT_NE(run.console.find(c.says), std::string::npos) << run.console;
  }
  EXPECT_TRUE(std::filesystem::is_empty(folder.path()) || !fileExists(folder.file("DEGs.part-relabellings-1-5.txt")));
}

}  // namespace

// Inputs changed after a merge: the merged results are not of them, so a
// shard that runs on them leaves Success.txt at 0 (until the next merge); a
// shard on the same inputs leaves it at 1.
TEST(Shard, OnChangedInputsTheFolderNoLongerClaimsFinishedResults) {
  ScratchFolder folder;
  folder.copyFrom(testDataPath("cases/twoclass-direct/input"));
  runShards(folder.path(), 15);
  ASSERT_EQ(runEngineBinary({"merge", folder.path()}).exitStatus, 0);
  ASSERT_EQ(runEngineBinary({folder.path(), "--sets", "1:15"}).exitStatus, 0);
  EXPECT_EQ(readWholeFile(folder.file("Success.txt")), "           1\n");
  std::string data = readWholeFile(folder.file("LR_data.txt"));
  data.replace(data.find("-0.31"), 5, "-0.32");
  writeWholeFile(folder.file("LR_data.txt"), data);
  ASSERT_EQ(runEngineBinary({folder.path(), "--sets", "1:15"}).exitStatus, 0);
  EXPECT_EQ(readWholeFile(folder.file("Success.txt")), "           0\n");
}
