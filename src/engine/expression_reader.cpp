#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "engine/free_form_reader.h"
#include "engine/input_readers.h"
#include "engine/output_format.h"
#include "engine/storage.h"

namespace {

constexpr std::int64_t kInt32Max = std::numeric_limits<std::int32_t>::max();

RunStop inputError(std::ostream& console, const std::string& text) {
  console << FreeFormLine().text("input error: " + text).str() << '\n';
  return RunStop::inputError;
}

RunStop readFailure(std::ostream& console, const FreeFormReader& reader) {
  console << ' ' << reader.error() << '\n';
  return RunStop::readFailure;
}

// The design checks, in the order that decides which message a run shows.
RunStop checkDesign(const ExpressionData& data, const RunSettings& settings,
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
  return RunStop::none;
}

}  // namespace

RunStop readExpressionData(const std::string& path, const RunSettings& settings,
                           ExpressionData& data, std::ostream& console, int threadCount) {
  FreeFormReader reader;
  if (!reader.open(path, "LR_data.txt")) return readFailure(console, reader);

  reader.beginRead("the design counts");
  if (!reader.readInt(data.ngroup) || !reader.readInt(data.nspot) || !reader.readInt(data.paired))
    return readFailure(console, reader);
  const std::int64_t pairedLine = reader.line();
  if (!reader.readInt(data.singleClassEvent)) return readFailure(console, reader);
  const std::int64_t singleClassEventLine = reader.line();
  reader.endRead();
  if (RunStop stop = checkDesign(data, settings, console); stop != RunStop::none) return stop;
  // Any other value selects no test, and the run would end as if finished
  // with every p-value 1.
  if (data.paired != 0 && data.paired != 1)
    return inputError(console, "LR_data.txt: line " + std::to_string(pairedLine) + ": paired is " +
                                   std::to_string(data.paired) + ", it must be 0 or 1");

  data.classSizes.assign(static_cast<std::size_t>(data.ngroup), 0);
  reader.beginRead("the class sizes");
  for (int c = 0; c < data.ngroup; ++c)
    if (!reader.readInt(data.classSizes[static_cast<std::size_t>(c)]))
      return readFailure(console, reader);
  reader.endRead();

  std::int64_t arrays = 0;
  for (int c = 0; c < data.ngroup; ++c) {
    const int size = data.classSizes[static_cast<std::size_t>(c)];
    if (size < 0)
      return inputError(console, "class size " + std::to_string(c + 1) + " is negative (" +
                                     std::to_string(size) + ")");
    if (data.paired == 0 || c == 0) arrays += size;
  }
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

  const std::uint64_t matrixValues = static_cast<std::uint64_t>(A * genes);
  const std::uint64_t needed = matrixValues * sizeof(double) +
                               static_cast<std::uint64_t>(genes) * sizeof(int) * (withFlags ? 1 : 0) +
                               static_cast<std::uint64_t>(valuesPerGene) * sizeof(double);
  if (!storageFits(needed, 1)) {
    console << ' '
            << outOfMemoryMessage("the log-ratio matrix of nspot = " + std::to_string(genes) +
                                      " genes by " + std::to_string(A) + " arrays",
                                  matrixValues, sizeof(double))
            << '\n';
    return RunStop::outOfMemory;
  }
  data.logRatios = std::make_unique_for_overwrite<double[]>(matrixValues);
  adviseHugePages(data.logRatios.get(), matrixValues * sizeof(double));
  const BackgroundPageFaulter faulter(threadCount > 1 ? data.logRatios.get() : nullptr,
                                      matrixValues * sizeof(double));
  data.classLabels.assign(static_cast<std::size_t>(A), 1);
  data.survivalTimes.assign(static_cast<std::size_t>(A), 0.0);
  if (withFlags) data.keptGenes.reserve(static_cast<std::size_t>(genes));

  if (settings.survivalAnalysis == 1) {
    reader.beginRead("the survival times");
    if (!reader.readDoubles(data.survivalTimes.data(), A)) return readFailure(console, reader);
    reader.endRead();
  }

  std::vector<double> second(data.paired != 0 ? static_cast<std::size_t>(A) : 0);
  std::string what;
  for (std::int64_t g = 0; g < genes; ++g) {
    what.assign("the values of gene ");
    what += std::to_string(g + 1);
    reader.beginRead(what);
    double* column = data.logRatios.get() + g * A;
    if (!reader.readDoubles(column, A)) return readFailure(console, reader);
    if (data.paired != 0) {
      if (!reader.readDoubles(second.data(), A)) return readFailure(console, reader);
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
    reader.endRead();
  }
  reader.close();

  std::size_t k = 0;
  for (int c = 0; c < data.ngroup; ++c)
    for (int i = 0; i < data.classSizes[static_cast<std::size_t>(c)] && k < data.classLabels.size();
         ++i)
      data.classLabels[k++] = c + 1;
  return RunStop::none;
}
