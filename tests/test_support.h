// Helpers shared by the test suites: scratch folders, files, and running
// the engine binary as a user would.
#pragma once

#include <functional>
#include <string>
#include <vector>

std::string testDataPath(const std::string& relative);
std::string readWholeFile(const std::string& path);
void writeWholeFile(const std::string& path, const std::string& content);
bool fileExists(const std::string& path);

// A fresh empty folder under the system's temporary folder, removed on destruction.
class ScratchFolder {
 public:
  ScratchFolder();
  ~ScratchFolder();
  const std::string& path() const { return path_; }
  std::string file(const std::string& name) const { return path_ + "/" + name; }
  void copyFrom(const std::string& folder);

 private:
  std::string path_;
};

struct EngineRun {
  int exitStatus = -1;      // 128 + the signal when a signal ended it
  std::string console;      // standard output
  std::string errors;       // standard error
  long peakResidentKb = 0;  // getrusage of the child
};

// How the engine binary is started.
struct EngineStart {
  std::vector<std::string> environment;  // additions "NAME=value"
  long addressSpaceLimitBytes = 0;
  int userId = -1;          // run as this user and group (needs root)
  long processLimit = 0;    // RLIMIT_NPROC, with userId
  bool closedStdout = false;  // standard output is a pipe nobody reads
  // Called with the child's process id while it runs (for signals or a
  // second run); the output is collected meanwhile.
  std::function<void(int pid)> whileRunning;
};

EngineRun runEngineBinary(const std::vector<std::string>& args, const EngineStart& start);
// Runs the gsengine binary with the given arguments (and environment
// additions "NAME=value"), standard input closed.
EngineRun runEngineBinary(const std::vector<std::string>& args,
                          const std::vector<std::string>& environment = {},
                          long addressSpaceLimitBytes = 0);

// Lines of a text.
std::vector<std::string> splitLines(const std::string& text);
