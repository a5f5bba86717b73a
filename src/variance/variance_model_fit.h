// Fit of the randomized variance model: gene precisions 1/sigma^2 follow a
// gamma distribution with shape a and scale b, so that a*b*s^2 ~ F(d, 2a).
#pragma once

#include <cstdint>

struct VarianceModelFit {
  double a = 1.0;
  double b = 1.0;
  double KSstat = 0.0;
  int fitFailed = 0;
  int KScond = 0;
};

// Per-gene variances and their degrees of freedom the likelihood is built from.
struct VarianceSample {
  const double* s2 = nullptr;
  const double* d = nullptr;
  std::int64_t n = 0;
  int threadCount = 1;
};

// Fits a and b on all genes of the matrix as read (column g = gene g) and
// measures the goodness of fit. ngroup 1 is the paired design.
void fitVarianceModel(const int* classSizes, int ngroup, const int* classLabels, int arrayCount,
                      int nspot, const double* logRatios, VarianceModelFit& fit,
                      int threadCount = 1);

// The same fit from variances computeGeneVariances filled (nspot entries
// each); the arrays are used as work space and left changed.
void fitVarianceModelToVariances(double* s2, double* d, int nspot, VarianceModelFit& fit,
                                 int threadCount = 1);

// The model is used only when KSstat is at most this: the single-precision
// value of 0.05.
constexpr double kVarianceModelKsBound = static_cast<double>(0.05f);

// Negative log-likelihood at X = (a, b) over the sample (absolute values used).
double varianceModelObjective(const VarianceSample& sample, const double* X);

// Density of the F distribution with d1 and d2 degrees of freedom at x.
double fDensity(double x, double d1, double d2);

// Fills s2(1..nspot) and d(1..nspot) with each gene's variance and degrees
// of freedom (0 where the gene has none), by the design's rules.
void computeGeneVariances(const int* classSizes, int ngroup, const int* classLabels,
                          int arrayCount, int nspot, const double* logRatios, double* s2,
                          double* d);
