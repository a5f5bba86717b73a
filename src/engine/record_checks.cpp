/*
 * Checks a study's records before they are used and stops at the first fault, printing one line to
 * the console and returning an outcome other than finished. A full study passes through the
 * settings and expression checks, then the covariate design, then the gene sets; that order
 * matters, because the later checks index and size by counts the earlier ones have established. A
 * study that comes with its gene results takes a shorter path, which checks those results and then
 * shares the gene set check. The covariate check builds the design matrix and reports its fault as
 * a value, which a separate function turns into text.
 */
#include "engine/record_checks.h"

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "engine/output_format.h"
#include "genetests/covariate_tests.h"
#include "genetests/linear_model.h"

namespace {

// Prints and returns the refusal together, so a check can end with a single return statement.
Outcome refuse(std::ostream& console, const std::string& text) {
  console << FreeFormLine().text("input error: the study's records: " + text).str() << '\n';
  return Outcome::refusedInput;
}

Outcome checkExpression(const RunSettings& settings, const ExpressionData& data, std::ostream& console) {
  if (settings.survivalAnalysis != 0 && settings.survivalAnalysis != 1)
    return refuse(console, "survivalAnalysis is " + std::to_string(settings.survivalAnalysis) + ", it must be 0 or 1");
  if (settings.linearApproximation != 0 && settings.linearApproximation != 1)
    return refuse(console, "linearApproximation is " + std::to_string(settings.linearApproximation) +
                               ", it must be 0 or 1");
  if (data.nspot < 1) return refuse(console, "nspot < 1");
  if (data.arrayCount < 1) return refuse(console, "the number of arrays is 0");
  // Only too few class sizes are refused; entries beyond ngroup pass.
  if (data.ngroup < 1 || data.classSizes.size() < static_cast<std::size_t>(data.ngroup))
    return refuse(console, "ngroup is " + std::to_string(data.ngroup) + " with " +
                               std::to_string(data.classSizes.size()) + " class sizes");
  const std::size_t A = static_cast<std::size_t>(data.arrayCount);
  if (data.classLabels.size() != A) return refuse(console, "one class label per array is needed");
  for (int label : data.classLabels)
    if (label < 1 || label > data.ngroup) return refuse(console, "a class label is not a class");
  if (settings.survivalAnalysis == 1 && data.survivalTimes.size() < A)
    return refuse(console, "one survival time per array is needed");
  // The product is formed in 64 bits because it could overflow an int: 50000 genes on 50000 arrays
  // are 2500000000 values, which is refused.
  if (static_cast<std::int64_t>(A) * data.nspot > 2147483647)
    return refuse(console, "nspot x arrays is more than 2147483647 values");
  if (!data.logRatios) return refuse(console, "the log-ratio matrix is missing");
  if (settings.randomizedVarianceModel == 1) {
    // Starting from 0 makes the first kept gene at least 1, and the <= below also refuses
    // duplicates: 2, 5, 5 stops at the second 5. An empty list passes.
    int previous = 0;
    for (int gene : data.keptGenes) {
      if (gene <= previous || gene > data.nspot)
        return refuse(console, "the kept genes must be gene numbers in ascending order");
      previous = gene;
    }
  }
  return Outcome::finished;
}

Outcome checkGeneSets(const GeneSetList& sets, int geneCount, std::ostream& console) {
  // No sets is not an input error: it has its own message and outcome, and is decided before the
  // offsets are looked at.
  if (sets.setCount == 0) {
    console << FreeFormLine().text("The number of gene sets to investigate is zero. The program exits.").str()
            << '\n';
    return Outcome::noGeneSets;
  }
  const std::size_t N = static_cast<std::size_t>(sets.setCount);
  // The order of these conditions matters: a negative setCount has already become a huge N, and
  // the size test must hold before the first and last offsets are read.
  if (sets.setCount < 0 || sets.setOffsets.size() != N + 1 || sets.setOffsets[0] != 0 ||
      sets.setOffsets[N] != sets.setMembers.size())
    return refuse(console, "the gene sets need setCount + 1 offsets from 0 to the number of members");
  if (sets.maxSetSize > kLargestSetSize)
    return refuse(console, "the maximum gene set size " + std::to_string(sets.maxSetSize) +
                               " is larger than the limit of the program (" + std::to_string(kLargestSetSize) + ")");
  for (std::size_t s = 0; s < N; ++s) {
    // The descending test comes first because the offsets are unsigned and a negative difference
    // would wrap. Offsets 0, 3, 3, 7 give sets of 3, 0 and 4 members, so an empty set passes.
    // Together with the end points checked above, this keeps every set's range inside setMembers.
    if (sets.setOffsets[s + 1] < sets.setOffsets[s] ||
        sets.setOffsets[s + 1] - sets.setOffsets[s] > static_cast<std::size_t>(sets.maxSetSize))
      return refuse(console, "gene set " + std::to_string(s + 1) + " has more members than the maximum " +
                                 std::to_string(sets.maxSetSize));
  }
  for (int member : sets.setMembers)
    if (member < 1 || member > geneCount)
      return refuse(console, "gene number " + std::to_string(member) + " in a gene set is not one of the " +
                                 std::to_string(geneCount) + " genes");
  return Outcome::finished;
}

}  // namespace

Outcome checkStudyRecords(const StudyRecords& study, std::ostream& console) {
  // Must come first: the covariate check reads the class sizes, labels and array count that this
  // call validates.
  if (Outcome stop = checkExpression(study.settings, study.data, console); stop != Outcome::finished) return stop;
  if (const std::string fault = covariateDesignFault(study.data, study.settings.survivalAnalysis); !fault.empty())
    return refuse(console, fault);
  return checkGeneSets(study.sets, study.data.nspot, console);
}

// Does not check arrays, class labels or log-ratios, so passing here says nothing about them. The
// gene count is still nspot, which bounds the set members.
Outcome checkGivenGeneRecords(const StudyRecords& study, const GeneTestResults& given, std::ostream& console) {
  const RunSettings& settings = study.settings;
  if (settings.randomizedVarianceModel != 0 || settings.survivalAnalysis != 0)
    return refuse(console, "gene results given take neither the variance model nor the survival tests");
  if (settings.linearApproximation != 0 && settings.linearApproximation != 1)
    return refuse(console, "linearApproximation is " + std::to_string(settings.linearApproximation) +
                               ", it must be 0 or 1");
  const int G = study.data.nspot;
  if (G < 1) return refuse(console, "nspot < 1");
  const std::size_t n = static_cast<std::size_t>(G);
  if (given.pValue.size() != n || given.statistic.size() != n)
    return refuse(console, "the gene results given need one statistic and one p-value for each of the " +
                               std::to_string(G) + " genes");
  for (std::size_t g = 0; g < n; ++g) {
    // Written as a negated range so that NaN, for which both comparisons are false, is refused
    // too.
    if (!(given.pValue[g] >= 0.0 && given.pValue[g] <= 1.0))
      return refuse(console, "gene " + std::to_string(g + 1) + " has a p-value outside 0 to 1");
    if (!std::isfinite(given.statistic[g]))
      return refuse(console, "gene " + std::to_string(g + 1) + " has a statistic that is not a finite number");
  }
  return checkGeneSets(study.sets, G, console);
}

CovariateDesignCheck checkCovariateDesign(const ExpressionData& data, int survivalAnalysis) {
  CovariateDesignCheck check;
  if (data.covariateCount < 1) return check;
  const std::size_t A = static_cast<std::size_t>(data.arrayCount);
  // Set in advance, so both early returns below report bad values; it is cleared once the
  // covariates have passed.
  check.fault = CovariateFault::values;
  if (data.covariates.size() != A * static_cast<std::size_t>(data.covariateCount)) return check;
  for (double v : data.covariates)
    if (!std::isfinite(v)) return check;
  check.fault = CovariateFault::none;
  GeneTestInput in;
  in.classSizes = data.classSizes.data();
  in.ngroup = data.ngroup;
  in.classLabels = data.classLabels.data();
  in.paired = data.paired;
  in.arrayCount = data.arrayCount;
  in.covariates = data.covariates.data();
  in.covariateCount = data.covariateCount;
  std::vector<double> design;
  int tested = 0, columns = 0;
  if (survivalAnalysis == 1) {
    // The Cox model has no intercept, but a covariate it spans is constant.
    columns = 1 + data.covariateCount;
    // One constant column followed by the covariates, so a constant covariate shows up as
    // dependent on it. No class column is added here, and tested stays 0.
    design.assign(A, 1.0);
    design.insert(design.end(), data.covariates.begin(), data.covariates.end());
  } else {
    columns = covariateDesignOf(in, design, tested);
  }
  DesignBasis basis;
  orthonormaliseDesign(design.data(), data.arrayCount, columns, tested, basis);
  // The covariate terms start at column 0 for pairs and otherwise at column 1, after the constant.
  const int firstTerm = data.paired == 1 ? 0 : 1;
  // Walks the design columns alongside those the basis kept; the first one missing from the basis
  // is a combination of others and decides the fault. With 4 unpaired columns and kept columns 0,
  // 1, 3, column 2 is missing, which is term 1 counted from 0 and is reported to the user as
  // covariate term 2.
  for (int c = 0, k = 0; c < columns; ++c) {
    if (k < basis.rank && basis.designColumn[static_cast<std::size_t>(k)] == c) {
      ++k;
      continue;
    }
    if (c >= firstTerm && c < firstTerm + data.covariateCount) {
      check.fault = CovariateFault::spannedTerm;
      check.term = c - firstTerm;
    } else {
      check.fault = CovariateFault::spannedClass;
    }
    return check;
  }
  // Uses the rank, which equals the column count once the loop has found nothing missing: 10
  // arrays with rank 9 pass, with rank 10 they do not.
  if (data.arrayCount - basis.rank < 1) check.fault = CovariateFault::noResidualDf;
  return check;
}

// An empty string means no fault; checkStudyRecords relies on that to go on.
std::string covariateDesignFault(const ExpressionData& data, int survivalAnalysis) {
  const CovariateDesignCheck check = checkCovariateDesign(data, survivalAnalysis);
  switch (check.fault) {
    case CovariateFault::none:
      return "";
    case CovariateFault::values:
      return "one finite value per array of every covariate term is needed";
    case CovariateFault::spannedTerm: {
      const std::string term = "covariate term " + std::to_string(check.term + 1);
      if (data.paired == 1)
        return term + " does not vary within the pairs (the pairs already account for it) or is a combination of the terms before it";
      return term + " is constant or a combination of the terms before it";
    }
    case CovariateFault::spannedClass:
      return "the class is a combination of the covariates: the covariates leave nothing to test";
    case CovariateFault::noResidualDf:
      return "the class and the covariates take all " + std::to_string(data.arrayCount) +
             (data.paired == 1 ? " pairs" : " arrays") + ": no residual degrees of freedom are left";
  }
  return "";
}
