// The working folder never lies: whatever stops a run, Success.txt is 1 only
// after a run that finished, and then every result file in the folder is
// that run's; no temporary file is left behind; the exit status is 0, 1 or 2.
// Every case starts from a folder holding an earlier run's 1 and results.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "engine/atomic_file.h"
#include "engine/folder_hold.h"
#include "engine/run_folder.h"
#include "engine/termination.h"
#include "test_support.h"

namespace fs = std::filesystem;

namespace {

// The address sanitizer's own storage adds a few hundred megabytes to any
// process; a bound on memory then only tells growth from none.
#if defined(__SANITIZE_ADDRESS__)
constexpr long kSanitizerMemoryFactor = 8;
#else
constexpr long kSanitizerMemoryFactor = 1;
#endif

constexpr int kNobody = 65534;
// A user of its own for the process limit, which counts all of a user's processes.
constexpr int kLimitedUser = 65533;
const char* const kFinished = "           1\n";
const char* const kEarlier = "an earlier run's result\n";

struct Study {
  std::string settings = "0.05 0 0 1 0\n";
  std::string data =
      "2 6 0 0\n3 3\n"
      "0.1 0.2 0.3 1.1 1.3 1.2\n0.5 -0.1 0.2 0.4 0.1 0.3\n1 2 3 4 5 6\n"
      "0.3 0.1 -9999999 0.2 0.8 0.5\n2 2.5 2.2 0.1 0.2 0.4\n0.7 0.1 0.4 0.4 0.2 0.1\n";
  std::string sets = "2 3\n3 1 2 3\n2 4 6\n";
};

Study zeroSets() {
  Study s;
  s.sets = "0 0\n";
  return s;
}

// Two classes of 2 arrays, `genes` genes, one small gene set.
Study largeStudy(int genes) {
  Study s;
  s.data = "2 " + std::to_string(genes) + " 0 0\n2 2\n";
  s.data.reserve(static_cast<std::size_t>(genes) * 20);
  for (int g = 0; g < genes; ++g)
    s.data += std::to_string(g % 7) + " 0." + std::to_string(g % 10) + " 1." +
              std::to_string(g % 3) + " " + std::to_string(g % 5) + "\n";
  s.sets = "1 3\n3 1 2 3\n";
  return s;
}

// The small study with one fault of its reading.
Study withFault(const std::string& fault) {
  Study s;
  auto replace = [](std::string& text, const std::string& from, const std::string& to) {
    text.replace(text.find(from), from.size(), to);
  };
  if (fault == "short row") replace(s.data, "0.5 -0.1 0.2 0.4 0.1 0.3\n", "0.5 -0.1 0.2 0.4 0.1\n");
  if (fault == "empty class") replace(s.data, "3 3\n", "6 0\n");
  if (fault == "paired 3 and 5") {
    s.data = "2 3 1 0\n3 5\n1 2 3 4 5 6\n1 2 3 1 2 3\n3 2 1 1 2 3\n";
    s.sets = "1 3\n3 1 2 3\n";
  }
  if (fault == "gene 1 five times") s.sets = "2 5\n5 1 1 1 1 1\n2 4 6\n";
  if (fault == "members 0 and -9") s.sets = "2 3\n3 1 0 3\n2 -9 6\n";
  if (fault == "negative survival time") {
    s.settings = "0.05 0 1 1 0\n";
    replace(s.data, "3 3\n", "3 3\n1 -2 3 4 5 6\n");
  }
  return s;
}

void writeStudy(const std::string& folder, const Study& s) {
  writeWholeFile(folder + "/class_perm_params.txt", s.settings);
  writeWholeFile(folder + "/LR_data.txt", s.data);
  writeWholeFile(folder + "/GeneSet_data.txt", s.sets);
}

// What the report and analyze made of an earlier run; genes.tsv as the
// report leaves it, with prepare's listing in its first two columns.
const char* const kReportMadeGenes = "number\tidentifier\tstatistic\tp\tq\n1\tG1\t0.5\t0.6\t0.7\n2\tG2\t\t\t\n";
const char* const kGeneListing = "number\tidentifier\n1\tG1\n2\tG2\n";

void plantEarlierRun(const std::string& folder) {
  writeWholeFile(folder + "/Success.txt", kFinished);
  for (const char* name : kResultFiles) writeWholeFile(folder + "/" + name, kEarlier);
  for (const char* name : kReportFiles) writeWholeFile(folder + "/" + name, kEarlier);
  writeWholeFile(folder + "/" + kGeneListFileName, kReportMadeGenes);
  // Left by a killed run, and a file of the user's own that only looks alike.
  writeWholeFile(folder + "/.Pvalues.txt.Ab12Cd", kEarlier);
  writeWholeFile(folder + "/.Pvalues.txt.notes", "mine\n");
}

using Results = std::map<std::string, std::string>;

// The run record's thread count is the run's own choice, not a result.
std::string withoutThreadsLine(const std::string& record) {
  const std::size_t at = record.find("\nthreads\t");
  return at == std::string::npos ? record : record.substr(0, at + 1) + record.substr(record.find('\n', at + 1) + 1);
}

Results resultsIn(const std::string& folder) {
  Results out;
  for (const char* name : kResultFiles)
    if (fileExists(folder + "/" + name)) out[name] = readWholeFile(folder + "/" + name);
  if (out.count(kRunRecordFileName)) out[kRunRecordFileName] = withoutThreadsLine(out[kRunRecordFileName]);
  return out;
}

// The result files of a finished run of the study, made in a clean folder.
const Results& referenceOf(const std::string& key, const Study& study) {
  static std::map<std::string, Results> made;
  auto found = made.find(key);
  if (found != made.end()) return found->second;
  ScratchFolder clean;
  writeStudy(clean.path(), study);
  // A study the engine refuses has no results a 1 could stand over.
  const EngineRun run = runEngineBinary({clean.path()});
  return made[key] = run.exitStatus == 0 ? resultsIn(clean.path()) : Results{{"refused", run.console}};
}

// The one assertion every case shares; an empty text when it holds.
std::string folderProblems(const std::string& folder, const EngineRun& run, const Results& reference) {
  std::string problems;
  if (run.exitStatus < 0 || run.exitStatus > 2)
    problems += "exit status " + std::to_string(run.exitStatus) + "\n";
  const std::string success = fileExists(folder + "/Success.txt") ? readWholeFile(folder + "/Success.txt") : "";
  if (success == kFinished && resultsIn(folder) != reference)
    problems += "Success.txt is 1 but the result files are not all this run's\n";
  for (const auto& entry : fs::directory_iterator(folder))
    if (isEngineTemporaryName(entry.path().filename().string()))
      problems += "temporary file left: " + entry.path().filename().string() + "\n";
  if (!fileExists(folder + "/.Pvalues.txt.notes")) problems += "a file of the user's own was removed\n";
  // Whatever stops the run, nothing that describes the earlier run stays.
  for (const char* name : kReportFiles)
    if (fileExists(folder + "/" + name)) problems += std::string("the earlier run's ") + name + " stayed\n";
  const std::string genes = folder + "/" + kGeneListFileName;
  if (fileExists(genes) && readWholeFile(genes) != kGeneListing)
    problems += "genes.tsv still holds the earlier run's statistics\n";
  return problems;
}

std::string successOf(const std::string& folder) {
  return fileExists(folder + "/Success.txt") ? readWholeFile(folder + "/Success.txt") : "none";
}

bool nobodyCanRunTheEngine(int user) {
  const pid_t pid = fork();
  if (pid == 0) {
    if (setgid(static_cast<gid_t>(user)) != 0 || setuid(static_cast<uid_t>(user)) != 0) _exit(1);
    _exit(access(GSENGINE_BINARY, X_OK) == 0 ? 0 : 1);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

void chownAll(const std::string& folder, int user) {
  for (const auto& entry : fs::recursive_directory_iterator(folder))
    (void)lchown(entry.path().c_str(), static_cast<uid_t>(user), static_cast<gid_t>(user));
  (void)chown(folder.c_str(), static_cast<uid_t>(user), static_cast<gid_t>(user));
}

// A small tmpfs in a mount namespace of this test process only, so that it
// goes away with the process; empty text when mounted, else why not.
std::string mountSmallDisk(const std::string& at, long bytes) {
  if (geteuid() != 0) return "mounting a tmpfs needs root";
  static bool ownNamespace = false;
  if (!ownNamespace) {
    if (unshare(CLONE_NEWNS) != 0) return std::string("unshare(CLONE_NEWNS): ") + std::strerror(errno);
    if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
      return std::string("making mounts private: ") + std::strerror(errno);
    ownNamespace = true;
  }
  fs::create_directory(at);
  const std::string options = "size=" + std::to_string(bytes);
  if (mount("tmpfs", at.c_str(), "tmpfs", 0, options.c_str()) != 0)
    return std::string("mount tmpfs: ") + std::strerror(errno);
  return "";
}

// Fills the disk holding `folder`, then frees `pagesLeft` pages of it.
void fillDisk(const std::string& folder, long pagesLeft) {
  const std::string filler = folder + "/filler";
  const int fd = open(filler.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  const std::string block(4096, 'x');
  off_t size = 0;
  while (write(fd, block.data(), block.size()) == static_cast<ssize_t>(block.size())) size += 4096;
  if (ftruncate(fd, size - pagesLeft * 4096 > 0 ? size - pagesLeft * 4096 : 0) != 0) ADD_FAILURE();
  close(fd);
}

// Waits (up to a minute) until `ready` holds or the child has ended.
bool waitFor(int pid, const std::function<bool()>& ready) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::minutes(1);
  while (std::chrono::steady_clock::now() < until) {
    if (ready()) return true;
    siginfo_t info{};
    if (waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) != 0 ||
        info.si_pid == pid)
      return false;
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
  return false;
}

bool temporaryPvaluesIn(const std::string& folder) {
  for (const auto& entry : fs::directory_iterator(folder)) {
    const std::string name = entry.path().filename().string();
    if (name.rfind(".Pvalues.txt.", 0) == 0 && isEngineTemporaryName(name) &&
        name != ".Pvalues.txt.Ab12Cd")
      return true;
  }
  return false;
}

struct FaultCase {
  const char* name;
  std::string studyKey;  // "small", "zero sets", "large"
  // Prepares the run: fills args and start for the folder, and returns the
  // folder the run uses, or "skip: why".
  std::function<std::string(const ScratchFolder&, std::vector<std::string>& args, EngineStart&)> prepare;
  int exitStatus;  // what this fault gives
  std::function<void()> after = nullptr;  // what else the case checks
  long peakResidentKbAtMost = 0;          // the memory bound, when the case sets one
};

const Study& studyOf(const std::string& key) {
  static const std::map<std::string, Study> studies = {
      {"small", Study{}}, {"zero sets", zeroSets()}, {"large", largeStudy(1000000)},
      {"medium", largeStudy(4000)}};
  static std::map<std::string, Study> faulty;
  if (!studies.count(key) && !faulty.count(key)) faulty[key] = withFault(key);
  if (!studies.count(key)) return faulty.at(key);
  return studies.at(key);
}

// The second run of the case that starts one while another holds the folder.
EngineRun second;
// The console and folder of the case's run, for the checks of its own.
std::string lastConsole, lastFolder;
// The folder a name ending in a blank must leave alone.
std::string trimmedFolder;

const std::vector<FaultCase>& faultCases() {
  auto plain = [](std::vector<std::string> extra, std::vector<std::string> environment = {}) {
    return [extra, environment](const ScratchFolder& f, std::vector<std::string>& args, EngineStart& start) {
      args = {f.path()};
      args.insert(args.end(), extra.begin(), extra.end());
      start.environment = environment;
      return f.path();
    };
  };
  auto asUser = [](int user, long processLimit, std::vector<std::string> extra) {
    return [=](const ScratchFolder& f, std::vector<std::string>& args, EngineStart& start) -> std::string {
      if (geteuid() != 0) return "skip: switching to an unprivileged user needs root";
      if (!nobodyCanRunTheEngine(user))
        return "skip: user " + std::to_string(user) + " cannot run " GSENGINE_BINARY;
      chownAll(f.path(), user);
      if (processLimit == 0) {
        // The read-only folder: nothing in it can be removed, not even a
        // killed run's temporary file or the report of the earlier run.
        fs::remove(f.file(".Pvalues.txt.Ab12Cd"));
        for (const char* name : kReportFiles) fs::remove(f.file(name));
        fs::remove(f.file(kGeneListFileName));
        chmod(f.path().c_str(), 0555);
      }
      start.userId = user;
      start.processLimit = processLimit;
      // The leak checker needs a thread of its own at exit, which the limit refuses.
      if (processLimit > 0) start.environment = {"ASAN_OPTIONS=detect_leaks=0"};
      args = {f.path()};
      args.insert(args.end(), extra.begin(), extra.end());
      return f.path();
    };
  };
  auto smallDisk = [](long pagesLeft) {
    return [pagesLeft](const ScratchFolder& f, std::vector<std::string>& args, EngineStart&) -> std::string {
      const std::string disk = f.file("disk");
      if (std::string why = mountSmallDisk(disk, 1 << 20); !why.empty()) return "skip: " + why;
      writeStudy(disk, studyOf("medium"));
      plantEarlierRun(disk);
      fillDisk(disk, pagesLeft);
      args = {disk};
      return disk;
    };
  };
  auto signalDuringWrite = [](int signal) {
    return [signal](const ScratchFolder& f, std::vector<std::string>& args, EngineStart& start) {
      args = {f.path()};
      const std::string folder = f.path();
      start.whileRunning = [folder, signal](int pid) {
        EXPECT_TRUE(waitFor(pid, [&] { return temporaryPvaluesIn(folder); }))
            << "the run ended before its large write could be signalled";
        kill(pid, signal);
      };
      return f.path();
    };
  };
  // The expression file gains a line while the run writes its p-values:
  // the results would be of no one study.
  auto inputChangedDuringTheRun = [](const ScratchFolder& f, std::vector<std::string>& args, EngineStart& start) {
    args = {f.path()};
    const std::string folder = f.path();
    start.whileRunning = [folder](int pid) {
      EXPECT_TRUE(waitFor(pid, [&] { return temporaryPvaluesIn(folder); }))
          << "the run ended before its input could be changed";
      std::ofstream(folder + "/LR_data.txt", std::ios::app) << "\n";
    };
    return f.path();
  };
  auto secondRun = [](const ScratchFolder& f, std::vector<std::string>& args, EngineStart& start) {
    args = {f.path()};
    const std::string folder = f.path();
    start.whileRunning = [folder](int pid) {
      // Success.txt turns 0 once the first run holds the lock.
      EXPECT_TRUE(waitFor(pid, [&] { return successOf(folder) == "           0\n"; }));
      second = runEngineBinary({folder});
    };
    return f.path();
  };
  auto tooLong = [](const ScratchFolder& f, std::vector<std::string>& args, EngineStart&) {
    std::string deep = f.path();
    while (deep.size() <= 450) {
      deep += "/" + std::string(60, 'd');
      fs::create_directory(deep);
    }
    writeStudy(deep, Study{});
    plantEarlierRun(deep);
    args = {deep};
    return deep;
  };

  // A finished run first, then the engine on the name with a blank added.
  auto trailingBlank = [](const ScratchFolder& f, std::vector<std::string>& args, EngineStart&) {
    EXPECT_EQ(runEngineBinary({f.path()}).exitStatus, 0);
    trimmedFolder = f.path();
    args = {f.path() + " "};
    return f.path();
  };
  // A finished run, a shard's part for set 1, then `part` under the name of
  // set 2's, and a merge (which refuses before it touches the folder).
  auto mergeWith = [](const std::string& part) {
    return [part](const ScratchFolder& f, std::vector<std::string>& args, EngineStart&) {
      EXPECT_EQ(runEngineBinary({f.path()}).exitStatus, 0);
      EXPECT_EQ(runEngineBinary({f.path(), "--sets", "1:1"}).exitStatus, 0);
      const std::string name = f.file("DEGs.part-2-2.txt");
      if (part == "fifo") {
        EXPECT_EQ(mkfifo(name.c_str(), 0644), 0);
      } else {
        fs::create_symlink(part, name);
      }
      args = {"merge", f.path()};
      return f.path();
    };
  };
  auto withAddressSpace = [](long bytes) {
    return [bytes](const ScratchFolder& f, std::vector<std::string>& args, EngineStart& start) -> std::string {
#if defined(__SANITIZE_ADDRESS__)
      return "skip: the address sanitizer's shadow memory does not fit an address-space limit";
#endif
      args = {f.path()};
      start.addressSpaceLimitBytes = bytes;
      // The leak checker's own storage would not fit either.
      start.environment = {"ASAN_OPTIONS=detect_leaks=0"};
      return f.path();
    };
  };
  static const std::vector<FaultCase> cases = {
      {"--threads 0", "small", plain({"--threads", "0"}), 2},
      {"--threads abc", "small", plain({"--threads", "abc"}), 2},
      {"--threads without a value", "small", plain({"--threads"}), 2},
      {"GSENGINE_THREADS=lots", "small", plain({}, {"GSENGINE_THREADS=lots"}), 2},
      {"an unknown option", "small", plain({"--fast"}), 2},
      {"a folder name that is too long", "small", tooLong, 2},
      {"a read-only folder", "small", asUser(kNobody, 0, {}), 1},
      {"a full disk from the start", "medium", smallDisk(0), 1},
      {"a disk that fills while the results are written", "medium", smallDisk(3), 1},
      {"threads that cannot be created", "small", asUser(kLimitedUser, 1, {"--threads", "4"}), 0},
      {"a closed console pipe", "small",
       [](const ScratchFolder& f, std::vector<std::string>& args, EngineStart& start) {
         args = {f.path()};
         start.closedStdout = true;
         return f.path();
       },
       0},
      {"a gene set file that declares 0 sets", "zero sets", plain({}), 0},
      {"a second run while one holds the folder", "large", secondRun, 0,
       [] {
         EXPECT_EQ(second.exitStatus, 2);
         EXPECT_NE(second.console.find("is in use by another gsengine run"), std::string::npos)
             << second.console;
       }},
      {"SIGTERM during a large write", "large", signalDuringWrite(SIGTERM), 1},
      {"SIGINT during a large write", "large", signalDuringWrite(SIGINT), 1},
      {"an input changed while the run writes", "large", inputChangedDuringTheRun, 2,
       [] {
         EXPECT_NE(lastConsole.find("LR_data.txt changed while the run read it: no results were written"),
                   std::string::npos)
             << lastConsole;
         EXPECT_EQ(successOf(lastFolder), "           0\n");
         EXPECT_FALSE(fileExists(lastFolder + "/DEGs.txt"));
       }},
      {"too little memory for the study", "large", withAddressSpace(60L << 20), 1},
      {"a gene row cut short", "short row", plain({}), 2},
      {"class sizes 6 and 0", "empty class", plain({}), 2},
      {"paired class sizes 3 and 5", "paired 3 and 5", plain({}), 0},
      {"a set naming gene 1 five times", "gene 1 five times", plain({}), 0},
      {"members 0 and -9", "members 0 and -9", plain({}), 2},
      {"a negative survival time", "negative survival time", plain({}), 2},
      {"--threads 0 --threads 2", "small", plain({"--threads", "0", "--threads", "2"}), 2},
      {"a folder name with a trailing blank", "small", trailingBlank, 2,
       [] { EXPECT_EQ(successOf(trimmedFolder), kFinished) << "the name without the blank was written"; }},
      {"merge: a FIFO named as a part", "small", mergeWith("fifo"), 2},
      {"merge: a part linked to /dev/zero", "small", mergeWith("/dev/zero"), 2, nullptr, 100000},
  };
  return cases;
}

class FaultCaseTest : public ::testing::TestWithParam<std::size_t> {};

TEST_P(FaultCaseTest, FolderNeverLies) {
  const FaultCase& c = faultCases()[GetParam()];
  const Study& study = studyOf(c.studyKey);
  const Results& reference = referenceOf(c.studyKey, study);
  ScratchFolder scratch;
  writeStudy(scratch.path(), study);
  plantEarlierRun(scratch.path());
  std::vector<std::string> args;
  EngineStart start;
  const std::string folder = c.prepare(scratch, args, start);
  if (folder.rfind("skip: ", 0) == 0) GTEST_SKIP() << folder.substr(6);
  const EngineRun run = runEngineBinary(args, start);
  if (getenv("GSENGINE_SHOW_RUNS")) std::printf("%s%s", run.console.c_str(), run.errors.c_str());
  EXPECT_EQ(folderProblems(folder, run, reference), "") << run.console << run.errors;
  EXPECT_EQ(run.exitStatus, c.exitStatus) << run.console << run.errors;
  if (c.peakResidentKbAtMost > 0) {
    EXPECT_LE(run.peakResidentKb, c.peakResidentKbAtMost * kSanitizerMemoryFactor);
  }
  lastConsole = run.console;
  lastFolder = folder;
  if (c.after) c.after();
  if (folder == scratch.file("disk")) umount2(folder.c_str(), MNT_DETACH);
}

std::string caseName(const ::testing::TestParamInfo<std::size_t>& info) {
  std::string name;
  for (const char* p = faultCases()[info.param].name; *p != '\0'; ++p)
    name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
  return name;
}

INSTANTIATE_TEST_SUITE_P(RunFolder, FaultCaseTest,
                         ::testing::Range<std::size_t>(0, faultCases().size()), caseName);

}  // namespace

// What a terminating signal cleans up belongs to each run and each file
// being written: one run's end does not take another's note with it.
TEST(TerminationNotes, EachRunAndEachFileKeepsItsOwn) {
  ScratchFolder first, second;
  for (const ScratchFolder* f : {&first, &second}) writeWholeFile(f->file("Success.txt"), "           1\n");
  HeldFolder firstHeld, secondHeld;
  std::string message;
  ASSERT_EQ(holdFolder(first.path(), firstHeld, message), Outcome::finished) << message;
  ASSERT_EQ(holdFolder(second.path(), secondHeld, message), Outcome::finished) << message;
  writeWholeFile(first.file("Success.txt"), "           1\n");  // as a run writes its 1 ...
  writeWholeFile(second.file("Success.txt"), "           1\n");
  stopGuardingRunStatus(second.file("Success.txt"));             // ... and the second one also ends

  AtomicFileWriter stillWriting, finished;
  std::string error;
  ASSERT_TRUE(stillWriting.open(first.path(), "DEGs.txt", error)) << error;
  ASSERT_TRUE(finished.open(second.path(), "DEGs.txt", error)) << error;
  ASSERT_TRUE(finished.write("done\n", error) && finished.commit(error)) << error;

  cleanUpAfterTerminationSignal();
  EXPECT_EQ(readWholeFile(first.file("Success.txt")), "           0\n");
  EXPECT_EQ(readWholeFile(second.file("Success.txt")), "           1\n");
  for (const auto& entry : fs::directory_iterator(first.path()))
    EXPECT_NE(entry.path().filename().string().rfind(".DEGs.txt.", 0), 0u) << entry.path();
  EXPECT_EQ(readWholeFile(second.file("DEGs.txt")), "done\n");
}
