#include "engine/merge_driver.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>


#include <algorithm>
#include <filesystem>
#include <map>
#include <fstream>
#include <new>
#include <sstream>
#include <system_error>
#include <vector>

#include "engine/checksum.h"
#include "core/outcome.h"
#include "engine/folder_hold.h"
#include "engine/gene_set_null_file.h"
#include "engine/permutation_null.h"
#include "engine/gene_results_file.h"
#include "engine/output_format.h"
#include "engine/result_writers.h"
#include "engine/exact_tails_file.h"
#include "engine/run_record_file.h"
#include "engine/shard_part.h"
#include "engine/termination.h"

namespace {

struct FoundPart {
  std::string name;
  // A part of the permutation null's relabelled studies (of every set),
  // not of a range of sets.
  bool relabellings = false;
  int nameFirst = 0, nameLast = 0;  // the range its file name gives
  ShardPart part;
};

// The part's name: of a range of sets or of relabelled studies; false for
// any other name.
bool nameOfPart(const std::string& name, FoundPart& p) {
  if (rangeOfRelabellingPartName(name, p.nameFirst, p.nameLast)) {
    p.relabellings = true;
    return true;
  }
  p.relabellings = false;
  return rangeOfShardPartName(name, p.nameFirst, p.nameLast);
}

// The range a part covers along the way its plan cut the run.
int partFirst(const FoundPart& p) {
  return p.relabellings ? p.part.permutation.firstRelabelling : p.part.firstSet;
}
int partLast(const FoundPart& p) {
  return p.relabellings ? p.part.permutation.lastRelabelling : p.part.lastSet;
}

void say(std::ostream& console, const std::string& text) {
  console << FreeFormLine().text(text).str() << '\n';
}

enum class PartRead { read, notRegular, tooLongLine, failed };

// No line of a part a shard wrote is longer: the longest, a set's row, holds
// two whole numbers and four doubles in hexadecimal, well under 200 bytes.
constexpr std::size_t kLongestPartLine = 1024;

// A part is read only when it is a regular file: a FIFO under a part's name
// would hang the merge, a link to /dev/zero would fill memory. The file is
// read up to the size it had when opened, and no further than a line longer
// than any a part holds: a torn or foreign file is refused without first
// taking its whole size in memory.
PartRead readPartFile(const std::string& path, std::string& text, std::string& problem) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  struct stat info {};
  if (fd < 0 || ::fstat(fd, &info) != 0) {
    problem = path + ": cannot read (" + std::strerror(errno) + ")";
    if (fd >= 0) ::close(fd);
    return PartRead::failed;
  }
  if (!S_ISREG(info.st_mode)) {
    ::close(fd);
    problem = std::string("is not a regular file (it is ") +
              (S_ISFIFO(info.st_mode) ? "a FIFO" : S_ISDIR(info.st_mode) ? "a folder" : "a device or socket") +
              "); a part is a file a shard wrote";
    return PartRead::notRegular;
  }
  const std::size_t size = static_cast<std::size_t>(info.st_size);
  constexpr std::size_t kChunk = 1 << 16;
  text.clear();
  std::size_t lineStart = 0, line = 1;
  while (text.size() < size) {
    const std::size_t got = text.size();
    text.resize(got + std::min(kChunk, size - got));
    const ssize_t n = ::read(fd, text.data() + got, text.size() - got);
    if (n < 0 && errno == EINTR) {
      text.resize(got);
      continue;
    }
    if (n < 0) {
      problem = path + ": cannot read (" + std::strerror(errno) + ")";
      ::close(fd);
      return PartRead::failed;
    }
    text.resize(got + static_cast<std::size_t>(n));
    for (std::size_t i = got; i < text.size(); ++i)
      if (text[i] == '\n') {
        lineStart = i + 1;
        ++line;
      }
    if (text.size() - lineStart > kLongestPartLine) {
      ::close(fd);
      text.clear();
      problem = "line " + std::to_string(line) + " is longer than any line of a part (" +
                std::to_string(kLongestPartLine) + " bytes)";
      return PartRead::tooLongLine;
    }
    if (n == 0) break;
  }
  ::close(fd);
  return PartRead::read;
}

std::string exactText(double value) {
  char text[40];
  std::snprintf(text, sizeof text, "%a", value);
  return text;
}

// What a part was made with, field by field, as the merge compares it: two
// parts join only when every field is the same.
std::vector<std::pair<std::string, std::string>> madeWith(const ShardPart& p) {
  const RunSettings& s = p.settings;
  return {
      {"engine version", p.engineVersion},
      {"number of gene sets", std::to_string(p.setCount)},
      {"settings (alpha, variance model, survival, seed, linear approximation)",
       exactText(s.alpha) + " " + std::to_string(s.randomizedVarianceModel) + " " +
           std::to_string(s.survivalAnalysis) + " " + std::to_string(s.internalRandomSeed) + " " +
           std::to_string(s.linearApproximation)},
      {"random sets per null distribution", std::to_string(p.nullDrawCount)},
      {"null", p.nullMode},
      {"number of permutations (B)", std::to_string(p.permutation.permutations)},
      {"permutation design (design, distinct relabellings, every one used, mirror images, relabelled studies, "
       "variance model refitted, random-set null)",
       std::string(permutationDesignName(p.permutation.outcome.design)) + " " +
           std::to_string(p.permutation.outcome.distinctRelabellings) + " " +
           (p.permutation.outcome.enumerated ? "1" : "0") + " " + std::to_string(p.permutation.outcome.mirrorImages) +
           " " + std::to_string(p.permutation.outcome.relabelledStudies) + " " +
           (p.permutation.outcome.varianceModelRefitted ? "1" : "0") + " " + p.permutation.randomSetNull +
           (p.permutation.outcome.covariateResiduals ? " covariates" : "")},
      {"variance model (KScond, a, b, KSstat)", std::to_string(p.fit.KScond) + " " + exactText(p.fit.a) +
                                                    " " + exactText(p.fit.b) + " " + exactText(p.fit.KSstat)},
      {"number of analysed genes", std::to_string(p.geneCount)},
      {"checksum of the per-gene p-values", p.pValueChecksum},
  };
}

// A path as one word of a shell command, to be pasted as it is.
std::string shellQuoted(const std::string& path) {
  std::string quoted = "'";
  for (char c : path) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

std::string rangeText(int first, int last, bool relabellings = false) {
  const char* one = relabellings ? "relabelled study " : "set ";
  const char* many = relabellings ? "relabelled studies " : "sets ";
  return first == last ? one + std::to_string(first) : many + std::to_string(first) + " to " + std::to_string(last);
}

std::string unusablePartName(const std::string& name) {
  const bool compressed = name.size() > 3 && name.compare(name.size() - 3, 3, ".gz") == 0;
  if (compressed)
    return name + " is compressed; a merge reads parts as shards wrote them: gunzip it, or move it out of the folder";
  return name + " is not named as a part is (DEGs.part-FROM-TO.txt, FROM and TO the set numbers, or "
                "DEGs.part-relabellings-FROM-TO.txt, at most 2147483647); give it the range its shard ran, or "
                "move it out of the folder";
}

// The command that writes a part again.
std::string rerunPart(const std::string& folder, const FoundPart& p) {
  const std::string range = std::to_string(p.nameFirst) + ":" + std::to_string(p.nameLast);
  if (p.relabellings)
    return "; run `gsengine " + folder + " --null permutation --relabellings " + range +
           "` again, with the run's --permutations and --seed";
  return "; run `gsengine " + folder + " --sets " + range + "` again";
}

// The parts to join: those named (by file name or path, all in the folder),
// or with none named every part in the folder. A part in the folder that is
// not among those named is left alone and named, with the command that
// removes it. False when the folder cannot be listed.
bool findParts(const std::string& folder, const std::vector<std::string>& named, std::vector<FoundPart>& found,
              std::vector<std::string>& refusals, std::ostream& console) {
  std::vector<std::string> wanted;
  for (const std::string& given : named) {
    const std::filesystem::path path(given);
    const std::string name = path.filename().string();
    std::error_code same;
    FoundPart p;
    if (!nameOfPart(name, p)) {
      refusals.push_back(given + " is not named as a part is (DEGs.part-FROM-TO.txt or "
                                 "DEGs.part-relabellings-FROM-TO.txt)");
    } else if (path.has_parent_path() && !std::filesystem::equivalent(path.parent_path(), folder, same)) {
      refusals.push_back(given + " is not in " + folder + "; a merge joins the parts of its own folder");
    } else if (!std::filesystem::is_regular_file(folder + "/" + name, same)) {
      refusals.push_back(name + " is not in " + folder + " (no such part)");
    } else if (std::find(wanted.begin(), wanted.end(), name) == wanted.end()) {
      wanted.push_back(name);
    }
  }
  std::error_code listing;
  for (const auto& entry : std::filesystem::directory_iterator(folder, listing)) {
    FoundPart p;
    p.name = entry.path().filename().string();
    if (!nameOfPart(p.name, p)) {
      // A file that looks like a part but cannot be one is named, not
      // passed over: passed over, it would show only as a gap.
      if (named.empty() && p.name.rfind("DEGs.part-", 0) == 0) refusals.push_back(unusablePartName(p.name));
      continue;
    }
    if (named.empty() || std::find(wanted.begin(), wanted.end(), p.name) != wanted.end())
      found.push_back(std::move(p));
    else
      say(console, "merge: " + p.name + " is not one of the parts given; left out (remove it with: rm " +
                       shellQuoted(folder + "/" + p.name) + ")");
  }
  if (listing) {
    say(console, folder + ": cannot list the folder: " + listing.message());
    return false;
  }
  std::sort(found.begin(), found.end(), [](const FoundPart& a, const FoundPart& b) {
    if (a.relabellings != b.relabellings) return b.relabellings;
    return a.nameFirst != b.nameFirst ? a.nameFirst < b.nameFirst : a.nameLast < b.nameLast;
  });
  return true;
}

// Each part alone: whole, named after its own range, made from the inputs
// the folder holds now. False when a part cannot be read.
bool checkEachPart(const std::string& folder, std::vector<FoundPart>& found, std::vector<const FoundPart*>& good,
                  std::vector<std::string>& refusals, std::ostream& console) {
  std::string error;
  std::string current[kInputFileCount];
  for (int f = 0; f < kInputFileCount; ++f) {
    const std::string path = folder + "/" + kInputFileNames[f];
    if (!sha256OfFile(path, current[f], error)) refusals.push_back(error);
  }
  std::vector<RunFileChecksum> covariates;
  if (!checksumFolderFiles(folder, {kCovariateFileName}, covariates, error)) refusals.push_back(error);
  const std::string currentCovariates = covariates.empty() ? "" : covariates[0].sha256;
  for (FoundPart& p : found) {
    std::string text, problem;
    const PartRead partRead = readPartFile(folder + "/" + p.name, text, problem);
    if (partRead == PartRead::failed) {
      say(console, problem);
      return false;
    }
    if (partRead == PartRead::notRegular) {
      refusals.push_back(p.name + " " + problem);
      continue;
    }
    if (partRead == PartRead::tooLongLine) {
      refusals.push_back(p.name + " is torn or not a part: " + problem + rerunPart(folder, p));
      continue;
    }
    if (text.empty()) {
      refusals.push_back(p.name + ": the file is empty" + rerunPart(folder, p));
      continue;
    }
    if (!parseShardPart(text, p.part, problem)) {
      refusals.push_back(p.name + " is torn or not a part: " + problem + rerunPart(folder, p));
      continue;
    }
    bool usable = true;
    if (p.relabellings && p.part.nullMode != "permutation") {
      refusals.push_back(p.name + " is named as a part of relabelled studies but holds the " + p.part.nullMode +
                         " null");
      continue;
    }
    if (p.relabellings && (p.part.firstSet != 1 || p.part.lastSet != p.part.setCount)) {
      refusals.push_back(p.name + " holds " + rangeText(p.part.firstSet, p.part.lastSet) +
                         ", not every set, as a part of relabelled studies does");
      usable = false;
    }
    if (partFirst(p) != p.nameFirst || partLast(p) != p.nameLast) {
      refusals.push_back(p.name + " holds " + rangeText(partFirst(p), partLast(p), p.relabellings) +
                         ", not the range its name gives");
      usable = false;
    }
    for (int f = 0; f < kInputFileCount; ++f) {
      if (!current[f].empty() && p.part.inputChecksums[f] != current[f]) {
        refusals.push_back(p.name + " was made from another " + kInputFileNames[f] +
                           " than the folder holds now (checksum " + p.part.inputChecksums[f].substr(0, 12) +
                           "..., now " + current[f].substr(0, 12) + "...)");
        usable = false;
      }
    }
    if (p.part.covariateChecksum != currentCovariates) {
      const std::string file = kCovariateFileName;
      refusals.push_back(p.name + (currentCovariates.empty() ? " was made with a " + file + " the folder no longer holds"
                                   : p.part.covariateChecksum.empty()
                                       ? " was made without " + file + ", which the folder holds now"
                                       : " was made from another " + file + " than the folder holds now"));
      usable = false;
    }
    if (p.part.firstSet == 1 && !usable) continue;
    if (p.part.firstSet == 1 &&
        pValueChecksumOf(p.part.pValues.data(), p.part.geneCount) != p.part.pValueChecksum) {
      refusals.push_back(p.name + " is torn or not a part: its p-values do not match their checksum" +
                         rerunPart(folder, p));
      continue;
    }
    if (usable) good.push_back(&p);
  }
  return true;
}

// The parts together: made alike, covering 1..N once each.
void checkPartsTogether(const std::string& folder, const std::vector<const FoundPart*>& good,
                        std::vector<std::string>& refusals) {
  if (good.empty()) return;
  const FoundPart& reference = *good.front();
  // The parts are held against those made like most of them, so a stray
  // part is the one named (on a tie, the first part's kind).
  std::map<std::string, std::size_t> alike;
  std::vector<std::string> signature;
  for (const FoundPart* p : good) {
    std::string joined;
    for (const auto& field : madeWith(p->part)) joined += field.second + '\n';
    signature.push_back(joined);
    ++alike[joined];
  }
  const FoundPart* madeLike = good.front();
  std::size_t most = 0;
  for (std::size_t k = 0; k < good.size(); ++k)
    if (alike[signature[k]] > most) {
      most = alike[signature[k]];
      madeLike = good[k];
    }
  const auto expected = madeWith(madeLike->part);
  for (const FoundPart* p : good) {
    const auto fields = madeWith(p->part);
    bool differs = false;
    for (std::size_t k = 0; k < fields.size(); ++k)
      if (fields[k].second != expected[k].second) {
        refusals.push_back(p->name + " was made with another " + fields[k].first + " than " + madeLike->name +
                           " (" + fields[k].second + ", not " + expected[k].second + ")");
        differs = true;
      }
    if (differs)
      refusals.push_back("if " + p->name + " is the stray part, remove it with: rm " +
                         shellQuoted(folder + "/" + p->name) + rerunPart(folder, *p) + " (or rerun its workflow)");
  }
  // One plan cuts the run one way: by sets, or (the permutation null) by
  // relabelled studies.
  for (const FoundPart* p : good)
    if (p->relabellings != reference.relabellings) {
      refusals.push_back(p->name + " and " + reference.name +
                         " are of two plans, one cut by sets and one by relabelled studies; give the parts of one "
                         "(--parts)");
      return;
    }
  const bool relabellings = reference.relabellings;
  const int N = relabellings ? reference.part.permutation.permutations : reference.part.setCount;
  int next = 1;
  const FoundPart* previous = nullptr;
  for (const FoundPart* p : good) {
    const int first = partFirst(*p), last = partLast(*p);
    if (first > next)
      refusals.push_back(rangeText(next, first - 1, relabellings) + " are in no part (gap before " + p->name + ")");
    else if (first < next && previous != nullptr)
      refusals.push_back(p->name + " and " + previous->name + " overlap: both hold " +
                         rangeText(first, std::min(last, next - 1), relabellings));
    if (last + 1 > next) {
      next = last + 1;
      previous = p;
    }
  }
  if (next <= N) refusals.push_back(rangeText(next, N, relabellings) + " are in no part (gap at the end)");
  if (good.front()->part.firstSet == 1 && good.front()->part.pValues.empty() && good.front()->part.geneCount > 0)
    refusals.push_back(good.front()->name + " starts at set 1 but carries no per-gene p-values");
  else if (good.front()->part.firstSet == 1 &&
           good.front()->part.statistics.size() != good.front()->part.pValues.size())
    refusals.push_back(good.front()->name + " starts at set 1 but carries no per-gene statistics");
}

// The record of the run the parts make together, written after its other
// result files. Shards all drew from the one seed their parts record (never
// the clock's); each ran on threads of its own, so the merged run names none.
bool mergedRunRecord(const std::string& folder, const ShardPart& first, RunRecord& record, std::string& error) {
  const int seed = first.settings.internalRandomSeed;
  record.seed = {seed, seed == kFixedSeed ? SeedSource::fixed : SeedSource::given};
  nullModeOfName(first.nullMode, record.nullMode);
  record.threads = 0;
  record.design = first.design;
  record.version = first.engineVersion;
  for (const char* name : kInputFileNames) {
    RunFileChecksum c;
    c.name = name;
    if (!sha256OfFile(folder + "/" + name, c.sha256, c.bytes, error)) return false;
    record.inputs.push_back(c);
  }
  std::vector<RunFileChecksum> covariates;
  if (!checksumFolderFiles(folder, {kCovariateFileName}, covariates, error)) return false;
  record.inputs.insert(record.inputs.end(), covariates.begin(), covariates.end());
  // The result files are all written by now.
  return checksumResultFiles(folder, record.results, error);
}

// The permutation null of the joined parts: the counts of every set added
// up over the parts of its relabelled studies, the p-values from them by
// the run's own formula, the random-set p-values from the parts that start
// at relabelled study 1, the record's sentence and warning as a run makes
// them.
void joinPermutationNull(const std::vector<const FoundPart*>& good, double alpha, const std::vector<int>& sizes,
                         GeneSetResults& all, GeneSetNullRecord& record) {
  const ShardPart& first = good.front()->part;
  const std::size_t N = static_cast<std::size_t>(first.setCount);
  std::vector<long long> ls(N, 0), ks(N, 0);
  record.outcome = first.permutation.outcome;
  // Parts of sets each ran every relabelled study; parts of relabelled
  // studies ran their own.
  const bool byRelabellings = good.front()->relabellings;
  if (byRelabellings) record.outcome.varianceModelUsed = 0;
  record.randomSetNull = first.permutation.randomSetNull;
  record.randomSetPLS.assign(N, 1.0);
  record.randomSetPKS.assign(N, 1.0);
  for (const FoundPart* p : good) {
    const PermutationPart& q = p->part.permutation;
    if (byRelabellings) record.outcome.varianceModelUsed += q.outcome.varianceModelUsed;
    for (std::size_t k = 0; k < p->part.setSizes.size(); ++k) {
      const std::size_t at = static_cast<std::size_t>(p->part.firstSet - 1) + k;
      ls[at] += q.lsCount[k];
      ks[at] += q.ksCount[k];
      if (q.firstRelabelling == 1) {
        record.randomSetPLS[at] = q.randomSetPLS[k];
        record.randomSetPKS[at] = q.randomSetPKS[k];
      }
    }
  }
  const int studies = record.outcome.relabelledStudies;
  for (std::size_t at = 0; at < N; ++at) {
    all.pLS[at] = permutationPValue(ls[at], studies, sizes[at] <= 0);
    all.pKS[at] = permutationPValue(ks[at], studies, sizes[at] <= 0);
  }
  record.sentence = permutationNullSentence(record.outcome);
  record.warning = permutationFloorWarning(record.outcome, first.setCount, alpha);
}

// Writes the joined parts as one run would, into a folder already cleared
// of an earlier run's results.
int writeMergedResults(const std::string& folder, const std::vector<const FoundPart*>& good,
                       std::ostream& console) {
  const ShardPart& first = good.front()->part;
  const int N = first.setCount;
  GeneSetResults all;
  all.statLS.resize(static_cast<std::size_t>(N));
  all.pLS.resize(static_cast<std::size_t>(N));
  all.statKS.resize(static_cast<std::size_t>(N));
  all.pKS.resize(static_cast<std::size_t>(N));
  std::vector<int> sizes(static_cast<std::size_t>(N));
  ExactTails exact;
  exact.pLS.resize(static_cast<std::size_t>(N));
  exact.pKS.resize(static_cast<std::size_t>(N));
  for (const FoundPart* p : good) {
    for (std::size_t k = 0; k < p->part.setSizes.size(); ++k) {
      const std::size_t at = static_cast<std::size_t>(p->part.firstSet - 1) + k;
      sizes[at] = p->part.setSizes[k];
      all.statLS[at] = p->part.results.statLS[k];
      all.pLS[at] = p->part.results.pLS[k];
      all.statKS[at] = p->part.results.statKS[k];
      all.pKS[at] = p->part.results.pKS[k];
      exact.pLS[at] = p->part.exact.pLS[k];
      exact.pKS[at] = p->part.exact.pKS[k];
    }
  }
  const bool permutation = first.nullMode == "permutation";
  GeneSetNullRecord record;
  if (permutation) joinPermutationNull(good, first.settings.alpha, sizes, all, record);
  say(console, "Merging " + std::to_string(good.size()) + " parts of " + std::to_string(N) + " gene sets");
  std::string error;
  auto written = [&](bool ok) {
    if (!ok) console << ' ' << error << '\n';
    return ok;
  };
  const int failed = exitStatusOf(Outcome::writeFailure);
  if (!written(writeRegpar(folder, first.fit, error))) return failed;
  say(console, "writing p-values into file");
  if (!written(writePvalues(folder, first.pValues.data(), first.geneCount, error))) return failed;
  AnalysedGenes genes;
  genes.genesRead = first.genesRead;
  genes.geneNumbers = first.analysedGenes;
  genes.results.statistic = first.statistics;
  genes.results.pValue = first.pValues;
  if (!written(writeGeneResults(folder, genes, error))) return failed;
  if (!written(writeExactTails(folder, exact, error))) return failed;
  if (permutation && !written(writeGeneSetNullFile(folder, record, error))) return failed;
  if (!written(rankAndWriteGeneSetTable(folder, first.settings.alpha, all, sizes, console, error))) return failed;
  RunRecord run;
  if (!mergedRunRecord(folder, first, run, error)) return written(false), failed;
  if (permutation) {
    run.permutationsAsked = first.permutation.permutations;
    run.permutationsUsed = record.outcome.relabelledStudies;
    run.permutationsAll = record.outcome.enumerated;
  }
  if (!written(writeRunRecord(folder, run, error))) return failed;
  if (!written(writeRunStatus(folder, 1, error))) return failed;
  stopGuardingRunStatus(folder + "/" + kRunStatusFileName);
  say(console, "Finished writing output files");
  return exitStatusOf(Outcome::finished);
}

int mergeParts(const std::string& folder, const std::vector<std::string>& named, std::ostream& console) {
  struct stat info {};
  if (folder.empty() || stat(folder.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) {
    say(console, folder + " folder does not exist. Program terminated.");
    return exitStatusOf(Outcome::refusedInput);
  }
  std::string error;
  // Every part is checked, with the folder held alone, before anything in
  // it changes: a refused merge leaves an earlier merge's results as they
  // were.
  HeldFolder held;
  if (const Outcome o = holdFolderUnchanged(folder, held, error); o != Outcome::finished) {
    say(console, error);
    return exitStatusOf(o);
  }
  std::vector<FoundPart> found;
  std::vector<const FoundPart*> good;
  std::vector<std::string> refusals;
  if (!findParts(folder, named, found, refusals, console)) return exitStatusOf(Outcome::readFailure);
  if (found.empty() && refusals.empty()) {
    say(console, folder + ": no part files (DEGs.part-FROM-TO.txt) to merge; write them with "
                          "gsengine FOLDER --sets FROM:TO");
    return exitStatusOf(Outcome::refusedInput);
  }
  if (!checkEachPart(folder, found, good, refusals, console)) return exitStatusOf(Outcome::readFailure);
  checkPartsTogether(folder, good, refusals);
  if (!refusals.empty()) {
    for (const std::string& r : refusals) say(console, "merge: " + r);
    say(console, "merge refused: no result file was written");
    return exitStatusOf(Outcome::refusedInput);
  }
  // As at the start of a whole run: nothing of an earlier run may stay to be
  // taken for this merge's.
  if (const Outcome o = clearFolderHeldAlone(held, error); o != Outcome::finished) {
    say(console, error);
    return exitStatusOf(o);
  }
  return writeMergedResults(folder, good, console);
}
}  // namespace

int runMerge(const std::string& folder, const std::vector<std::string>& parts, std::ostream& console) {
  return runToTheEnd(console, "merge", "the parts could not be held",
                     [&] { return mergeParts(folder, parts, console); });
}
