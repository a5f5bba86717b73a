#include "engine/run_folder.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

bool removeEarlierResults(const std::string& folder, std::string& error) {
  for (const char* name : kResultFiles) {
    const std::string path = folder + "/" + name;
    if (::unlink(path.c_str()) != 0 && errno != ENOENT) {
      error = std::string(name) + ": cannot remove the earlier run's file in " + folder + " (" +
              std::strerror(errno) + ")";
      return false;
    }
  }
  return true;
}

bool isEngineTemporaryName(const std::string& name) {
  auto alphanumeric = [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
  };
  for (const char* file : {kRunStatusFileName, kRegparFileName, kPvaluesFileName, kGeneResultsFileName,
                           kGeneSetTableFileName}) {
    const std::string prefix = std::string(".") + file + ".";
    if (name.size() != prefix.size() + 6 || name.compare(0, prefix.size(), prefix) != 0) continue;
    bool letters = true;
    for (std::size_t i = prefix.size(); i < name.size(); ++i) letters = letters && alphanumeric(name[i]);
    if (letters) return true;
  }
  return false;
}

void removeLeftoverTemporaries(const std::string& folder) {
  DIR* dir = ::opendir(folder.c_str());
  if (dir == nullptr) return;
  const int dirFd = ::dirfd(dir);
  while (const dirent* entry = ::readdir(dir)) {
    const std::string name = entry->d_name;
    if (!isEngineTemporaryName(name)) continue;
    struct stat info {};
    if (::fstatat(dirFd, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(info.st_mode))
      ::unlinkat(dirFd, name.c_str(), 0);
  }
  ::closedir(dir);
}
