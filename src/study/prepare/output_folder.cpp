/*
 * Guards a study folder before a command writes into it, and clears old results once writing is
 * agreed. checkOutputFolder only looks and puts a refusal into words; readyOutputFolder then
 * creates the folder and deletes earlier results, so it belongs after a passed check. Both draw on
 * the name lists built here, which isStudyFolderFile widens by the lock, shard parts and temporary
 * names. The lists are built once, on first use, and handed out by reference.
 */
#include "study/prepare/output_folder.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>

#include <nlohmann/json.hpp>

#include "study/prepare/delimited_text.h"
#include "engine/folder_contract.h"
#include "engine/folder_lock.h"
#include "engine/shard_part.h"

namespace fs = std::filesystem;

namespace {

// The engine's result files, Success.txt first, then what the report writes.
std::vector<std::string> runResultFiles() {
  // The status file leads because readyOutputFolder deletes in this order: when a later removal
  // fails, the results still there no longer have a status file beside them.
  std::vector<std::string> files = {kRunStatusFileName};
  for (const char* name : kResultFiles) files.emplace_back(name);
  for (const char* name : kReportFiles) files.emplace_back(name);
  return files;
}

// The engine's inputs in the folder that prepare did not write as they are:
// no prepare.json records them, or at another size (a hand-made or
// hand-edited engine folder, which only --force may replace).
std::vector<std::string> inputsNotPrepared(const std::string& folder) {
  nlohmann::json record;
  std::ifstream in(folder + "/prepare.json", std::ios::binary);
  // A missing or unparsable prepare.json leaves no object to search, so every engine input present
  // counts as foreign. The false argument makes the parser return a discarded value instead of
  // throwing.
  if (in) record = nlohmann::json::parse(in, nullptr, false);
  std::vector<std::string> foreign;
  for (const char* name : kInputFileNames) {
    std::error_code ec;
    const fs::path path = fs::path(folder) / name;
    if (!fs::is_regular_file(path, ec)) continue;
    const std::uintmax_t size = fs::file_size(path, ec);
    bool recorded = false;
    if (record.is_object() && record.contains("outputs") && record["outputs"].is_array())
      for (const auto& output : record["outputs"])
        if (output.is_object() && output.value("name", "") == name && output.value("size", std::uintmax_t{0}) == size)
          recorded = !ec;
    if (!recorded) foreign.push_back(name);
  }
  return foreign;
}

}  // namespace

const std::vector<std::string>& studyFolderFiles() {
  static const std::vector<std::string> files = [] {
    std::vector<std::string> all(std::begin(kInputFileNames), std::end(kInputFileNames));
    // Taken from runResultFiles so that a result name added there is also accepted as the folder's
    // own.
    for (const std::string& name : runResultFiles()) all.push_back(name);
    for (const char* name : {kGeneListFileName, "sets.tsv", "samples.tsv", "prepare.json", "filtered_genes.tsv"})
      all.emplace_back(name);
    return all;
  }();
  return files;
}

const std::vector<std::string>& studyResultFiles() {
  static const std::vector<std::string> files = runResultFiles();
  return files;
}

bool isStudyFolderFile(std::string_view name) {
  const auto& files = studyFolderFiles();
  if (std::find(files.begin(), files.end(), name) != files.end()) return true;
  // The lock every command of the folder takes, and the parts shards write.
  int first = 0, last = 0;
  if (name == kFolderLockName || rangeOfShardPartName(std::string(name), first, last)) return true;
  // ".NAME.XXXXXX", left behind by a write that was cut short.
  if (name.size() > 8 && name.front() == '.' && name[name.size() - 7] == '.') {
    // Dropping the leading dot and the seven characters of the suffix leaves the name:
    // ".sets.tsv.Ab12Cd" has 16 characters, so substr(1, 8) gives "sets.tsv".
    const std::string_view inner = name.substr(1, name.size() - 8);
    return std::find(files.begin(), files.end(), inner) != files.end();
  }
  return false;
}

bool checkOutputFolder(const std::string& folder, bool force, const std::vector<std::string>& inputs,
                       std::string& refusal) {
  std::error_code ec;
  const fs::file_status status = fs::status(folder, ec);
  if (fs::exists(status) && !fs::is_directory(status)) {
    refusal = folder + ": is a file, not a folder; name a new or empty folder for the study";
    return false;
  }
  // A name that runs through a file ("file/sub") can be no folder.
  for (fs::path up = fs::path(folder).parent_path(); !up.empty(); up = up.parent_path()) {
    std::error_code upError;
    const fs::file_status s = fs::status(up, upError);
    if (fs::exists(s) && !fs::is_directory(s)) {
      refusal = folder + ": " + up.string() + " is a file, not a folder; name a new or empty folder for the study";
      return false;
    }
    // The nearest existing folder ends the climb, since nothing above it can be a file. The root
    // is its own parent, so without the second test the loop would not end there.
    if (fs::is_directory(s) || up == up.parent_path()) break;
  }
  // Only the study folder itself is made: a missing folder above it is
  // more often a mistyped path than a wish.
  if (!fs::exists(status)) {
    fs::path named(folder);
    // A trailing slash leaves an empty last part: "runs/2/" becomes "runs/2", whose parent is
    // "runs". A bare "study" has an empty parent, meaning the current folder, and passes.
    if (!named.has_filename()) named = named.parent_path();
    const fs::path parent = named.parent_path();
    if (!parent.empty() && !fs::is_directory(parent, ec)) {
      refusal = "the folder " + parent.string() + " that would hold " + named.filename().string() +
                " does not exist; create it first";
      return false;
    }
  }
  // Stands before the force test, so --force cannot lift it. equivalent finds the same file behind
  // another spelling or a link, which comparing the paths as text would miss.
  for (const std::string& input : inputs)
    for (const std::string& name : studyFolderFiles()) {
      const fs::path target = fs::path(folder) / name;
      if (fs::exists(target, ec) && fs::equivalent(input, target, ec)) {
        refusal = input + ": is the file " + target.string() +
                  " that this command writes; an input is never overwritten: choose another folder";
        return false;
      }
    }
  if (!fs::exists(status) || force) return true;
  if (const std::vector<std::string> made = inputsNotPrepared(folder); !made.empty()) {
    std::string shown;
    for (const std::string& name : made) appendItem(shown, ", ", name);
    refusal = folder + ": holds engine inputs that prepare did not write (" + shown +
              "); choose a new or empty folder, or --force to replace them";
    return false;
  }
  std::vector<std::string> foreign;
  for (const auto& entry : fs::directory_iterator(folder, ec)) {
    const std::string name = entry.path().filename().string();
    if (!isStudyFolderFile(name)) foreign.push_back(name);
  }
  // Opening a folder that cannot be listed sets ec and gives an empty loop; without this test
  // foreign would be empty and the folder would pass.
  if (ec) {
    refusal = folder + ": cannot list the folder (" + ec.message() + ")";
    return false;
  }
  if (foreign.empty()) return true;
  // The listing comes in no set order; sorting makes the five names shown the same each time.
  std::sort(foreign.begin(), foreign.end());
  std::string shown;
  for (std::size_t i = 0; i < foreign.size() && i < 5; ++i) appendItem(shown, ", ", foreign[i]);
  if (foreign.size() > 5) shown += ", ... (" + std::to_string(foreign.size()) + " in all)";
  refusal = folder + ": holds files that are not a study folder's own (" + shown +
            "); choose a new or empty folder, or --force to write beside them";
  return false;
}

bool readyOutputFolder(const std::string& folder, std::vector<std::string>& removed, std::string& error) {
  std::error_code ec;
  fs::create_directories(folder, ec);
  // create_directories returns false for a folder that already exists, so only ec tells a failure.
  if (ec) {
    error = folder + ": cannot create the folder (" + ec.message() + ")";
    return false;
  }
  for (const std::string& name : studyResultFiles()) {
    const fs::path p = fs::path(folder) / name;
    if (!fs::exists(p, ec)) continue;
    if (!fs::remove(p, ec) || ec) {
      error = p.string() + ": cannot remove the result of an earlier run (" + ec.message() + ")";
      return false;
    }
    // Names are added one by one, so after a failure removed still tells what is already gone.
    removed.push_back(name);
  }
  return true;
}

bool writeFolderFile(const std::string& folder, const std::string& name, std::string_view text,
                    std::string& error) {
  return replaceFile(folder, name, text, error);
}
