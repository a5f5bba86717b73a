// prepare keeps the folder's promises whatever it is given: every case runs
// the binary into a folder that holds an earlier prepared and finished run,
// and then the exit status follows the one rule (0 written, 2 the input is
// at fault, 1 the system is), Success.txt is 1 only over that one run's
// files, no input is overwritten, memory stays bounded, and the message
// names the file, line and value.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cmath>
#include <filesystem>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "study/prepare/gzip_support.h"
#include "test_support.h"

namespace fs = std::filesystem;

namespace {

// The address sanitizer's own storage adds a few hundred megabytes to any
// process; a bound on memory then only tells growth from none.
#if defined(__SANITIZE_ADDRESS__)
constexpr long kSanitizerMemoryFactor = 8;
#else
// Without the sanitizer a case's bound holds as written, for example 200000 KB.
constexpr long kSanitizerMemoryFactor = 1;
#endif

std::string expressionText() {
  std::ostringstream out;
  out << "gene\ts1\ts2\ts3\ts4\ts5\ts6\ts7\ts8\n";
  for (int g = 1; g <= 40; ++g) {
    out << "G" << g;
    for (int s = 1; s <= 8; ++s) out << '\t' << 5.0 + std::sin(g * 1.7 + s * s * 0.31);
    out << '\n';
  }
  return out.str();
}

const char* const kSheet =
    "sample\tgroup\tsubject\tmonths\tdead\n"
    "s1\tA\tp1\t5\t1\n"
    "s2\tA\tp2\t8\t0\n"
    "s3\tA\tp3\t2\t1\n"
    "s4\tA\tp4\t9\t0\n"
    "s5\tB\tp1\t4\t1\n"
    "s6\tB\tp2\t7\t1\n"
    "s7\tB\tp3\t3\t0\n"
    "s8\tB\tp4\t6\t1\n";

const char* const kSets =
    "SET_A\tna\tG1\tG2\tG3\tG4\tG5\tG6\n"
    "SET_B\tna\tG3\tG6\tG9\tG12\tG15\tG18\n";

// The inputs of a case, and the command line that prepares them into `out`.
struct Inputs {
  // Must stay the first member: the paths below are made from it, and members are initialised in
  // the order of their declaration.
  ScratchFolder folder;
  std::string expression = folder.file("expression.tsv");
  std::string samples = folder.file("samples.tsv");
  std::string sets = folder.file("sets.gmt");
  std::string out = folder.file("study");
  // The design's value is at index 1, where a case overwrites it.
  std::vector<std::string> options = {"--design", "two-class", "--class-column", "group", "--min-size", "3"};

  // The inputs start out sound, so that an earlier run can succeed before a case spoils them.
  Inputs() {
    writeWholeFile(expression, expressionText());
    writeWholeFile(samples, kSheet);
    writeWholeFile(sets, kSets);
  }
  // Built anew at each call, so a case that changes a path or an option after the earlier run
  // changes the next command line too. The study folder goes last, after whatever options a case
  // has added.
  std::vector<std::string> args() const {
    std::vector<std::string> a = {"prepare", "--expression", expression, "--samples", samples, "--gene-sets", sets};
    a.insert(a.end(), options.begin(), options.end());
    a.push_back(out);
    return a;
  }
  // Replaces `from` (once) in the table's text.
  void changeTable(const std::string& from, const std::string& to) {
    std::string text = readWholeFile(expression);
    // `from` must be in the text: if it is not found, replace throws std::out_of_range, and a
    // change that no longer fits the table cannot pass unnoticed.
    text.replace(text.find(from), from.size(), to);
    writeWholeFile(expression, text);
  }
};

using Files = std::map<std::string, std::string>;

// The regular files of a folder, by name (a FIFO is never opened).
Files regularFilesOf(const std::string& folder) {
  // Subfolders are not entered, so a listing of the inputs' folder leaves out the study folder
  // that lies inside it. Comparing two of these maps compares both names and contents.
  Files out;
  for (const auto& e : fs::directory_iterator(folder))
    if (e.is_regular_file() && !e.is_symlink()) out[e.path().filename().string()] = readWholeFile(e.path().string());
  return out;
}

// One case: what it changes, and what the second prepare must then do. `errorsHave` may hold the
// words EXPR or ABSENT, which the test replaces with paths that are not known until the scratch
// folder exists. The last two fields may be left out.
struct PrepareFault {
  const char* name;
  // Changes the inputs or the command line; may start the run itself
  // otherwise (args, start); returns "skip: why" to skip.
  std::function<std::string(Inputs&, EngineStart&)> change;
  int exitStatus;
  std::string errorsHave;  // a piece of standard error
  // In kilobytes; 0 sets no bound.
  long peakResidentKbAtMost = 0;
  std::function<void(const Inputs&)> after = nullptr;
};

// The one assertion every case shares; an empty text when it holds.
std::string folderProblems(const Inputs& in, const EngineRun& run, const Files& inputsBefore, const Files& earlierRun) {
  // The problems are gathered instead of stopping at the first, so one failure shows all that went
  // wrong.
  std::string problems;
  if (run.exitStatus < 0 || run.exitStatus > 2) problems += "exit status " + std::to_string(run.exitStatus) + "\n";
  if (regularFilesOf(in.folder.path()) != inputsBefore) problems += "an input was changed\n";
  // In the case of the absent parent there is no study folder to look at.
  if (fs::is_directory(in.out)) {
    const Files now = regularFilesOf(in.out);
    const auto success = now.find("Success.txt");
    // The run under test is a prepare, which does not finish a study. A Success.txt of 1 can
    // therefore only be the earlier run's, and is right only while every file is still as that run
    // left it, as after a refusal that wrote nothing.
    if (success != now.end() && success->second == "           1\n" && now != earlierRun)
      problems += "Success.txt is 1 over files that are not all one run's\n";
    // Files are written under a name with a leading dot, such as ".LR_data.txt." and more, until
    // they are whole. The lock file is the one dotted name that may stay.
    for (const auto& [name, text] : now)
      if (name.size() > 1 && name[0] == '.' && name != ".gsengine.lock") problems += "temporary file left: " + name + "\n";
  }
  return problems;
}

auto withOptions(std::vector<std::string> extra) {
  // The words are captured by copy, because the case runs long after this function has returned.
  return [extra](Inputs& in, EngineStart&) {
    in.options.insert(in.options.end(), extra.begin(), extra.end());
    return std::string();
  };
}

auto withTableChange(std::string from, std::string to) {
  return [from, to](Inputs& in, EngineStart&) {
    in.changeTable(from, to);
    return std::string();
  };
}

// A table of `genes` rows on the eight samples of kSheet.
std::string largeTable(int genes) {
  // Built by plain appending, since the cases ask for up to two million rows of about 25 bytes,
  // near 49 MB in all.
  std::string table = "gene\ts1\ts2\ts3\ts4\ts5\ts6\ts7\ts8\n";
  for (int g = 0; g < genes; ++g) {
    table += 'G';
    table += std::to_string(g);
    table += "\t1\t2\t3\t4\t5\t6\t7\t";
    table += std::to_string(g % 9);
    table += '\n';
  }
  return table;
}

// A signal once prepare writes LR_data.txt under its temporary name.
auto signalWhileWriting(int signal) {
  return [signal](Inputs& in, EngineStart& start) {
    // Large enough that writing takes a while and the watcher below can catch it under way.
    writeWholeFile(in.expression, largeTable(2000000));
    const std::string out = in.out;
    start.whileRunning = [out, signal](int pid) {
      // Looks every 100 microseconds, at most 200000 times, which is at least 20 seconds. If the
      // temporary file is not seen by then the signal is sent all the same.
      for (int i = 0; i < 200000; ++i) {
        bool writing = false;
        // With an error code, a folder that cannot be opened gives an empty listing instead of an
        // exception.
        std::error_code ec;
        for (const auto& e : fs::directory_iterator(out, ec))
          writing = writing || e.path().filename().string().rfind(".LR_data.txt.", 0) == 0;
        if (writing) break;
        usleep(100);
      }
      kill(pid, signal);
    };
    return std::string();
  };
}

// Folders in the study folder where its files go: each of those files'
// writes fails, and the first of them in the folder's order is the one told.
auto foldersInPlaceOf(std::vector<std::string> names) {
  return [names](Inputs& in, EngineStart&) {
    for (const std::string& name : names) {
      // The earlier run's file has to go first, as a folder cannot be made under a name that is
      // taken. The folder then blocks the new file from being put there.
      fs::remove(in.out + "/" + name);
      fs::create_directory(in.out + "/" + name);
    }
    return std::string();
  };
}

// The folder's lock, held by this test process as a run would hold it.
int heldLock = -1;

// The list is built once, at the first call. The suite's size, the names of the tests and the
// cases themselves are all read from it by index.
const std::vector<PrepareFault>& prepareFaults() {
  static const std::vector<PrepareFault> cases = {
      {"a misspelt option",
       [](Inputs& in, EngineStart&) {
         in.options.push_back("--expresion");
         in.options.push_back(in.expression);
         return std::string();
       },
       2, "error: unknown option --expresion (did you mean --expression?)"},
      {"--threads 0", withOptions({"--threads", "0"}), 2, "error: --threads: give a whole number from 1 to 4096, not '0'"},
      {"--min-size 99999999999", withOptions({"--min-size", "99999999999"}), 2,
       "error: --min-size: give a whole number from 1 to 5000, not '99999999999'"},
      {"--seed -1", withOptions({"--seed", "-1"}), 2, "error: --seed: give a whole number from 0 to 2147483646, not '-1'"},
      {"--alpha abc", withOptions({"--alpha", "abc"}), 2,
       "error: --alpha: give a number between 0 and 1 (0 and 1 themselves excluded), not 'abc'"},
      {"--min-present 2", withOptions({"--min-present", "2"}), 2, "error: --min-present: give a number between 0 and 1, not '2'"},
      {"--design pared", [](Inputs& in, EngineStart&) {
         // Replaces the value after --design, so the command line has one design and it is the
         // misspelt one.
         in.options[1] = "pared";
         return std::string();
       },
       2, "error: --design: give one of two-class, multi-class, paired, survival; not 'pared'"},
      {"a study folder in a folder that does not exist",
       [](Inputs& in, EngineStart&) {
         // The parent is missing too, and prepare must refuse without creating it, which the check
         // after the run confirms.
         in.out = in.folder.file("absent/o7");
         return std::string();
       },
       2, "error: the folder ABSENT that would hold o7 does not exist; create it first", 0,
       [](const Inputs& in) { EXPECT_FALSE(fs::exists(in.folder.file("absent"))); }},
      {"a value of 1.5e101", [](Inputs& in, EngineStart&) {
         std::string text = readWholeFile(in.expression);
         // The 4 skips the line end, the two characters of "G5" and the tab, which leads to the
         // first value, in column 2. This works for gene names of two characters.
         const std::size_t row = text.find("\nG5\t") + 4;
         text.replace(row, text.find('\t', row) - row, "1.5e101");
         writeWholeFile(in.expression, text);
         return std::string();
       },
       2, "expression.tsv: line 6: column 2 ('s1'): '1.5e101' is above 1e100, the largest value the engine takes"},
      {"a value of 1e308", [](Inputs& in, EngineStart&) {
         std::string text = readWholeFile(in.expression);
         const std::size_t row = text.find("\nG9\t") + 4;
         text.replace(row, text.find('\t', row) - row, "1e308");
         writeWholeFile(in.expression, text);
         return std::string();
       },
       2, "expression.tsv: line 10: column 2 ('s1'): '1e308' is above 1e100"},
      {"a sheet row with 2 of 5 cells",
       [](Inputs& in, EngineStart&) {
         std::string sheet = kSheet;
         const std::string row = "s3\tA\tp3\t2\t1";
         // The row keeps two of its five cells, and the sheet's other rows stay whole.
         sheet.replace(sheet.find(row), row.size(), "s3\tA");
         writeWholeFile(in.samples, sheet);
         return std::string();
       },
       2, "samples.tsv: line 4: 2 fields where the header has 5"},
      {"a table row with millions of trailing empty cells", withTableChange("\nG8\t", std::string(3000000, '\t') + "\nG8\t"),
       0, "warning: " + std::string("EXPR") + ": line 8: 1 row has empty cells after the header's 9 columns; they are ignored",
       200000},
      {"a CLS file # 1 0 with labels 0 0 0 0 1 1 1 1",
       [](Inputs& in, EngineStart&) {
         in.samples = in.folder.file("classes.cls");
         writeWholeFile(in.samples, "8 2 1\n# 1 0\n0 0 0 0 1 1 1 1\n");
         // The options are replaced and not extended: a class file has no columns, so
         // --class-column must go.
         in.options = {"--design", "two-class", "--min-size", "3"};
         return std::string();
       },
       0, "label '0' is '1' (4 samples), label '1' is '0' (4 samples); the first class named, '1', is class 1",
       0,
       [](const Inputs& in) {
         // s1..s4 carry label 0, the first used: class '1', class 1, first in every gene's read.
         const std::string samples = readWholeFile(in.out + "/samples.tsv");
         EXPECT_NE(samples.find("1\ts1\t2\t1\t1\t"), std::string::npos) << samples;
         // s5 carries label 1, the second one used, and so falls in class 2, named '0'. Label and
         // class name are crossed, which is what the warning tells.
         EXPECT_NE(samples.find("5\ts5\t6\t2\t0\t"), std::string::npos) << samples;
       }},
      {"a FIFO as the table",
       [](Inputs& in, EngineStart&) {
         in.expression = in.folder.file("table.fifo");
         // Nothing ever writes to this FIFO, so a plain open for reading would wait for ever. The
         // refusal has to come from the file's kind, before it is opened that way.
         EXPECT_EQ(mkfifo(in.expression.c_str(), 0644), 0);
         return std::string();
       },
       2, "table.fifo: not a regular file (it is a FIFO or pipe, as <(...) gives)"},
      {"/dev/null as the sample sheet",
       [](Inputs& in, EngineStart&) {
         in.samples = "/dev/null";
         return std::string();
       },
       2, "error: /dev/null: not a regular file (it is a device)"},
      {"--classes \"B, A\" as typed", withOptions({"--classes", "B, A"}), 0, "class 1 'B' (4), class 2 'A' (4)"},
      {"--classes as two words", withOptions({"--classes", "B", "A"}), 2,
       "error: --classes takes the classes as one comma-separated word: --classes B,A"},
      {"a class that the column does not hold", withOptions({"--classes", "Treated,A"}), 2,
       "--classes names 'Treated', which no sample of"},
      {"a gzip of 30e6 tabs under 2 GB",
       [](Inputs& in, EngineStart& start) {
         in.expression = in.folder.file("tabs.tsv.gz");
         // 30,000,000 tabs without a line end are one line above the 16 MiB limit (16,777,216
         // bytes). The bound on memory shows that reading stops near the limit instead of taking
         // in the whole line.
         writeWholeFile(in.expression, gzippedRepeat("", '\t', 30000000));
         start.addressSpaceLimitBytes = 2L << 30;
#if defined(__SANITIZE_ADDRESS__)
         // The sanitizer reserves far more address space than 2 GiB for its shadow memory, so the
         // limit is not used there.
         start.addressSpaceLimitBytes = 0;
#endif
         return std::string();
       },
       2, "tabs.tsv.gz: line 1: longer than 16 MiB, the longest line read", 200000},
      {"a gzip holding a 128 MiB line of tabs",
       [](Inputs& in, EngineStart&) {
         in.expression = in.folder.file("line.tsv.gz");
         writeWholeFile(in.expression, gzippedRepeat(expressionText() + "G41", '\t', std::uint64_t{128} << 20));
         return std::string();
       },
       2, "line.tsv.gz: line 42: longer than 16 MiB, the longest line read", 200000},
      {"a gene set line of 128 MiB of tabs",
       [](Inputs& in, EngineStart&) {
         in.sets = in.folder.file("sets.gmt.gz");
         writeWholeFile(in.sets, gzippedRepeat(kSets + std::string("BOMB"), '\t', std::uint64_t{128} << 20));
         return std::string();
       },
       2, "sets.gmt.gz: line 3: longer than 16 MiB, the longest line read", 200000},
      {"too little memory for the study",
       [](Inputs& in, EngineStart& start) -> std::string {
#if defined(__SANITIZE_ADDRESS__)
         return "skip: the address sanitizer's shadow memory does not fit an address-space limit";
#endif
         writeWholeFile(in.expression, largeTable(500000));
         // The limit of 60 MiB covers the program itself as well as the study. The input is not at
         // fault here, so the exit status is 1 and not 2.
         start.addressSpaceLimitBytes = 60L << 20;
         return "";
       },
       1, "error: out of memory: the study needs more memory than this process may have"},
      {"a folder that a run holds",
       [](Inputs& in, EngineStart&) {
         // O_CLOEXEC keeps the engine started next from inheriting this descriptor. The lock
         // belongs to the test's own opening of the file, so the engine, which opens it
         // separately, finds it taken.
         heldLock = open((in.out + "/.gsengine.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
         EXPECT_EQ(flock(heldLock, LOCK_EX | LOCK_NB), 0);
         return std::string();
       },
       2, "is in use by another gsengine run", 0,
       [](const Inputs&) {
         // Closing the descriptor gives up the lock.
         close(heldLock);
         heldLock = -1;
       }},
      {"--seed 42", withOptions({"--seed", "42"}), 0, " --seed 42 --null exact)", 0,
       [](const Inputs& in) {
         // Finishes the prepared study with the seed that prepare's closing command names. This
         // comes after the shared checks, so the new Success.txt is not taken for the earlier
         // run's. The record must begin with the seed, marked as given.
         const EngineRun run = runEngineBinary({in.out, "--seed", "42"});
         EXPECT_EQ(run.exitStatus, 0);
         EXPECT_EQ(readWholeFile(in.out + "/RunRecord.txt").rfind("seed\t42\nsource\tgiven\n", 0), 0u);
       }},
      {"a folder where GeneSet_data.txt goes", foldersInPlaceOf({"GeneSet_data.txt"}), 1,
       "GeneSet_data.txt: cannot write the file in "},
      {"folders where class_perm_params.txt and GeneSet_data.txt go",
       foldersInPlaceOf({"GeneSet_data.txt", "class_perm_params.txt"}), 1, "class_perm_params.txt: cannot write the file in "},
      {"SIGTERM while the folder is written", signalWhileWriting(SIGTERM), 1, "stopped by SIGTERM"},
      {"SIGINT while the folder is written", signalWhileWriting(SIGINT), 1, "stopped by SIGINT"},
  };
  return cases;
}

// The parameter is an index into the list of cases.
class PrepareFaultTest : public ::testing::TestWithParam<std::size_t> {};

TEST_P(PrepareFaultTest, FolderKeepsItsPromises) {
  const PrepareFault& c = prepareFaults()[GetParam()];
  Inputs in;
  // An earlier prepared and finished run in the folder.
  const EngineRun earlierPrepare = runEngineBinary(in.args());
  // The unspoiled inputs must pass first; otherwise a failure later on would say nothing about the
  // case's own change.
  ASSERT_EQ(earlierPrepare.exitStatus, 0) << earlierPrepare.errors;
  ASSERT_EQ(runEngineBinary({in.out}).exitStatus, 0);
  // Taken once the run has finished, so it holds the Success.txt that the spoiled prepare must not
  // leave over mixed files.
  const Files earlierRun = regularFilesOf(in.out);
  EngineStart start;
  if (const std::string why = c.change(in, start); why.rfind("skip: ", 0) == 0) GTEST_SKIP() << why.substr(6);
  // Taken after the change, because the case itself rewrites the inputs. A difference found later
  // is the run's doing.
  const Files inputsBefore = regularFilesOf(in.folder.path());
  const EngineRun run = runEngineBinary(in.args(), start);
  EXPECT_EQ(folderProblems(in, run, inputsBefore, earlierRun), "") << run.errors;
  EXPECT_EQ(run.exitStatus, c.exitStatus) << run.errors;
  std::string expected = c.errorsHave;
  // The message quotes the path as it was given on the command line, which differs from run to
  // run.
  if (const std::size_t at = expected.find("EXPR"); at != std::string::npos) expected.replace(at, 4, in.expression);
  if (const std::size_t at = expected.find("ABSENT"); at != std::string::npos) expected.replace(at, 6, in.folder.file("absent"));
  // Both streams are searched, so a case that succeeds can name a piece of the normal output, such
  // as the classes chosen.
  EXPECT_NE((run.errors + run.console).find(expected), std::string::npos) << run.errors;
  if (c.peakResidentKbAtMost > 0) {
    EXPECT_LE(run.peakResidentKb, c.peakResidentKbAtMost * kSanitizerMemoryFactor);
  }
  if (c.after) c.after(in);
}

// gtest takes letters, digits and underscores in a test's name, so every other character becomes
// an underscore: "--threads 0" gives "__threads_0". Two cases must not become alike by this, since
// the names have to be unique.
std::string caseName(const ::testing::TestParamInfo<std::size_t>& info) {
  std::string name;
  for (const char* p = prepareFaults()[info.param].name; *p != '\0'; ++p)
    name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
  return name;
}

// The range stops before its end, so the indexes run from 0 to the last case, and a case added to
// the list is run without a change here.
INSTANTIATE_TEST_SUITE_P(Prepare, PrepareFaultTest, ::testing::Range<std::size_t>(0, prepareFaults().size()), caseName);

}  // namespace
