#include <cstdint>
#include <string>

#include "engine/free_form_reader.h"
#include "engine/input_readers.h"
#include "engine/output_format.h"
#include "engine/storage.h"

namespace {

void printLine(std::ostream& console, const std::string& text) {
  console << FreeFormLine().text(text).str() << '\n';
}

RunStop setError(std::ostream& console, const std::string& text) {
  printLine(console, "input error: " + text);
  return RunStop::inputError;
}

RunStop readFailure(std::ostream& console, const FreeFormReader& reader) {
  console << ' ' << reader.error() << '\n';
  return RunStop::readFailure;
}

RunStop abortLines(std::ostream& console, const std::string& first) {
  printLine(console, first);
  printLine(console, "Please check the GeneSet_data.txt or LR_data.txt file.");
  printLine(console, "The program is now aborted.");
  return RunStop::inputError;
}

}  // namespace

RunStop readGeneSets(const std::string& path, int geneCount, GeneSetList& sets,
                     std::ostream& console) {
  FreeFormReader reader;
  if (!reader.open(path, "GeneSet_data.txt")) return readFailure(console, reader);
  reader.beginRead("the gene set counts");
  if (!reader.readInt(sets.setCount) || !reader.readInt(sets.maxSetSize))
    return readFailure(console, reader);
  reader.endRead();
  const int N = sets.setCount;
  const int M = sets.maxSetSize;
  if (N == 0) {
    printLine(console, "The number of gene sets to investigate is zero. The program exits.");
    return RunStop::noGeneSets;
  }
  if (N < 0) return setError(console, "the number of gene sets is negative (" + std::to_string(N) + ")");
  if (!storageFits(static_cast<std::uint64_t>(N), 3 * sizeof(double) + 4 * sizeof(double))) {
    console << ' ' << outOfMemoryMessage("the results of N = " + std::to_string(N) + " gene sets",
                                         static_cast<std::uint64_t>(N), 7 * sizeof(double))
            << '\n';
    return RunStop::outOfMemory;
  }
  sets.setOffsets.assign(static_cast<std::size_t>(N) + 1, 0);
  sets.setMembers.clear();

  std::string what;
  for (int s = 0; s < N; ++s) {
    what = "gene set " + std::to_string(s + 1);
    reader.beginRead(what);
    int n = 0;
    if (!reader.readInt(n)) return readFailure(console, reader);
    if (n < 0)
      return setError(console, "gene set " + std::to_string(s + 1) + " has a negative size (" +
                                   std::to_string(n) + ")");
    if (n > M)
      return setError(console, "gene set " + std::to_string(s + 1) + " has " + std::to_string(n) +
                                   " members, more than the declared maximum " +
                                   std::to_string(M));
    bool outOfRange = false;
    for (int k = 0; k < n; ++k) {
      int member = 0;
      if (!reader.readInt(member)) return readFailure(console, reader);
      if (member > geneCount || member < 1) outOfRange = true;
      sets.setMembers.push_back(member);
    }
    reader.endRead();
    if (outOfRange)
      return abortLines(console,
                        "Some gene index in a gene set is larger than the total number of genes.");
    sets.setOffsets[static_cast<std::size_t>(s) + 1] = sets.setMembers.size();
  }
  reader.close();
  if (M > kLargestSetSize)
    return abortLines(console, "The maximum gene number in a gene set (" + std::to_string(M) +
                                   ") is larger than the limit of the program (" + std::to_string(kLargestSetSize) + ").");
  return RunStop::none;
}
