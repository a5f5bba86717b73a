// Count, mean and sum of squared deviations of the present values in a run
// of one gene's column, shared by the per-gene tests and the variance model
// fit. Two passes, the mean first and then the deviations from it, so the
// variance does not depend on where the values lie: the sum of squares less
// the squared sum over m cancels for values far from zero. The second pass
// also sums the deviations, which corrects both the mean and the squares
// for the rounding of the first pass.
#pragma once

// Which values of a column are present.
enum class PresentValues {
  logRatio,          // strictly greater than -1000000
  pairedDifference,  // absolute value strictly less than 10000000
};

struct SampleMoments {
  int count = 0;
  double mean = 0.0;               // 0 when count is 0
  double squaredDeviations = 0.0;  // sum of (x - mean)^2; 0 when count < 2
  // The mean is firstPassMean + meanCorrection; the two parts give the
  // difference of two means without the rounding of values far from zero.
  double firstPassMean = 0.0;
  double meanCorrection = 0.0;
};

// Over values[begin .. end) (0-based, end excluded).
void measureSample(const double* values, int begin, int end, PresentValues rule,
                   SampleMoments& moments);

// mean(a) - mean(b), exact in the first-pass parts when both lie far from
// zero and close to each other.
double meanDifference(const SampleMoments& a, const SampleMoments& b);

// The mean of each class's present values in one gene's column of
// arrayCount values: classes 1..classCount by classLabels, or, for a paired
// design's column of within-pair differences, one class of them all. NaN
// for a class without a present value. `sums` and `counts` are the caller's
// scratch, classCount entries each.
void measureClassMeans(const double* column, int arrayCount, const int* classLabels, bool paired,
                       int classCount, double* sums, int* counts, double* means);
