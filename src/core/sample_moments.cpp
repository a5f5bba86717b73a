#include "core/sample_moments.h"

#include <cmath>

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
