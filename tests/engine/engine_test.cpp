// The engine as a front end sees it: folders in, files, console and exit
// status out.
#include <gtest/gtest.h>

#include <sys/stat.h>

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
  // Nothing is left under a temporary name.
  for (const auto& e : fs::directory_iterator(folder.path()))
    EXPECT_NE(e.path().filename().string()[0], '.') << e.path();
}

struct BadInput {
  const char* name;
  std::function<void(Study&)> change;
  std::vector<std::string> lines;  // expected on the console, in order
  int exitStatus;
  const char* success;  // Success.txt afterwards
};

TEST(Engine, BadInputsStopWithTheirMessage) {
  const std::string flagged =
      "2 3 0 0\n3 3\n0.1 0.2 0.3 1.1 1.3 1\n0.5 -0.1 0.2 0.4 0.1 0.3 1\n1 2 3 4 5 6 1\n";
  const std::vector<BadInput> cases = {
      {"settings with four values", [](Study& s) { s.settings = "0.05 0 0 1\n"; },
       {" class_perm_params.txt: the file ends in the five settings"}, 1, "           0\n"},
      {"1.5 for an integer setting", [](Study& s) { s.settings = "0.05 1.5 0 1 0\n"; },
       {" class_perm_params.txt: line 1: expected an integer, found '1.5'"}, 1, "           0\n"},
      {"NA in a log-ratio", [](Study& s) { s.data.replace(s.data.find("0.4 0.1 0.3"), 3, "NA "); },
       {" LR_data.txt: line 4: expected a number, found 'NA'"}, 1, "           0\n"},
      {"a row one value short falls out of step",
       [&](Study& s) {
         s.settings = "0.05 1 0 1 0\n";
         s.data = flagged;
         s.data.replace(s.data.find("1.3 1\n"), 6, "1\n");
       },
       {" LR_data.txt: line 4: expected an integer, found '-0.1'"}, 1, "           0\n"},
      {"fewer gene rows than nspot", [](Study& s) { s.data.replace(0, 7, "2 7 0 0"); },
       {" LR_data.txt: the file ends in the values of gene 7"}, 1, "           0\n"},
      {"ngroup below 2", [](Study& s) { s.data.replace(0, 1, "1"); }, {" input error: ngroup < 2"}, 2,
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
       {" Some gene index in a gene set is larger than the total number of genes.",
        " Please check the GeneSet_data.txt or LR_data.txt file.", " The program is now aborted."},
       2, "           0\n"},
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
       {" GeneSet_data.txt: the file ends in gene set 2"}, 1, "           0\n"},
  };
  for (const BadInput& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchFolder folder;
    Study s;
    c.change(s);
    writeStudy(folder, s);
    const EngineRun run = runEngineBinary({folder.path()});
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
    EXPECT_EQ(run.exitStatus, 1);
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

TEST(Engine, FolderWithTrailingSlashAndBlanks) {
  ScratchFolder folder;
  writeStudy(folder, {});
  const EngineRun run = runEngineBinary({folder.path() + "/   "});
  EXPECT_EQ(run.exitStatus, 0) << run.console;
  EXPECT_EQ(successOf(folder), "           1\n");
}

// A result file that cannot be written ends the run; Success.txt stays 0 and
// the earlier result files of the run are whole.
TEST(Engine, UnwritableResultLeavesRunUnfinished) {
  ScratchFolder folder;
  writeStudy(folder, {});
  fs::create_directory(folder.file("DEGs.txt"));
  writeWholeFile(folder.file("DEGs.txt/keep"), "x");
  const EngineRun run = runEngineBinary({folder.path()});
  EXPECT_EQ(run.exitStatus, 1);
  EXPECT_NE(run.console.find(" DEGs.txt: cannot write the file in"), std::string::npos) << run.console;
  EXPECT_EQ(successOf(folder), "           0\n");
  EXPECT_EQ(splitLines(readWholeFile(folder.file("Pvalues.txt"))).size(), 7u);
}

TEST(Engine, StorageThatCannotBeHadIsRefused) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "an address-space limit does not mix with AddressSanitizer";
#else
  ScratchFolder folder;
  Study s;
  s.data.replace(0, 7, "2 300000000 0 0");
  writeStudy(folder, s);
  const EngineRun run = runEngineBinary({folder.path()}, {}, 1L << 31);
  EXPECT_EQ(run.exitStatus, 1);
  EXPECT_TRUE(consoleHas(run, " out of memory: cannot hold the log-ratio matrix of nspot = 300000000 "
                              "genes by 6 arrays (1800000000 values of 8 bytes)"))
      << run.console;
  EXPECT_EQ(successOf(folder), "           0\n");
#endif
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
