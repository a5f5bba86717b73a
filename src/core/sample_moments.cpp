/*
 * Measures the present values of one gene's column, over a range or class by class. measureSample
 * turns the presence rule into a predicate for measure, which walks the range twice and fills the
 * moments; meanDifference then compares two such results. measureClassMeans works apart from
 * these, with a single pass and plain sums in the caller's buffers.
 */
#include "core/sample_moments.h"

#include <cmath>
#include <limits>

#include "core/missing_values.h"

namespace {

template <class IsPresent>
void measure(const double* x, int begin, int end, IsPresent present, SampleMoments& moments) {
  double sum = 0.0;
  int count = 0;
  for (int j = begin; j < end; ++j)
    if (present(x[j])) {
      sum += x[j];
      ++count;
    }
  moments = SampleMoments{};
  moments.count = count;
  if (count == 0) return;
  const double first = sum / count;
  double deviations = 0.0, squares = 0.0;
  for (int j = begin; j < end; ++j)
    if (present(x[j])) {
      const double deviation = x[j] - first;
      deviations += deviation;
      squares += deviation * deviation;
    }
  moments.firstPassMean = first;
  moments.meanCorrection = deviations / count;
  moments.mean = first + moments.meanCorrection;
  // Takes out what an inexact first adds. Were first 2.5 for the values 1, 2 and 6, the deviations
  // would sum to 1.5 and the squares to 14.75; 14.75 - 1.5 * 1.5 / 3 gives 14, the sum about the
  // true mean 3.
  if (count >= 2) moments.squaredDeviations = squares - deviations * deviations / count;
}

}  // namespace

void measureSample(const double* values, int begin, int end, PresentValues rule,
                   SampleMoments& moments) {
  if (rule == PresentValues::logRatio)
    measure(values, begin, end, [](double v) { return v > kPresentAbove; }, moments);
  else
    measure(values, begin, end, [](double v) { return std::fabs(v) < kPairedPresentBelow; },
            moments);
}

double meanDifference(const SampleMoments& a, const SampleMoments& b) {
  return (a.firstPassMean - b.firstPassMean) + (a.meanCorrection - b.meanCorrection);
}

void measureClassMeans(const double* column, int arrayCount, const int* classLabels, bool paired,
                       int classCount, double* sums, int* counts, double* means) {
  for (int c = 0; c < classCount; ++c) {
    sums[c] = 0.0;
    counts[c] = 0;
  }
  for (int j = 0; j < arrayCount; ++j) {
    const double x = column[j];
    const bool present = paired ? std::fabs(x) < kPairedPresentBelow : x > kPresentAbove;
    // Labels count from 1, and one outside 1..classCount is skipped below. A paired column never
    // reads classLabels.
    const int c = paired ? 0 : classLabels[j] - 1;
    if (!present || c < 0 || c >= classCount) continue;
    sums[c] += x;
    ++counts[c];
  }
  for (int c = 0; c < classCount; ++c)
    means[c] = counts[c] > 0 ? sums[c] / counts[c] : std::numeric_limits<double>::quiet_NaN();
}
