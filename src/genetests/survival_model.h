// Cox proportional hazards model with the gene as the single covariate,
// fitted by Newton-Raphson under a step control, Efron's handling of tied
// event times, and the Wald z with its two-sided normal p-value.
#pragma once

#include <vector>

#include "genetests/gene_test_input.h"

struct CoxScratch {
  std::vector<double> S0, S1, S2;
  std::vector<double> centred;   // the covariate less its mean over the present values
  std::vector<int> tieStart;     // tie set k holds tieMembers[tieStart[k] .. tieStart[k+1])
  std::vector<int> tieMembers;   // 0-based positions, ascending within a set
  std::vector<int> setOf, fill;  // work space of the grouping, kept between genes
};

struct CoxResult {
  double z = 0.0;
  double p = 1.0;
};

// X, T, D of n present values in survival order; events lists the m event
// positions (0-based, ascending). R holds the r tied event times. The fit is
// made on X centred over its n values, so z and p do not depend on a shift.
CoxResult fitCoxModel(const double* X, const double* T, const int* D, int n, const int* events,
                      int m, const double* R, int r, CoxScratch& scratch);

// The Wald test of the gene's coefficient in a Cox model of the gene and
// its covariates: `columns` holds p columns of n values (the gene first),
// in survival order like X. Newton-Raphson from 0 with step halving while
// the log partial likelihood falls, Efron's ties, until it changes by less
// than 1e-10 of itself; z is the coefficient over the square root of its
// entry of the inverse information. A fit that does not get there, or an
// information that is not positive definite, gives (0, 1).
struct CoxCovariateScratch {
  std::vector<double> centred, sums, beta, step, information, score, trial, factor;
  CoxScratch ties;
};
CoxResult fitCoxModelWithCovariates(const double* columns, int p, const double* T, const int* D, int n,
                                    const int* events, int m, const double* R, int r,
                                    CoxCovariateScratch& scratch);

// Groups the event positions of each tied time into scratch's tie sets.
void groupTieSets(const double* T, const int* D, int n, const double* R, int r, CoxScratch& scratch);

// Distinct event times that carry two or more events, ascending; returns r.
int findTiedEventTimes(const double* T, const int* D, int n, double* R);

// Replaces S0, S1, S2 of each tie set by their mean over the set (Efron).
void averageTiedEvents(double* S0, double* S1, double* S2, const double* T, const int* D, int n,
                       const double* R, int r);

// The survival block of testGenes.
void testSurvivalGenes(const GeneTestInput& input, double* statistic, double* pValue,
                       int threadCount);
