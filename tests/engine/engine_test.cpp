// The engine as a front end sees it: folders in, files, console and exit
// status out.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "test_support.h"

namespace fs = std::filesystem;

namespace {

const char* const kSettings = "0.05 0 0 1 0\n";
const char* const kData =
    "2 6 0 0\n"
    "3 3\n"
    "0.1 0.2 0.3 1.1 1.3 1.2 g1\n"
    "0.5 -0.1 0.2 0.4 0.1 0.3 g2\n"
    "1 2 3 4 5 6 g3\n"
    "0.3 0.1 -9999999 0.2 0.8 0.5 g4\n"
    "2 2.5 2.2 0.1 0.2 0.4 g5\n"
    "0.7 0.1 0.4 0.4 0.2 0.1 g6\n";
const char* const kSets = "2 3\n3 1 2 3\n2 4 6\n";

struct Study {
  std::string settings = kSettings, data = kData, sets = kSets;
};

void writeStudy(const ScratchFolder& folder, const Study& s) {
  writeWholeFile(folder.file("class_perm_params.txt"), s.settings);
  writeWholeFile(folder.file("LR_data.txt"), s.data);
  writeWholeFile(folder.file("GeneSet_data.txt"), s.sets);
}

std::string successOf(const ScratchFolder& folder) {
  return fileExists(folder.file("Success.txt")) ? readWholeFile(folder.file("Success.txt")) : "none";
}

bool consoleHas(const EngineRun& run, const std::string& line) {
  for (const std::string& l : splitLines(run.console))
    if (l == line) return true;
  return false;
}

TEST(Engine, SmallStudyRunsToTheEnd) {
  ScratchFolder folder;
  writeStudy(folder, {});
  const EngineRun run = runEngineBinary({folder.path()});
  ASSERT_EQ(run.exitStatus, 0) << run.console;
  EXPECT_EQ(successOf(folder), "           1\n");
  const std::vector<std::string> p = splitLines(readWholeFile(folder.file("Pvalues.txt")));
  ASSERT_EQ(p.size(), 7u);
  EXPECT_EQ(p[0], " index  p");
  EXPECT_EQ(readWholeFile(folder.file("Regpar.txt")), " a,  b,  KSstat,  KScond\n");
  EXPECT_TRUE(consoleHas(run, " Finished writing output files"));
  EXPECT_TRUE(consoleHas(run, " computation for list           2 \tout of           2 \tcompleted"));
  // Nothing is left under a temporary name; the lock file stays.
  for (const auto& e : fs::directory_iterator(folder.path()))
    EXPECT_TRUE(e.path().filename().string()[0] != '.' || e.path().filename() == ".gsengine.lock")
        << e.path();
  EXPECT_EQ(run.errors, "");
}

// One row per kind of fault. The rule: 2 when the input is at fault (an
// argument, a missing input file, a malformed or out-of-range value, a failed
// design or gene set check), 1 when the system is.
struct BadInput {
  const char* name;
  std::function<void(Study&)> change;
  std::vector<std::string> lines;  // expected on the console, in order
  int exitStatus;
  const char* success;  // Success.txt afterwards
  std::vector<std::string> arguments = {};    // after the folder
  std::vector<std::string> environment = {};  // "NAME=value"
  std::function<void(const ScratchFolder&)> prepare = nullptr;  // after the study is written
};

const char* const kUsageLine =
    " usage: gsengine FOLDER [--threads N] [--sets FROM:TO | --relabellings FROM:TO] [--seed N] [--null MODE] | "
    "gsengine merge FOLDER";

TEST(Engine, BadInputsStopWithTheirMessage) {
  const std::string flagged =
      "2 3 0 0\n3 3\n0.1 0.2 0.3 1.1 1.3 1\n0.5 -0.1 0.2 0.4 0.1 0.3 1\n1 2 3 4 5 6 1\n";
  const std::vector<BadInput> cases = {
      {"settings with four values", [](Study& s) { s.settings = "0.05 0 0 1\n"; },
       {" class_perm_params.txt: the file ends in the five settings"}, 2, "           0\n"},
      {"1.5 for an integer setting", [](Study& s) { s.settings = "0.05 1.5 0 1 0\n"; },
       {" class_perm_params.txt: line 1: expected an integer, found '1.5'"}, 2, "           0\n"},
      {"NA in a log-ratio", [](Study& s) { s.data.replace(s.data.find("0.4 0.1 0.3"), 3, "NA "); },
       {" LR_data.txt: line 4: expected a number, found 'NA'"}, 2, "           0\n"},
      {"a row one value short falls out of step",
       [&](Study& s) {
         s.settings = "0.05 1 0 1 0\n";
         s.data = flagged;
         s.data.replace(s.data.find("1.3 1\n"), 6, "1\n");
       },
       {" LR_data.txt: line 4: expected an integer, found '-0.1'"}, 2, "           0\n"},
      {"fewer gene rows than nspot", [](Study& s) { s.data.replace(0, 7, "2 7 0 0"); },
       {" LR_data.txt: the file ends in the values of gene 7"}, 2, "           0\n"},
      {"ngroup below 2", [](Study& s) { s.data[0] = '1'; }, {" input error: ngroup < 2"}, 2,
       "           0\n"},
      {"paired with three classes", [](Study& s) { s.data.replace(0, 7, "3 6 1 0"); },
       {" input error: paired test but ngroup > 2"}, 2, "           0\n"},
      {"negative class size", [](Study& s) { s.data.replace(s.data.find("3 3\n"), 3, "3 -3"); },
       {" input error: class size 2 is negative (-3)"}, 2, "           0\n"},
      {"class sizes past 32 bits",
       [](Study& s) { s.data.replace(s.data.find("3 3\n"), 3, "2000000000 2000000000"); },
       {" input error: the class sizes add up to 4000000000 arrays, more than 2147483647"}, 2,
       "           0\n"},
      {"nspot of 2000000000", [](Study& s) { s.data.replace(0, 7, "2 2000000000 0 0"); },
       {" input error: nspot x arrays = 12000000000 values, more than 2147483647"}, 2, "           0\n"},
      {"survivalAnalysis 2", [](Study& s) { s.settings = "0.05 0 2 1 0\n"; },
       {" input error: class_perm_params.txt: line 1: survivalAnalysis is 2, it must be 0 or 1"}, 2,
       "           0\n"},
      {"linearApproximation -1 on the fifth line", [](Study& s) { s.settings = "0.05\n0\n0\n1\n-1\n"; },
       {" input error: class_perm_params.txt: line 5: linearApproximation is -1, it must be 0 or 1"},
       2, "           0\n"},
      {"paired 2", [](Study& s) { s.data.replace(0, 7, "2 6 2 0"); },
       {" input error: LR_data.txt: line 1: paired is 2, it must be 0 or 1"}, 2, "           0\n"},
      {"singleClassEvent 2 with one class",
       [](Study& s) {
         s.settings = "0.05 0 1 1 0\n";
         s.data.replace(0, 12, "1 6 0 2\n6\n1 2 3 4 5 6\n");
       },
       {" input error: LR_data.txt: line 1: singleClassEvent is 2, it must be 0 (every array "
        "censored) or 1 (every array an event) when all arrays are in class 1"},
       2, "           0\n"},
      {"singleClassEvent -1 with an empty second class",
       [](Study& s) {
         s.settings = "0.05 0 1 1 0\n";
         s.data.replace(0, 12, "2 6 0 -1\n6 0\n1 2 3 4 5 6\n");
       },
       {" input error: LR_data.txt: line 1: singleClassEvent is -1, it must be 0 (every array "
        "censored) or 1 (every array an event) when all arrays are in class 1"},
       2, "           0\n"},
      {"member 0",
       [](Study& s) { s.sets = "2 3\n3 1 0 3\n2 4 6\n"; },
       {" GeneSet_data.txt: line 2: gene set 1 names gene 0; members are gene numbers from 1 to 6, the gene rows of LR_data.txt in order.",
        " Please check the GeneSet_data.txt or LR_data.txt file.", " The program is now aborted."},
       2, "           0\n"},
      {"member -9", [](Study& s) { s.sets = "2 3\n3 1 2 3\n2 -9 6\n"; },
       {" GeneSet_data.txt: line 3: gene set 2 names gene -9; members are gene numbers from 1 to 6, the gene rows of LR_data.txt in order."},
       2, "           0\n"},
      {"a row one value short, no use flag",
       [](Study& s) { s.data.replace(s.data.find("0.1 0.3 g2"), 10, "0.1"); },
       {" LR_data.txt: line 4: the row of gene 2 holds 5 values where 6 (one log-ratio per array) are needed; read "
        "on, it would take the next line's values (write each row's values on its one line)"},
       2, "           0\n"},
      {"survival times one short",
       [](Study& s) {
         s.settings = "0.05 0 1 1 0\n";
         s.data.replace(s.data.find("3 3\n"), 4, "3 3\n1 2 3 4 5\n");
       },
       {" LR_data.txt: line 3: the row of the survival times holds 5 values where 6 (one per array) are needed; "
        "read on, it would take the next line's values (write each row's values on its one line)"},
       2, "           0\n"},
      {"a negative survival time",
       [](Study& s) {
         s.settings = "0.05 0 1 1 0\n";
         s.data.replace(s.data.find("3 3\n"), 4, "3 3\n1 2 -3.5 4 5 6\n");
       },
       {" input error: LR_data.txt: line 3: the survival time of array 3 is -3.5; survival times are at or above 0"},
       2, "           0\n"},
      {"class sizes 6 and 0", [](Study& s) { s.data.replace(s.data.find("3 3\n"), 3, "6 0"); },
       {" input error: LR_data.txt: line 2: class 2 has 0 arrays; every class of a comparison needs arrays"}, 2,
       "           0\n"},
      {"member G0 + 1", [](Study& s) { s.sets = "2 3\n3 1 2 3\n2 4 7\n"; },
       {" Some gene index in a gene set is larger than the total number of genes."}, 2,
       "           0\n"},
      {"set size above M", [](Study& s) { s.sets = "2 3\n3 1 2 3\n4 4 6 1 2\n"; },
       {" input error: gene set 2 has 4 members, more than the declared maximum 3"}, 2,
       "           0\n"},
      {"negative set size", [](Study& s) { s.sets = "2 3\n-1\n2 4 6\n"; },
       {" input error: gene set 1 has a negative size (-1)"}, 2, "           0\n"},
      {"negative number of sets", [](Study& s) { s.sets = "-2 3\n"; },
       {" input error: the number of gene sets is negative (-2)"}, 2, "           0\n"},
      {"maximum set size above 5000", [](Study& s) { s.sets = "1 5001\n2 1 2\n"; },
       {" The maximum gene number in a gene set (5001) is larger than the limit of the program (5000).",
        " Please check the GeneSet_data.txt or LR_data.txt file."},
       2, "           0\n"},
      {"zero gene sets", [](Study& s) { s.sets = "0 0\n"; },
       {" The number of gene sets to investigate is zero. The program exits."}, 0, "           1\n"},
      {"truncated gene set file", [](Study& s) { s.sets = "2 3\n3 1 2 3\n2 4\n"; },
       {" GeneSet_data.txt: the file ends in gene set 2"}, 2, "           0\n"},
      {"a gene number past 32 bits", [](Study& s) { s.sets = "2 3\n3 1 2 2147483648\n2 4 6\n"; },
       {" GeneSet_data.txt: line 2: expected an integer, found '2147483648'"}, 2, "           0\n"},
      {"a log-ratio of 1e155",
       [](Study& s) { s.data.replace(s.data.find("2 2.5 2.2"), 9, "2 1e155 2.2"); },
       {" LR_data.txt: line 7: the log-ratio 1e+155 is above 1e+100, the largest log-ratio the "
        "engine takes"},
       2, "           0\n"},
      {"a survival time of 2e100",
       [](Study& s) {
         s.settings = "0.05 0 1 1 0\n";
         s.data.replace(s.data.find("3 3\n"), 4, "3 3\n1 2 3 4 2e100 6\n");
       },
       {" LR_data.txt: line 3: the survival time 2e+100 is above 1e+100, the largest survival time "
        "the engine takes"},
       2, "           0\n"},
      {"LR_data.txt is a folder", [](Study&) {}, {" LR_data.txt: not a regular file (it is a folder)"}, 2,
       "           0\n", {}, {},
       [](const ScratchFolder& f) {
         fs::remove(f.file("LR_data.txt"));
         fs::create_directory(f.file("LR_data.txt"));
       }},
      {"GeneSet_data.txt is a FIFO with no writer", [](Study&) {},
       {" GeneSet_data.txt: not a regular file (it is a FIFO)"}, 2, "           0\n", {}, {},
       [](const ScratchFolder& f) {
         fs::remove(f.file("GeneSet_data.txt"));
         ASSERT_EQ(mkfifo(f.file("GeneSet_data.txt").c_str(), 0644), 0);
       }},
      {"class_perm_params.txt is a device", [](Study&) {},
       {" class_perm_params.txt: not a regular file (it is a device)"}, 2, "           0\n", {}, {},
       [](const ScratchFolder& f) {
         fs::remove(f.file("class_perm_params.txt"));
         fs::create_symlink("/dev/zero", f.file("class_perm_params.txt"));
       }},
      {"--threads without a value", [](Study&) {},
       {" --threads needs a value: a whole number from 1 to 4096", kUsageLine}, 2, "           0\n",
       {"--threads"}},
      {"--threads 0", [](Study&) {},
       {" --threads must be a whole number from 1 to 4096, not '0'", kUsageLine}, 2, "           0\n",
       {"--threads", "0"}},
      {"--threads -1", [](Study&) {},
       {" --threads must be a whole number from 1 to 4096, not '-1'", kUsageLine}, 2, "           0\n",
       {"--threads", "-1"}},
      {"--threads abc", [](Study&) {},
       {" --threads must be a whole number from 1 to 4096, not 'abc'", kUsageLine}, 2, "           0\n",
       {"--threads", "abc"}},
      {"--threads above the limit", [](Study&) {},
       {" --threads must be a whole number from 1 to 4096, not '4097'", kUsageLine}, 2,
       "           0\n", {"--threads", "4097"}},
      {"an unknown option", [](Study&) {}, {" unknown option '--thread'", kUsageLine}, 2,
       "           0\n", {"--thread", "4"}},
      {"--threads given twice", [](Study&) {}, {" --threads is given twice; give it once", kUsageLine}, 2,
       "           0\n", {"--threads", "0", "--threads", "2"}},
      // A shard leaves Success.txt to the whole run and the merge.
      {"--sets given twice", [](Study&) {}, {" --sets is given twice; give it once", kUsageLine}, 2,
       "none", {"--sets", "1:1", "--sets", "2:2"}},
      {"two folders", [](Study&) {}, {" one working folder only: '/tmp' is a second one", kUsageLine},
       2, "           0\n", {"/tmp"}},
      {"GSENGINE_THREADS garbage", [](Study&) {},
       {" GSENGINE_THREADS must be a whole number from 1 to 4096, not '4x'", kUsageLine}, 2,
       "           0\n", {}, {"GSENGINE_THREADS=4x"}},
  };
  for (const BadInput& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchFolder folder;
    Study s;
    c.change(s);
    writeStudy(folder, s);
    if (c.prepare) c.prepare(folder);
    std::vector<std::string> args = {folder.path()};
    args.insert(args.end(), c.arguments.begin(), c.arguments.end());
    const EngineRun run = runEngineBinary(args, c.environment);
    EXPECT_EQ(run.exitStatus, c.exitStatus) << run.console;
    EXPECT_EQ(successOf(folder), c.success);
    const std::vector<std::string> lines = splitLines(run.console);
    auto at = lines.begin();
    for (const std::string& want : c.lines) {
      at = std::find(at, lines.end(), want);
      EXPECT_NE(at, lines.end()) << "missing line: " << want << "\nconsole:\n" << run.console;
    }
    EXPECT_FALSE(fileExists(folder.file("DEGs.txt")));
    EXPECT_FALSE(fileExists(folder.file("Pvalues.txt")));
  }
}

TEST(Engine, MissingFilesAndFolders) {
  {
    ScratchFolder folder;
    writeStudy(folder, {});
    fs::remove(folder.file("class_perm_params.txt"));
    const EngineRun run = runEngineBinary({folder.path()});
    EXPECT_EQ(run.exitStatus, 2);
    EXPECT_TRUE(consoleHas(run, " " + folder.file("class_perm_params.txt") +
                                    " file does not exist and execution stop."));
    EXPECT_EQ(successOf(folder), "           0\n");
  }
  for (const char* name : {"LR_data.txt", "GeneSet_data.txt"}) {
    ScratchFolder folder;
    writeStudy(folder, {});
    fs::remove(folder.file(name));
    const EngineRun run = runEngineBinary({folder.path()});
    EXPECT_EQ(run.exitStatus, 2);
    EXPECT_TRUE(consoleHas(run, std::string(" ") + name + ": cannot open the file (No such file or directory)"))
        << run.console;
    EXPECT_EQ(successOf(folder), "           0\n");
  }
  const EngineRun none = runEngineBinary({});
  EXPECT_EQ(none.exitStatus, 2);
  EXPECT_TRUE(consoleHas(none, " No working path is supplied. Program stops."));
  const EngineRun missing = runEngineBinary({"/nonexistent/folder   "});
  EXPECT_EQ(missing.exitStatus, 2);
  EXPECT_TRUE(consoleHas(missing, " exists           0"));
  EXPECT_TRUE(consoleHas(missing, " /nonexistent/folder folder does not exist. Program terminated."));
  const EngineRun tooLong = runEngineBinary({std::string(451, 'x')});
  EXPECT_TRUE(consoleHas(tooLong, " Workpath name is too long. Stop"));
  const EngineRun justFits = runEngineBinary({std::string(450, 'x') + "   "});
  EXPECT_TRUE(consoleHas(justFits, " exists           0"));
  EXPECT_EQ(runEngineBinary({"--help"}).exitStatus, 0);
}

// Blanks at the end belong to a folder's name: a folder named so is used as
// given; without one the run is refused, and the name without the blanks
// (another folder) is never touched.
TEST(Engine, FolderNamesEndingInBlanks) {
  ScratchFolder folder;
  writeStudy(folder, {});
  const EngineRun refused = runEngineBinary({folder.path() + "/   "});
  EXPECT_EQ(refused.exitStatus, 2) << refused.console;
  EXPECT_TRUE(consoleHas(refused, " " + folder.path() + "/ folder does not exist. Program terminated.")) << refused.console;
  EXPECT_TRUE(consoleHas(refused, " the folder name '" + folder.path() + "/   ' ends in a blank, and no folder has that "
                                  "name; blanks are part of a folder's name, so the run does not use '" + folder.path() +
                                  "/' in its place"))
      << refused.console;
  EXPECT_EQ(successOf(folder), "none");
  const std::string blank = folder.file("study ");
  fs::create_directory(blank);
  for (const char* name : {"class_perm_params.txt", "LR_data.txt", "GeneSet_data.txt"})
    fs::copy_file(folder.file(name), blank + "/" + name);
  fs::create_directory(folder.file("study"));
  const EngineRun run = runEngineBinary({blank});
  EXPECT_EQ(run.exitStatus, 0) << run.console;
  EXPECT_EQ(readWholeFile(blank + "/Success.txt"), "           1\n");
  EXPECT_TRUE(fs::is_empty(folder.file("study")));
}

// The system at fault: exit 1 and Success.txt 0. (A full disk, threads that
// cannot be had and signals are in the run folder's fault table.)
TEST(Engine, SystemFaultsExitWith1) {
  {
    SCOPED_TRACE("a folder where a result file must go");
    ScratchFolder folder;
    writeStudy(folder, {});
    fs::create_directory(folder.file("DEGs.txt"));
    writeWholeFile(folder.file("DEGs.txt/keep"), "x");
    const EngineRun run = runEngineBinary({folder.path()});
    EXPECT_EQ(run.exitStatus, 1);
    EXPECT_TRUE(consoleHas(run, " DEGs.txt: cannot remove the earlier run's file in " + folder.path() +
                                    " (Is a directory)"))
        << run.console;
    EXPECT_EQ(successOf(folder), "           0\n");
  }
#if !defined(__SANITIZE_ADDRESS__)
  {
    SCOPED_TRACE("a study that really holds more than the memory to be had");
    ScratchFolder folder;
    Study s;
    const int genes = 30000, arrays = 1000;
    s.data = "2 " + std::to_string(genes) + " 0 0\n500 500\n";
    std::string row;
    for (int j = 0; j < arrays; ++j) row += j == 0 ? "1" : " 1";
    row += '\n';
    s.data.reserve(s.data.size() + row.size() * genes);
    for (int g = 0; g < genes; ++g) s.data += row;
    writeStudy(folder, s);
    const EngineRun run = runEngineBinary({folder.path(), "--threads", "1"}, {}, 192L << 20);
    EXPECT_EQ(run.exitStatus, 1) << run.console;
    EXPECT_NE(run.console.find(" out of memory: cannot hold the log-ratio matrix of nspot = 30000 "
                               "genes by 1000 arrays ("),
              std::string::npos)
        << run.console;
    EXPECT_EQ(successOf(folder), "           0\n");
  }
#endif
}

TEST(Engine, UnreadableInputIsASystemFault) {
  if (geteuid() != 0) GTEST_SKIP() << "running the engine as the user nobody needs root";
  ScratchFolder folder;
  writeStudy(folder, {});
  chmod(folder.file("LR_data.txt").c_str(), 0600);
  for (const auto& e : fs::directory_iterator(folder.path()))
    if (e.path().filename() != "LR_data.txt") (void)chown(e.path().c_str(), 65534, 65534);
  (void)chown(folder.path().c_str(), 65534, 65534);
  EngineStart start;
  start.userId = 65534;
  const EngineRun run = runEngineBinary({folder.path()}, start);
  if (run.exitStatus == 126 || run.exitStatus == 127)
    GTEST_SKIP() << "the user nobody cannot run " GSENGINE_BINARY;
  EXPECT_EQ(run.exitStatus, 1) << run.console;
  EXPECT_TRUE(consoleHas(run, " LR_data.txt: cannot open the file (Permission denied)")) << run.console;
  EXPECT_EQ(successOf(folder), "           0\n");
}

// A declared count costs memory only as far as the file holds values: peak
// resident memory of the whole process, from getrusage of the child.
// AddressSanitizer's shadow memory and its quarantine of freed blocks add to
// every allocation, so the sanitizer build gets twice the room; the bound
// that matters is the plain build's.
#if defined(__SANITIZE_ADDRESS__)
constexpr long kDeclaredCountPeakKb = 128 * 1024;
#else
constexpr long kDeclaredCountPeakKb = 64 * 1024;
#endif

TEST(Engine, MemoryFollowsTheDataNotADeclaredCount) {
  struct Case {
    const char* name;
    std::function<void(Study&)> change;
  };
  const std::vector<Case> cases = {
      {"2147483647 genes of one array in 25 bytes",
       [](Study& s) {
         s.settings = "0.05 0 1 1 0\n";
         s.data = "1 2147483647 0 0\n1\n5\n1 1\n";
       }},
      {"1073741823 genes of two arrays", [](Study& s) { s.data = "2 1073741823 0 0\n1 1\n1 2\n"; }},
      {"2000000000 classes", [](Study& s) { s.data = "2000000000 1 0 0\n1 1\n"; }},
      {"classes of 1000000000 arrays", [](Study& s) { s.data = "2 1 0 0\n1000000000 1000000000\n"; }},
      {"200000000 gene sets in 16 bytes", [](Study& s) { s.sets = "200000000 3\n2 1\n"; }},
      {"a file that holds a 40th of its declared genes",
       [](Study& s) {
         const int genes = 50000;
         s.data = "2 " + std::to_string(40 * genes) + " 0 0\n10 10\n";
         for (int g = 0; g < genes; ++g) s.data += "1 2 3 4 5 6 7 8 9 1 2 3 4 5 6 7 8 9 1 2\n";
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchFolder folder;
    Study s;
    c.change(s);
    writeStudy(folder, s);
    const EngineRun run = runEngineBinary({folder.path()});
    EXPECT_EQ(run.exitStatus, 2) << run.console;
    EXPECT_LT(run.peakResidentKb, kDeclaredCountPeakKb) << run.console;
  }
}

// Content the layout discards is reported on standard error, one line per
// kind, while the console, the results and the exit status stay as they are.
TEST(Engine, SurplusContentIsWarnedAbout) {
  ScratchFolder plain, surplus;
  writeStudy(plain, {});
  Study s;
  s.data.replace(s.data.find(" g2\n"), 4, " 0.9 g2\n");
  s.data.replace(s.data.find(" g5\n"), 4, " 7\n");
  s.data += "0.1 0.2 0.3 0.4 0.5 0.6\n\n0.1 0.2 0.3 0.4 0.5 0.6\n";
  s.sets = "2 3\n3 1 2 3 4\n2 4 6\n1 5\n";
  writeStudy(surplus, s);
  const EngineRun a = runEngineBinary({plain.path()});
  const EngineRun b = runEngineBinary({surplus.path()});
  ASSERT_EQ(b.exitStatus, 0) << b.console;
  EXPECT_EQ(a.console, b.console);
  for (const char* f : {"Pvalues.txt", "DEGs.txt", "Regpar.txt", "Success.txt"})
    EXPECT_EQ(readWholeFile(plain.file(f)), readWholeFile(surplus.file(f))) << f;
  EXPECT_EQ(b.errors,
            "warning: LR_data.txt: line 4: 2 gene rows hold values after their last value; they "
            "are ignored\n"
            "warning: LR_data.txt: line 9: 2 lines after the last of the 6 declared genes are ignored\n"
            "warning: GeneSet_data.txt: line 2: 1 gene set holds members after its declared size; "
            "they are ignored\n"
            "warning: GeneSet_data.txt: line 4: 1 line after the last of the 2 declared gene sets is "
            "ignored\n");
}

// Input the engine reads as the layout says, though it is seldom meant:
// the run finishes and standard error says what was done.
TEST(Engine, OddButReadableInputIsWarnedAbout) {
  struct Case {
    const char* what;
    std::function<void(Study&)> change;
    std::string warning;
  } cases[] = {
      {"paired class sizes 3 and 5",
       [](Study& s) {
         s.data = "2 3 1 0\n3 5\n1 2 3 4 5 6\n1 2 3 1 2 3\n3 2 1 1 2 3\n";
         s.sets = "1 3\n3 1 2 3\n";
       },
       "warning: LR_data.txt: line 2: the paired design's class sizes differ (3 and 5); the first, 3, is taken as the "
       "number of pairs and the second is not used\n"},
      {"a set naming gene 1 five times", [](Study& s) { s.sets = "3 5\n5 1 1 1 1 1\n2 4 6\n3 2 2 5\n"; },
       "warning: GeneSet_data.txt: line 2: gene set 1 names gene 1 5 times (2 sets name a gene more than once); every "
       "entry counts, as listed, in the set's size and its statistics\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScratchFolder folder;
    Study s;
    c.change(s);
    writeStudy(folder, s);
    const EngineRun run = runEngineBinary({folder.path()});
    EXPECT_EQ(run.exitStatus, 0) << run.console;
    EXPECT_EQ(successOf(folder), "           1\n");
    EXPECT_EQ(run.errors, c.warning);
  }
}

// --seed N is seed N; a clock seed is drawn once and recorded, so any run
// can be repeated; shards take a given seed, never the clock's.
TEST(Engine, SeedNMeansSeedNAndEveryRunRecordsItsSeed) {
  auto runWith = [](const std::string& settings, std::vector<std::string> extra, ScratchFolder& folder) {
    Study s;
    s.settings = settings;
    writeStudy(folder, s);
    std::vector<std::string> args = {folder.path()};
    args.insert(args.end(), extra.begin(), extra.end());
    return runEngineBinary(args);
  };
  ScratchFolder a, b, c, clock, repeat;
  ASSERT_EQ(runWith("0.05 0 0 1 0\n", {"--seed", "42"}, a).exitStatus, 0);
  ASSERT_EQ(runWith("0.05 0 0 1 0\n", {"--seed", "7"}, b).exitStatus, 0);
  ASSERT_EQ(runWith("0.05 0 0 0 0\n", {"--seed", "42"}, c).exitStatus, 0);
  EXPECT_NE(readWholeFile(a.file("DEGs.txt")), readWholeFile(b.file("DEGs.txt")));
  // The seed setting's 0/1 does not matter once a seed is given.
  EXPECT_EQ(readWholeFile(a.file("DEGs.txt")), readWholeFile(c.file("DEGs.txt")));
  EXPECT_EQ(readWholeFile(a.file("RunSeed.txt")), "seed\t42\nsource\tgiven\n");

  const EngineRun drawn = runWith("0.05 0 0 0 0\n", {}, clock);
  ASSERT_EQ(drawn.exitStatus, 0);
  EXPECT_TRUE(consoleHas(drawn, " Random random seed will be used"));
  const std::vector<std::string> record = splitLines(readWholeFile(clock.file("RunSeed.txt")));
  ASSERT_EQ(record.size(), 2u);
  EXPECT_EQ(record[1], "source\tclock");
  ASSERT_EQ(runWith("0.05 0 0 0 0\n", {"--seed", record[0].substr(5)}, repeat).exitStatus, 0);
  EXPECT_EQ(readWholeFile(clock.file("DEGs.txt")), readWholeFile(repeat.file("DEGs.txt")));

  ScratchFolder plain;
  ASSERT_EQ(runWith("0.05 0 0 1 0\n", {}, plain).exitStatus, 0);
  EXPECT_EQ(readWholeFile(plain.file("RunSeed.txt")), "seed\t123456789\nsource\tfixed\n");

  // Shards: the clock's seed refused, a given one taken, and the merge the whole run's.
  ScratchFolder shards;
  EXPECT_EQ(runWith("0.05 0 0 0 0\n", {"--sets", "1:1"}, shards).exitStatus, 2);
  ASSERT_EQ(runWith("0.05 0 0 0 0\n", {"--sets", "1:1", "--seed", "42"}, shards).exitStatus, 0);
  ASSERT_EQ(runEngineBinary({shards.path(), "--sets", "2:2", "--seed", "42"}).exitStatus, 0);
  ASSERT_EQ(runEngineBinary({"merge", shards.path()}).exitStatus, 0);
  for (const char* f : {"DEGs.txt", "Pvalues.txt", "RunSeed.txt"})
    EXPECT_EQ(readWholeFile(shards.file(f)), readWholeFile(c.file(f))) << f;

  for (const std::vector<std::string>& bad : std::vector<std::vector<std::string>>{
           {"--seed", "0"}, {"--seed", "2147483647"}, {"--seed", "x"}, {"--seed"}, {"--seed", "1", "--seed", "2"}}) {
    ScratchFolder f;
    EXPECT_EQ(runWith("0.05 0 0 1 0\n", bad, f).exitStatus, 2) << bad.size();
  }
}

TEST(Engine, WindowsLineEndsAndByteOrderMarkReadAsPlainText) {
  auto crlf = [](std::string t) {
    std::string out = "\xEF\xBB\xBF";
    for (char c : t) {
      if (c == '\n') out += '\r';
      out += c;
    }
    return out;
  };
  ScratchFolder plain, windows;
  writeStudy(plain, {});
  writeStudy(windows, {crlf(kSettings), crlf(kData), crlf(kSets)});
  ASSERT_EQ(runEngineBinary({plain.path()}).exitStatus, 0);
  ASSERT_EQ(runEngineBinary({windows.path()}).exitStatus, 0);
  for (const char* f : {"Pvalues.txt", "DEGs.txt", "Regpar.txt", "Success.txt"})
    EXPECT_EQ(readWholeFile(plain.file(f)), readWholeFile(windows.file(f))) << f;
}

}  // namespace
