#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <string>
#include <vector>

#include "core/missing_values.h"
#include "engine/folder_contract.h"
#include "engine/free_form_reader.h"
#include "engine/input_readers.h"
#include "engine/output_format.h"
#include "engine/storage.h"

namespace {

constexpr std::int64_t kInt32Max = std::numeric_limits<std::int32_t>::max();
constexpr double kLargestValue = kLargestReadValue;
// The matrix starts at this many values; then it takes the size the rest of
// the file will fill at the rate of the rows so far.
constexpr std::int64_t kFirstMatrixValues = std::int64_t{1} << 20;

std::size_t atMost(std::int64_t count, std::uint64_t bound) {
  return static_cast<std::size_t>(std::min<std::uint64_t>(static_cast<std::uint64_t>(count), bound));
}

// Rows that hold something the layout discards, for one warning line.
struct IgnoredRows {
  std::int64_t firstLine = 0;
  std::int64_t count = 0;
  void note(std::int64_t line) {
    if (count++ == 0) firstLine = line;
  }
};

// The log-ratio matrix, grown by realloc as the rows are read: never beyond
// the declared size, nor beyond what the rest of the file can hold. After
// its first rows it is sized by the bytes the rows took so far, so that it
// is moved once or twice (a move of pages advised as huge ones costs).
struct MatrixGrowth {
  MatrixGrowth(ExpressionData& d, FreeFormReader& r, std::int64_t declaredValues, bool helper)
      : data(d), reader(r), declared(declaredValues), withHelper(helper), startByte(r.bytesTaken()) {}

  ExpressionData& data;
  FreeFormReader& reader;
  std::int64_t declared;
  bool withHelper;
  std::uint64_t startByte;
  std::int64_t capacity = 0;
  std::int64_t wanted = 0;
  std::uint64_t nextReport = 0;
  BackgroundPageFaulter faulter;

  // Room for gene g (0-based) of A values; false when memory cannot be had.
  bool makeRoomFor(std::int64_t g, std::int64_t A) {
    const std::int64_t need = (g + 1) * A;
    if (need <= capacity) return true;
    const std::int64_t read = g * A;
    const std::int64_t fileBound =
        read + static_cast<std::int64_t>(std::min<std::uint64_t>(reader.valuesLeftAtMost(), kInt32Max));
    std::int64_t estimate = kFirstMatrixValues;
    if (read > 0) {
      const double bytesPerValue = static_cast<double>(reader.bytesTaken() - startByte) / static_cast<double>(read);
      const double rest = static_cast<double>(reader.bytesLeft()) / std::max(bytesPerValue, 1.0);
      estimate = std::max(read + static_cast<std::int64_t>(std::min(rest * 1.0625, 4e9)) + A,
                          capacity + capacity / 2);
    }
    // The file may end before the row is whole; a row it cannot hold is
    // refused by the read before it fills what it was given.
    wanted = std::min({std::max(need, estimate), declared, fileBound});
    if (wanted < 1) wanted = 1;
    const std::uint64_t bytes = static_cast<std::uint64_t>(wanted) * sizeof(double);
    faulter.stop();
    if (!storageFits(bytes, 1)) return false;
    void* grown = std::realloc(data.logRatios.get(), bytes);
    if (grown == nullptr) return false;
    (void)data.logRatios.release();
    data.logRatios.reset(static_cast<double*>(grown));
    capacity = wanted;
    const std::uint64_t filledBytes = static_cast<std::uint64_t>(read) * sizeof(double);
    adviseHugePages(grown, bytes);
    if (withHelper) faulter.follow(grown, bytes, filledBytes);
    nextReport = filledBytes + BackgroundPageFaulter::kChunk;
    return true;
  }
  void filled(std::int64_t values) {
    const std::uint64_t bytes = static_cast<std::uint64_t>(values) * sizeof(double);
    if (bytes >= nextReport) {
      faulter.reached(bytes);
      nextReport = bytes + BackgroundPageFaulter::kChunk;
    }
  }
  void done() { faulter.stop(); }
};

// A read that ran past its first line took the next row's values for its
// own: the row was cut short. `needs` says what the read asks for.
Outcome shortRow(std::ostream& console, const FreeFormReader& reader, const std::string& what,
                 const std::string& needs) {
  const std::int64_t had = reader.valuesOnReadFirstLine();
  console << ' ' << "LR_data.txt: line " << reader.readFirstLine() << ": the row of " << what << " holds " << had
          << (had == 1 ? " value" : " values") << " where " << needs
          << " are needed; read on, it would take the next line's values (write each row's values on its one line)"
          << '\n';
  return Outcome::refusedInput;
}

std::string shortestText(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%.15g", value);
  return text;
}

bool ranPastItsLine(const FreeFormReader& reader) { return reader.line() != reader.readFirstLine(); }

Outcome inputError(std::ostream& console, const std::string& text) {
  console << FreeFormLine().text("input error: " + text).str() << '\n';
  return Outcome::refusedInput;
}

// A malformed or missing value is the file's fault; a read error the system's.
Outcome readFailure(std::ostream& console, const FreeFormReader& reader) {
  console << ' ' << reader.error() << '\n';
  return reader.failedBySystem() ? Outcome::readFailure : Outcome::refusedInput;
}

// The design checks, in the order that decides which message a run shows.
Outcome checkDesign(const ExpressionData& data, const RunSettings& settings,
                    std::ostream& console) {
  const bool survival = settings.survivalAnalysis == 1;
  if (data.ngroup < 2 && !survival) return inputError(console, "ngroup < 2");
  if (data.nspot < 1) return inputError(console, "nspot < 1");
  if (data.paired == 1 && data.ngroup != 2)
    return inputError(console, "paired test but ngroup > 2");
  if (survival && data.ngroup > 2)
    return inputError(console, "survival analysis cannot be used: ngroup > 2");
  if (survival && data.paired != 0)
    return inputError(console, "survival analysis cannot be used: paired = 1");
  if (data.ngroup < 1) return inputError(console, "ngroup < 1");
  return Outcome::finished;
}

}  // namespace

Outcome readExpressionData(const std::string& path, const RunSettings& settings,
                           ExpressionData& data, std::ostream& console, int threadCount,
                           std::vector<std::string>* warnings, TakenChecksum* checksum) {
  FreeFormReader reader;
  if (!reader.open(path, kExpressionFileName)) return readFailure(console, reader);
  if (checksum != nullptr) reader.startChecksum();

  reader.beginRead("the design counts");
  if (!reader.readInt(data.ngroup) || !reader.readInt(data.nspot) || !reader.readInt(data.paired))
    return readFailure(console, reader);
  const std::int64_t pairedLine = reader.line();
  if (!reader.readInt(data.singleClassEvent)) return readFailure(console, reader);
  const std::int64_t singleClassEventLine = reader.line();
  reader.endRead();
  if (Outcome stop = checkDesign(data, settings, console); stop != Outcome::finished) return stop;
  // Any other value selects no test, and the run would end as if finished
  // with every p-value 1.
  if (data.paired != 0 && data.paired != 1)
    return inputError(console, "LR_data.txt: line " + std::to_string(pairedLine) + ": paired is " +
                                   std::to_string(data.paired) + ", it must be 0 or 1");

  // Every buffer is sized by what the rest of the file can hold, never by a
  // declared count alone: a short file that declares huge counts ends in a
  // read error, not in gigabytes of storage.
  data.classSizes.clear();
  data.classSizes.reserve(atMost(data.ngroup, reader.valuesLeftAtMost()));
  reader.beginRead("the class sizes");
  for (int c = 0; c < data.ngroup; ++c) {
    std::int32_t size = 0;
    if (!reader.readInt(size)) return readFailure(console, reader);
    data.classSizes.push_back(size);
  }
  const std::int64_t classSizesLine = reader.line();
  reader.endRead();

  std::int64_t arrays = 0;
  for (int c = 0; c < data.ngroup; ++c) {
    const int size = data.classSizes[static_cast<std::size_t>(c)];
    if (size < 0)
      return inputError(console, "class size " + std::to_string(c + 1) + " is negative (" +
                                     std::to_string(size) + ")");
    if (data.paired == 0 || c == 0) arrays += size;
  }
  // A class comparison with an empty class compares nothing: every p-value
  // would be 1. (A survival design's classes are censored and event arrays,
  // either of which may be empty.)
  if (data.paired == 0 && settings.survivalAnalysis != 1)
    for (int c = 0; c < data.ngroup; ++c)
      if (data.classSizes[static_cast<std::size_t>(c)] == 0)
        return inputError(console, "LR_data.txt: line " + std::to_string(classSizesLine) + ": class " +
                                       std::to_string(c + 1) + " has 0 arrays; every class of a comparison needs arrays");
  if (data.paired != 0 && warnings != nullptr && data.classSizes[0] != data.classSizes[1])
    warnings->push_back("warning: LR_data.txt: line " + std::to_string(classSizesLine) +
                        ": the paired design's class sizes differ (" + std::to_string(data.classSizes[0]) + " and " +
                        std::to_string(data.classSizes[1]) + "); the first, " + std::to_string(data.classSizes[0]) +
                        ", is taken as the number of pairs and the second is not used");
  if (data.paired != 0) {
    data.ngroup = 1;
    arrays = data.classSizes[0];
  }
  if (arrays > kInt32Max)
    return inputError(console, "the class sizes add up to " + std::to_string(arrays) +
                                   " arrays, more than 2147483647");
  if (arrays == 0) return inputError(console, "the number of arrays is 0");
  // With every array in class 1 only singleClassEvent says which are events.
  const bool singleClass = data.ngroup == 1 || data.classSizes[1] == 0;
  if (settings.survivalAnalysis == 1 && singleClass && data.singleClassEvent != 0 &&
      data.singleClassEvent != 1)
    return inputError(console, "LR_data.txt: line " + std::to_string(singleClassEventLine) +
                                   ": singleClassEvent is " +
                                   std::to_string(data.singleClassEvent) +
                                   ", it must be 0 (every array censored) or 1 (every array an "
                                   "event) when all arrays are in class 1");
  data.arrayCount = static_cast<int>(arrays);
  const std::int64_t A = arrays;
  const std::int64_t genes = data.nspot;
  // A paired gene read holds both members of every pair.
  const std::int64_t valuesPerGene = data.paired != 0 ? 2 * A : A;
  if (A * genes > kInt32Max || valuesPerGene > kInt32Max)
    return inputError(console, "nspot x arrays = " + std::to_string(A * genes) +
                                   " values, more than 2147483647");
  const bool withFlags = settings.randomizedVarianceModel != 0;

  data.survivalTimes.assign(atMost(A, reader.valuesLeftAtMost()), 0.0);
  if (settings.survivalAnalysis == 1) {
    reader.beginRead("the survival times");
    if (!reader.readDoublesAtMost(data.survivalTimes.data(), A, kLargestValue, "survival time"))
      return readFailure(console, reader);
    if (ranPastItsLine(reader))
      return shortRow(console, reader, "the survival times", std::to_string(A) + " (one per array)");
    for (std::int64_t j = 0; j < A; ++j)
      if (data.survivalTimes[static_cast<std::size_t>(j)] < 0)
        return inputError(console, "LR_data.txt: line " + std::to_string(reader.line()) +
                                       ": the survival time of array " + std::to_string(j + 1) + " is " +
                                       shortestText(data.survivalTimes[static_cast<std::size_t>(j)]) +
                                       "; survival times are at or above 0");
    reader.endRead();
  }

  MatrixGrowth matrix(data, reader, A * genes, threadCount > 1);
  std::vector<double> second(data.paired != 0 ? atMost(A, reader.valuesLeftAtMost()) : 0);
  if (withFlags) data.keptGenes.reserve(atMost(genes, reader.valuesLeftAtMost()));
  IgnoredRows valuesAfterRow;
  std::string what;
  const std::string rowNeeds =
      std::to_string(valuesPerGene + (withFlags ? 1 : 0)) +
      (data.paired != 0 ? " (the first and the second members of " + std::to_string(A) + " pairs"
                        : " (one log-ratio per array") +
      std::string(withFlags ? ", then the use flag)" : ")");
  for (std::int64_t g = 0; g < genes; ++g) {
    if (!matrix.makeRoomFor(g, A)) {
      console << ' '
              << outOfMemoryMessage("the log-ratio matrix of nspot = " + std::to_string(genes) +
                                        " genes by " + std::to_string(A) + " arrays",
                                    matrix.wanted, sizeof(double))
              << '\n';
      return Outcome::outOfMemory;
    }
    what.assign("the values of gene ");
    what += std::to_string(g + 1);
    reader.beginRead(what);
    double* column = data.logRatios.get() + g * A;
    if (data.paired == 0) {
      if (!reader.readDoublesAtMost(column, A, kLargestValue, "log-ratio"))
        return readFailure(console, reader);
    } else {
      // A pair's stored value is a difference, present only below 1e7 in
      // size, so no member size can overflow the tests.
      if (!reader.readDoubles(column, A) || !reader.readDoubles(second.data(), A))
        return readFailure(console, reader);
      for (std::int64_t j = 0; j < A; ++j) {
        const double first = column[j];
        const double other = second[static_cast<std::size_t>(j)];
        column[j] = (first < kPairMemberMissingBelow || other < kPairMemberMissingBelow)
                        ? kPairedMissing
                        : first - other;
      }
    }
    if (withFlags) {
      std::int32_t useFlag = 0;
      if (!reader.readInt(useFlag)) return readFailure(console, reader);
      if (useFlag == 1) data.keptGenes.push_back(static_cast<int>(g + 1));
    }
    if (ranPastItsLine(reader)) return shortRow(console, reader, "gene " + std::to_string(g + 1), rowNeeds);
    const std::int64_t rowLine = reader.line();
    if (reader.endRead()) valuesAfterRow.note(rowLine);
    matrix.filled((g + 1) * A);
  }
  matrix.done();
  std::int64_t firstExtraLine = 0;
  const std::int64_t extraLines = reader.countLinesWithContent(firstExtraLine);
  if (checksum != nullptr && !reader.finishChecksum(*checksum)) return readFailure(console, reader);
  reader.close();
  if (warnings != nullptr) {
    if (valuesAfterRow.count > 0)
      warnings->push_back("warning: LR_data.txt: line " + std::to_string(valuesAfterRow.firstLine) +
                          ": " + std::to_string(valuesAfterRow.count) +
                          (valuesAfterRow.count == 1 ? " gene row holds values after its last value"
                                                     : " gene rows hold values after their last value") +
                          "; they are ignored");
    if (extraLines > 0)
      warnings->push_back("warning: LR_data.txt: line " + std::to_string(firstExtraLine) + ": " +
                          std::to_string(extraLines) + (extraLines == 1 ? " line" : " lines") +
                          " after the last of the " + std::to_string(genes) +
                          " declared genes " + (extraLines == 1 ? "is" : "are") + " ignored");
  }

  data.classLabels.assign(static_cast<std::size_t>(A), 1);
  std::size_t k = 0;
  for (int c = 0; c < data.ngroup; ++c)
    for (int i = 0; i < data.classSizes[static_cast<std::size_t>(c)] && k < data.classLabels.size();
         ++i)
      data.classLabels[k++] = c + 1;
  return Outcome::finished;
}
