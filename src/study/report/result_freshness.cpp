/*
 * Decides whether the results and name listings in a working folder still belong to the inputs
 * beside them. File times and the run's status are compared first hand; checksums are compared
 * with what prepare.json, run.json and the run's own record hold. Each check returns true to let
 * the caller go on, or false with a message in error. checksumFolderFilesNow fills the
 * FolderFilesNow that checkFilesAgainstTheRunRecord needs, so it has to run before it. A JSON
 * record that is absent or does not parse to an object gives nothing to compare, and its check
 * passes.
 */
#include "study/report/result_freshness.h"

#include <sys/stat.h>

#include <algorithm>
#include <fstream>
#include <iterator>

#include <nlohmann/json.hpp>

#include "study/report/engine_result_files.h"
#include "study/report/ranked_folder.h"
#include "engine/checksum.h"

namespace {

// False for a directory or other special file as well as for a missing one. stat follows symbolic
// links, so a linked input counts with the time of its target.
bool modificationTime(const std::string& path, timespec& when) {
  struct stat info {};
  if (stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return false;
  when = info.st_mtim;
  return true;
}

// A strict order: 10 s 500 ns is earlier than 10 s 900 ns, and equal times are not earlier either
// way round.
bool earlier(const timespec& x, const timespec& y) {
  return x.tv_sec < y.tv_sec || (x.tv_sec == y.tv_sec && x.tv_nsec < y.tv_nsec);
}

// What makes the folder's results again: a gene table's folder has no
// matrix for the engine to run on alone.
std::string rerunAdvice(const std::string& folder, const char* when = "again") {
  // Whether the ranked record can be read decides which command is advised; `when` only words the
  // plain engine's advice, the other always ends in "again".
  RankedFolderRecord ranked;
  return readRankedFolderRecord(folder, ranked)
             ? "; run `gsengine analyze --ranked " + ranked.table + " ... --out " + folder + "` again"
             : "; run `gsengine " + folder + "` " + when;
}

}  // namespace

// Finds the newest input, then requires a finished run, then requires every result to be no older
// than that input. Comparing with the newest one alone is enough: a result not older than it is
// not older than the others.
bool checkResultsAreCurrent(const std::string& folder, std::string& error) {
  const std::string rerun = rerunAdvice(folder, "first");
  timespec newestInput{0, 0};
  std::string newestInputName;
  for (const char* name : engineInputNamesOf(folder)) {
    timespec when{};
    if (!modificationTime(folder + "/" + name, when)) {
      error = folder + "/" + name + " does not exist: this is not an engine working folder";
      return false;
    }
    // The empty name marks the first file, which is taken whatever its time, so the zero start
    // value never competes with a real time stamp.
    if (newestInputName.empty() || earlier(newestInput, when)) {
      newestInput = when;
      newestInputName = name;
    }
  }
  int status = 0;
  timespec when{};
  // Looked up before it is read so that a folder where the engine never ran gets its own message
  // rather than a reader's error.
  if (!modificationTime(folder + "/Success.txt", when)) {
    error = folder + "/Success.txt does not exist: the engine has not run in this folder" + rerun;
    return false;
  }
  if (!readRunStatusFile(folder + "/Success.txt", status, error)) return false;
  // Only status 1 counts as finished; any other number is quoted in the message.
  if (status != 1) {
    error = folder + "/Success.txt holds " + std::to_string(status) +
            ": the engine run in this folder did not finish" + rerun;
    return false;
  }
  for (const char* name : kEngineResultNames) {
    if (!modificationTime(folder + "/" + name, when)) {
      error = folder + "/" + name + " does not exist: the engine run in this folder wrote no " +
              "results" + rerun;
      return false;
    }
    // Equal times pass, as a file system with coarse time stamps can give an input and a quick
    // run's result the same one. With the newest input at 100 s, a result at 100 s is accepted and
    // one at 99 s refused.
    if (earlier(when, newestInput)) {
      error = folder + "/" + name + " is older than " + folder + "/" + newestInputName +
              ": the results are from an earlier run" + rerun;
      return false;
    }
  }
  return true;
}

// Compares the names the caller read from the listings with the checksums prepare.json keeps of
// them, so names of one study are not put on the numbers of another.
bool checkListingsBelongToTheFolder(const std::string& folder, const std::vector<std::string>& geneNames,
                                    const std::vector<std::string>& setNames, std::string& error) {
  std::ifstream in(folder + "/prepare.json", std::ios::binary);
  if (!in) return true;
  // With exceptions turned off, a broken file parses to a discarded value, which is no object and
  // so takes the return below.
  const nlohmann::json record = nlohmann::json::parse(in, nullptr, false);
  if (!record.is_object() || !record.contains("names") || !record["names"].is_object()) return true;
  const nlohmann::json& names = record["names"];
  const struct {
    const char* listing;
    const char* key;
    const std::vector<std::string>& names;
    const char* what;
  } listings[] = {{"genes.tsv", "genes_sha256", geneNames, "gene identifiers"},
                  {"sets.tsv", "sets_sha256", setNames, "set names"}};
  for (const auto& l : listings) {
    timespec unused{};
    if (!modificationTime(folder + "/" + l.listing, unused)) continue;  // no listing: numbers stand for names
    if (!names.contains(l.key) || !names[l.key].is_string()) continue;
    // The checksum is taken over the names passed in, not over the listing's bytes, so its other
    // columns play no part.
    if (sha256OfNames(l.names) == names[l.key].get<std::string>()) continue;
    error = folder + "/" + l.listing + ": its " + l.what + " are not those prepare wrote for this folder " +
            "(prepare.json records others): it belongs to another study; prepare the folder again";
    return false;
  }
  return true;
}

// Fills now.inputs in the order of kRecordedInputNames, then now.results. After a false return
// `now` may be only partly filled.
bool checksumFolderFilesNow(const std::string& folder, const std::vector<RunFileChecksum>& taken,
                            FolderFilesNow& now, std::string& error) {
  now.inputs.clear();
  for (const char* name : kRecordedInputNames) {
    // A checksum already in `taken` is reused as it stands, which saves reading that file again;
    // the caller must have taken it from the same folder contents.
    const auto known = std::find_if(taken.begin(), taken.end(), [&](const RunFileChecksum& c) { return c.name == name; });
    if (known != taken.end()) {
      now.inputs.push_back(*known);
      continue;
    }
    std::vector<RunFileChecksum> one;
    if (!checksumFolderFiles(folder, {name}, one, error)) return false;
    // Inserting the range adds nothing when the call succeeded but listed no file.
    now.inputs.insert(now.inputs.end(), one.begin(), one.end());
  }
  return checksumResultFiles(folder, now.results, error);
}

// Checks the input files themselves, where checkListingsBelongToTheFolder checks the names.
bool checkPrepareRecordIsTheFolders(const std::string& folder, const std::vector<RunFileChecksum>& inputs,
                                    std::string& error) {
  std::ifstream in(folder + "/prepare.json", std::ios::binary);
  if (!in) return true;
  const nlohmann::json record = nlohmann::json::parse(in, nullptr, false);
  if (!record.is_object() || !record.contains("outputs") || !record["outputs"].is_array()) return true;
  // Each input is paired with the listing that names its numbers: if the input is another one, the
  // numbers may mean other genes or sets, so the message rejects both.
  const struct {
    const char* input;
    const char* listing;
  } numbered[] = {{kExpressionFileName, kGeneListFileName}, {kGeneSetFileName, "sets.tsv"}};
  for (const auto& n : numbered)
    for (const auto& entry : record["outputs"]) {
      if (!entry.is_object() || entry.value("name", "") != n.input || !entry.contains("sha256")) continue;
      // An input missing from `inputs` matches nothing here and is not judged.
      for (const RunFileChecksum& file : inputs)
        if (file.name == n.input && entry["sha256"] != file.sha256) {
          error = folder + "/prepare.json: it records another " + n.input + " than the folder holds (another " +
                  "checksum), so it and " + n.listing + " belong to another study; prepare the folder again";
          return false;
        }
    }
  return true;
}

namespace {

// run.json's checksums of the inputs and results against those given.
bool checkAgainstRunJson(const std::string& folder, const std::vector<FileChecksum>& inputs,
                         const std::vector<FileChecksum>& results, std::string& error) {
  std::ifstream in(folder + "/run.json", std::ios::binary);
  if (!in) return true;
  const nlohmann::json record = nlohmann::json::parse(in, nullptr, false);
  if (!record.is_object()) return true;
  const struct {
    const char* key;
    const std::vector<FileChecksum>& now;
    const char* what;
    const char* verb;
  } groups[] = {{"inputs", inputs, "an input", "read"}, {"results", results, "a result", "wrote"}};
  for (const auto& g : groups) {
    // The groups stand alone: a record without one of the two arrays is still checked on the
    // other.
    if (!record.contains(g.key) || !record[g.key].is_array()) continue;
    for (const auto& entry : record[g.key]) {
      if (!entry.is_object() || !entry.contains("file") || !entry.contains("sha256")) continue;
      // Only a file that both run.json and the given list name is compared; one found on a single
      // side passes here, and checkAgainstRunRecord is the check that can refuse an added file.
      for (const FileChecksum& file : g.now)
        if (entry["file"] == file.name && entry["sha256"] != file.sha256) {
          error = folder + "/" + file.name + ": not the file the run " + g.verb +
                  " (run.json records another checksum): " + g.what + " changed after the run" +
                  rerunAdvice(folder);
          return false;
        }
    }
  }
  return true;
}

// The pointer refers into `files` and holds only while that vector is unchanged; null means no
// such name.
const RunFileChecksum* fileNamed(const std::vector<RunFileChecksum>& files, const std::string& name) {
  for (const RunFileChecksum& f : files)
    if (f.name == name) return &f;
  return nullptr;
}

// The run's own record against the folder's files now. A recorded file the
// folder no longer holds is left to the readers, which refuse it or, for
// GeneResults.txt, make its values again. A record with result lines lists
// every input and result of its run (Covariates.txt among the inputs when
// read); an older one lists no results and no covariates, a study run in
// memory no inputs: a file such a record does not list is not judged.
bool checkAgainstRunRecord(const std::string& folder, const RunRecord& run, const FolderFilesNow& now,
                           std::string& error) {
  const bool listsAll = !run.results.empty();
  const struct {
    const std::vector<RunFileChecksum>& recorded;
    const std::vector<RunFileChecksum>& now;
    const char* what;
    const char* verb;
  } groups[] = {{run.inputs, now.inputs, "an input", "read"}, {run.results, now.results, "a result", "wrote"}};
  for (const auto& g : groups)
    for (const RunFileChecksum& file : g.now) {
      const RunFileChecksum* recorded = fileNamed(g.recorded, file.name);
      // A listed file passes when its checksum is equal. An unlisted one passes unless the record
      // lists results and this group is not empty: with both groups recorded, a Covariates.txt now
      // in the folder but not in run.inputs is refused as added, while with run.inputs empty it is
      // skipped.
      if (recorded != nullptr ? recorded->sha256 == file.sha256 : !listsAll || g.recorded.empty()) continue;
      error = folder + "/" + file.name + ": not " + (recorded == nullptr ? "a" : "the") + " file the run " + g.verb +
              " (" + kRunRecordFileName + (recorded == nullptr ? " records no such file" : " records another checksum") +
              "): " + g.what + (recorded == nullptr ? " added" : " changed") + " after the run" + rerunAdvice(folder);
      return false;
    }
  return true;
}

}  // namespace

bool checkFilesAgainstTheRunRecord(const std::string& folder, const RunRecord& run, const FolderFilesNow& now,
                                   const std::vector<FileChecksum>& reportedInputs,
                                   const std::vector<FileChecksum>& reportedResults, std::string& error) {
  // run.json is compared first, and && stops at the first failure, so error keeps that check's
  // message. The two checks use separate lists: the reported checksums for run.json, `now` for the
  // run's own record.
  return checkAgainstRunJson(folder, reportedInputs, reportedResults, error) &&
         checkAgainstRunRecord(folder, run, now, error);
}
