/*
 * Clears a working folder of what an earlier run left and tells whether an input file has changed.
 * removeEarlierResults deletes the result and report files, then cuts the gene list back to its
 * first two columns; it stops at the first failure and reports it. removeLeftoverTemporaries goes
 * by the name pattern of isEngineTemporaryName and passes over what it cannot examine. Files are
 * compared by device and inode, not by path.
 */
#include "engine/run_folder.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <string>
#include <utility>

#include "engine/result_writers.h"

namespace {

bool removeFileOf(const std::string& folder, const char* name, std::string& error) {
  const std::string path = folder + "/" + name;
  // A file that is already gone counts as removed, so clearing a folder twice succeeds.
  if (::unlink(path.c_str()) == 0 || errno == ENOENT) return true;
  error = std::string(name) + ": cannot remove the earlier run's file in " + folder + " (" + std::strerror(errno) + ")";
  return false;
}

// genes.tsv as the report wrote it ("number\tidentifier\tstatistic..."):
// back to its first two columns and the genes the engine numbers. Any other genes.tsv is left as it is.
bool clearReportGeneColumns(const std::string& folder, std::string& error) {
  const std::string path = folder + "/" + kGeneListFileName;
  struct stat info {};
  // lstat does not follow links, so a linked gene list is left alone, as is a missing one.
  if (::lstat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return true;
  std::ifstream in(path, std::ios::binary);
  std::string line;
  // The tab after "identifier" marks a table with further columns. The header written below has
  // none, so a listing already cut back is not touched again.
  if (!std::getline(in, line) || !line.starts_with("number\tidentifier\t")) return true;
  std::string listing = "number\tidentifier\n";
  while (std::getline(in, line)) {
    // A gene without a number is one the count filter left out: not the engine's.
    if (line.starts_with('\t')) continue;
    // Finds the second tab: "12\tabc\t2.5" is cut to "12\tabc". A line with fewer tabs gives npos
    // and is kept whole.
    const std::size_t second = line.find('\t', line.find('\t') + 1);
    listing.append(line, 0, second);
    listing += '\n';
  }
  // Tells a read error from the normal end of the file. It must come before the replacement, or a
  // half-read listing could take the table's place.
  if (in.bad()) {
    error = std::string(kGeneListFileName) + ": cannot read the earlier run's table in " + folder;
    return false;
  }
  // Without room for the listing the table goes whole: an earlier run's
  // statistics must not stay.
  std::string unwritten;
  // The reason for a failed replacement is dropped, because removing the table is an accepted
  // result too; only a failed removal is reported.
  if (replaceFile(folder, kGeneListFileName, listing, unwritten)) return true;
  return removeFileOf(folder, kGeneListFileName, error);
}

}  // namespace

bool removeEarlierResults(const std::string& folder, std::string& error) {
  for (const char* name : kResultFiles)
    if (!removeFileOf(folder, name, error)) return false;
  for (const char* name : kReportFiles)
    if (!removeFileOf(folder, name, error)) return false;
  return clearReportGeneColumns(folder, error);
}

bool isEngineTemporaryName(const std::string& name) {
  auto alphanumeric = [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
  };
  // The report files are listed one by one, so a fifth one would have to be added here for its
  // temporaries to be recognised.
  for (const char* file : {kRunStatusFileName, kRegparFileName, kPvaluesFileName, kGeneResultsFileName,
                           kRunSeedFileName, kGeneSetTableFileName, kReportFiles[0], kReportFiles[1], kReportFiles[2],
                           kReportFiles[3], kGeneListFileName}) {
    const std::string prefix = std::string(".") + file + ".";
    // For Success.txt the prefix ".Success.txt." has 13 characters, so only names of exactly 19 go
    // on to the check of the last six.
    if (name.size() != prefix.size() + 6 || name.compare(0, prefix.size(), prefix) != 0) continue;
    bool letters = true;
    for (std::size_t i = prefix.size(); i < name.size(); ++i) letters = letters && alphanumeric(name[i]);
    if (letters) return true;
  }
  return false;
}

InputFileState inputFileStateOf(const std::string& path) {
  InputFileState state;
  struct stat info {};
  // A failed stat leaves the default state, so two absent files compare equal.
  if (::stat(path.c_str(), &info) != 0) return state;
  state.present = true;
  state.device = static_cast<std::uint64_t>(info.st_dev);
  state.inode = static_cast<std::uint64_t>(info.st_ino);
  state.size = static_cast<std::uint64_t>(info.st_size);
  // Seconds are widened before the multiplication; 2 s and 5 ns become 2000000005.
  state.modifiedNs = static_cast<std::int64_t>(info.st_mtim.tv_sec) * 1000000000 + info.st_mtim.tv_nsec;
  // The change time also moves when a program rewrites a file and then sets its modification time
  // back.
  state.changedNs = static_cast<std::int64_t>(info.st_ctim.tv_sec) * 1000000000 + info.st_ctim.tv_nsec;
  return state;
}

void removeLeftoverTemporaries(const std::string& folder, const std::vector<std::string>& kept) {
  // The kept files by what they are, whatever the path they were named by.
  std::vector<std::pair<dev_t, ino_t>> keptFiles;
  for (const std::string& path : kept) {
    struct stat info {};
    // A kept path that cannot be examined protects nothing.
    if (::stat(path.c_str(), &info) == 0) keptFiles.emplace_back(info.st_dev, info.st_ino);
  }
  DIR* dir = ::opendir(folder.c_str());
  if (dir == nullptr) return;
  const int dirFd = ::dirfd(dir);
  while (const dirent* entry = ::readdir(dir)) {
    const std::string name = entry->d_name;
    if (!isEngineTemporaryName(name)) continue;
    struct stat info {};
    // With AT_SYMLINK_NOFOLLOW a link bearing such a name is not a regular file and stays.
    if (::fstatat(dirFd, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(info.st_mode)) continue;
    // An inode number is unique only within its device, so both are compared.
    if (std::find(keptFiles.begin(), keptFiles.end(), std::make_pair(info.st_dev, info.st_ino)) != keptFiles.end())
      continue;
    ::unlinkat(dirFd, name.c_str(), 0);
  }
  ::closedir(dir);
}
