// Helpers shared by the test suites: scratch folders, files, and running
// the engine binary as a user would.
#pragma once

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
  int exitStatus = -1;
  std::string console;
};

// Runs the gsengine binary with the given arguments (and environment
// additions "NAME=value"), standard input closed.
EngineRun runEngineBinary(const std::vector<std::string>& args,
                          const std::vector<std::string>& environment = {},
                          long addressSpaceLimitBytes = 0);

// Lines of a text.
std::vector<std::string> splitLines(const std::string& text);
