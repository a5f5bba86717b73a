/*
 * Turns a design into its word and back, tells whether its statistic has a sign, and works out the
 * class means per gene. Both lookups read one word table, so a word written by one is recognised
 * by the other. The means come straight from the expression matrix, one parallel range of genes at
 * a time, so they have to be computed while the matrix is still held.
 */
#include "study/results/result_sources.h"

#include <limits>

#include "core/parallel_loops.h"
#include "core/sample_moments.h"

namespace {

struct DesignWord {
  ResultDesign design;
  const char* name;
};
constexpr DesignWord kDesignWords[] = {
    {ResultDesign::twoClass, "two-class"}, {ResultDesign::multiClass, "multi-class"},
    {ResultDesign::paired, "paired"},      {ResultDesign::survival, "survival"},
    {ResultDesign::geneTable, "ranked"},   {ResultDesign::geneTableUnsigned, "ranked, p-values only"},
};

}  // namespace

const char* resultDesignName(ResultDesign design) {
  for (const DesignWord& word : kDesignWords)
    if (word.design == design) return word.name;
  return "";
}

// Without a match `design` keeps its old value, so the caller has to look at the returned bool.
bool resultDesignOfName(const std::string& name, ResultDesign& design) {
  for (const DesignWord& word : kDesignWords)
    if (name == word.name) {
      design = word.design;
      return true;
    }
  return false;
}

bool statisticHasSign(ResultDesign design) {
  return design != ResultDesign::multiClass && design != ResultDesign::geneTableUnsigned;
}

void computeGeneMeans(const ExpressionData& data, ResultDesign design, const std::vector<std::string>& classNames,
                      int threads, GeneMeans& means) {
  // Reset before the early return, so survival and gene tables end with no columns even when
  // `means` was filled before.
  means = GeneMeans{};
  if (design == ResultDesign::survival || design == ResultDesign::geneTable ||
      design == ResultDesign::geneTableUnsigned)
    return;
  const bool paired = design == ResultDesign::paired;
  // Two classes and pairs name their difference alike: class 1 minus class 2.
  const std::string difference =
      classNames.size() == 2 ? "difference_" + classNames[0] + "_minus_" + classNames[1] : "";
  if (paired) {
    means.names.push_back(difference);
  } else {
    for (const std::string& name : classNames) means.names.push_back("mean_" + name);
    if (classNames.size() == 2) means.names.push_back(difference);
  }
  const std::size_t classes = paired ? 1 : classNames.size();
  const std::size_t G0 = static_cast<std::size_t>(data.nspot);
  const std::size_t A = static_cast<std::size_t>(data.arrayCount);
  means.columns.assign(means.names.size(), std::vector<double>(G0, std::numeric_limits<double>::quiet_NaN()));
  const double* matrix = data.logRatios.get();
  parallelFor(static_cast<std::int64_t>(G0), threads, [&](std::int64_t begin, std::int64_t end, int) {
    std::vector<double> sum(classes), mean(classes);
    std::vector<int> count(classes);
    for (std::int64_t g = begin; g < end; ++g) {
      const std::size_t gi = static_cast<std::size_t>(g);
      // The matrix lies gene by gene with A values each: with 10 arrays, the gene at index 2
      // starts at value 20.
      measureClassMeans(matrix + gi * A, static_cast<int>(A), data.classLabels.data(), paired,
                        static_cast<int>(classes), sum.data(), count.data(), mean.data());
      for (std::size_t c = 0; c < classes; ++c) means.columns[c][gi] = mean[c];
      // True for two unpaired classes alone, whose 3 columns are 2 classes plus the difference.
      // Pairs have 1 column and `classes` 1, so their difference is already mean[0].
      if (means.columns.size() == classes + 1) means.columns[classes][gi] = mean[0] - mean[1];
    }
  });
}
