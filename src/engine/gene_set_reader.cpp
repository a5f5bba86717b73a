/*
 * Reads the gene set file into one flat member list with offsets, checking it set by set. The
 * first read gives the number of sets and the declared largest size; each further read gives a
 * set's size and its members. Faults end the reading with a message on the console, while oddities
 * that do not stop a run are tallied and become warnings after the last set. On a failure the list
 * may be partly filled, so the outcome has to be checked first.
 */
#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "engine/folder_contract.h"
#include "engine/free_form_reader.h"
#include "engine/input_readers.h"
#include "engine/output_format.h"

namespace {

void printLine(std::ostream& console, const std::string& text) {
  console << FreeFormLine().text(text).str() << '\n';
}

Outcome setError(std::ostream& console, const std::string& text) {
  printLine(console, "input error: " + text);
  return Outcome::refusedInput;
}

// A malformed or missing value is the file's fault; a read error the system's.
Outcome readFailure(std::ostream& console, const FreeFormReader& reader) {
  console << ' ' << reader.error() << '\n';
  return reader.failedBySystem() ? Outcome::readFailure : Outcome::refusedInput;
}

// The smaller of the two, compared in 64 bits. A declared count of 2000000000 in a file with room
// for 50 more values gives 50, so a wrong count cannot ask for a huge reservation. The count must
// not be negative, as the cast would turn it into a huge number.
std::size_t atMost(int count, std::uint64_t bound) {
  return static_cast<std::size_t>(std::min<std::uint64_t>(static_cast<std::uint64_t>(count), bound));
}

// Sets that name a gene more than once, for one warning line.
struct RepeatedMembers {
  std::int64_t sets = 0;
  // These and firstLine describe the first set with a repeat; sets counts all such sets.
  int firstSet = 0, gene = 0, times = 0;
  std::int64_t firstLine = 0;
  std::vector<int> sorted;

  // Sorting a copy brings equal members together and leaves the set's own order alone. For 5, 2,
  // 5, 9, 5 the copy is 2, 5, 5, 5, 9: the repeat starts at index 1, the upper bound is index 4,
  // and times is 3. When several genes repeat, the smallest number is the one named.
  void note(const int* members, int n, int set, std::int64_t line) {
    sorted.assign(members, members + n);
    std::sort(sorted.begin(), sorted.end());
    const auto repeat = std::adjacent_find(sorted.begin(), sorted.end());
    if (repeat == sorted.end()) return;
    // Later sets are counted but do not replace the details of the first.
    if (sets++ > 0) return;
    firstSet = set;
    gene = *repeat;
    times = static_cast<int>(std::upper_bound(repeat, sorted.end(), gene) - repeat);
    firstLine = line;
  }
};

Outcome abortLines(std::ostream& console, const std::string& first) {
  printLine(console, first);
  printLine(console, "Please check the GeneSet_data.txt or LR_data.txt file.");
  printLine(console, "The program is now aborted.");
  return Outcome::refusedInput;
}

}  // namespace

Outcome readGeneSets(const std::string& path, int geneCount, GeneSetList& sets,
                     std::ostream& console, std::vector<std::string>* warnings) {
  FreeFormReader reader;
  if (!reader.open(path, kGeneSetFileName)) return readFailure(console, reader);
  reader.beginRead("the gene set counts");
  if (!reader.readInt(sets.setCount) || !reader.readInt(sets.maxSetSize))
    return readFailure(console, reader);
  // The result is not used: anything after the two counts on their line is dropped without a
  // warning.
  reader.endRead();
  const int N = sets.setCount;
  const int M = sets.maxSetSize;
  // Returns before the offsets and members are touched, so on this outcome they hold whatever the
  // caller passed in.
  if (N == 0) {
    printLine(console, "The number of gene sets to investigate is zero. The program exits.");
    return Outcome::noGeneSets;
  }
  if (N < 0) return setError(console, "the number of gene sets is negative (" + std::to_string(N) + ")");
  // Sized by what the rest of the file can hold (a set takes at least a
  // value and a separator), and grown as the sets are read.
  sets.setOffsets.assign(1, 0);
  sets.setOffsets.reserve(atMost(N, reader.valuesLeftAtMost()) + 1);
  sets.setMembers.clear();
  std::int64_t membersAfterFirstLine = 0, membersAfterCount = 0;
  RepeatedMembers repeats;

  std::string what;
  for (int s = 0; s < N; ++s) {
    what = "gene set " + std::to_string(s + 1);
    reader.beginRead(what);
    int n = 0;
    if (!reader.readInt(n)) return readFailure(console, reader);
    // A size of 0 is allowed and gives an empty set whose two offsets are equal.
    if (n < 0)
      return setError(console, "gene set " + std::to_string(s + 1) + " has a negative size (" +
                                   std::to_string(n) + ")");
    if (n > M)
      return setError(console, "gene set " + std::to_string(s + 1) + " has " + std::to_string(n) +
                                   " members, more than the declared maximum " +
                                   std::to_string(M));
    bool outOfRange = false;
    int belowOne = 0;
    bool anyBelowOne = false;
    // All members are read before any is judged, so a missing or malformed value is reported ahead
    // of a gene number out of range.
    for (int k = 0; k < n; ++k) {
      int member = 0;
      if (!reader.readInt(member)) return readFailure(console, reader);
      if (member > geneCount) outOfRange = true;
      if (member < 1 && !anyBelowOne) {
        anyBelowOne = true;
        belowOne = member;
      }
      sets.setMembers.push_back(member);
    }
    // Taken after the last member, so for a set spread over several lines this is its last line,
    // not its first.
    const std::int64_t setLine = reader.line();
    // The counter moves only when endRead found a surplus number, and its old value of 0 marks the
    // first such set, whose line is kept.
    if (reader.endRead() && membersAfterCount++ == 0) membersAfterFirstLine = setLine;
    if (anyBelowOne)
      return abortLines(console, "GeneSet_data.txt: line " + std::to_string(setLine) + ": gene set " +
                                     std::to_string(s + 1) + " names gene " + std::to_string(belowOne) +
                                     "; members are gene numbers from 1 to " + std::to_string(geneCount) +
                                     ", the gene rows of LR_data.txt in order.");
    if (outOfRange)
      return abortLines(console,
                        "Some gene index in a gene set is larger than the total number of genes.");
    // The set's members are the last n entries of the flat list, so this must come before the next
    // set is read.
    repeats.note(sets.setMembers.data() + sets.setMembers.size() - n, n, s + 1, setLine);
    // Closes the set: set s (from 0) owns the members from setOffsets[s] up to, but not including,
    // setOffsets[s + 1].
    sets.setOffsets.push_back(sets.setMembers.size());
  }
  std::int64_t firstExtraLine = 0;
  // Reads on to the end of the file, so it has to come after the last set and before close.
  const std::int64_t extraLines = reader.countLinesWithContent(firstExtraLine);
  reader.close();
  if (warnings != nullptr) {
    if (membersAfterCount > 0)
      warnings->push_back("warning: GeneSet_data.txt: line " + std::to_string(membersAfterFirstLine) +
                          ": " + std::to_string(membersAfterCount) +
                          (membersAfterCount == 1 ? " gene set holds members after its declared size"
                                                  : " gene sets hold members after their declared sizes") +
                          "; they are ignored");
    if (extraLines > 0)
      warnings->push_back("warning: GeneSet_data.txt: line " + std::to_string(firstExtraLine) + ": " +
                          std::to_string(extraLines) + (extraLines == 1 ? " line" : " lines") +
                          " after the last of the " + std::to_string(N) + " declared gene sets " +
                          (extraLines == 1 ? "is" : "are") + " ignored");
    if (repeats.sets > 0)
      warnings->push_back("warning: GeneSet_data.txt: line " + std::to_string(repeats.firstLine) + ": gene set " +
                          std::to_string(repeats.firstSet) + " names gene " + std::to_string(repeats.gene) + " " +
                          std::to_string(repeats.times) + " times" +
                          (repeats.sets > 1 ? " (" + std::to_string(repeats.sets) + " sets name a gene more than once)" : "") +
                          "; every entry counts, as listed, in the set's size and its statistics");
  }
  // Checked last, so faults in the sets are reported first and the warnings are already handed
  // over when this limit ends the run.
  if (M > kLargestSetSize)
    return abortLines(console, "The maximum gene number in a gene set (" + std::to_string(M) +
                                   ") is larger than the limit of the program (" + std::to_string(kLargestSetSize) + ").");
  return Outcome::finished;
}
