// The class, multi-class and paired tests with covariates beside the class:
// the t of the class coefficient in y ~ covariates + class (df n - rank),
// the F of the class factor against the covariates-only model, and for
// pairs the t of the mean within-pair difference on the covariates'
// within-pair differences (the same t as pairs as a blocking factor). One
// basis of the design serves every gene without missing values; a gene
// with missing values is fitted on its own samples.
#pragma once

#include <vector>

#include "genetests/gene_test_input.h"

// The study's design, column by column over the arrays: the intercept
// (except for pairs), the covariates, then the tested columns (the class-1
// indicator; the indicators of classes 2..K; for pairs the intercept).
// Returns the number of columns; `tested` is how many come last.
int covariateDesignOf(const GeneTestInput& input, std::vector<double>& design, int& tested);

// Fills statistic and pValue per gene, and betaConditions (when not null)
// with the incomplete beta function's conditions of each gene's p-value.
void testCovariateGenes(const GeneTestInput& input, double* statistic, double* pValue,
                        unsigned char* betaConditions, int threadCount);

// Each gene's residual variance and its degrees of freedom (0 and 0 for a
// gene that cannot be fitted), of geneCount columns of `matrix`: what the
// variance model is fitted to when the study has covariates.
void computeResidualVariances(const GeneTestInput& input, const double* matrix, int geneCount,
                              double* s2, double* d, int threadCount);

// Each gene's residuals of the covariates-only model (the design less its
// tested columns), into `residuals` laid out as `matrix`; a missing value
// stays missing. What the permutation null relabels with covariates.
void computeCovariateResiduals(const GeneTestInput& input, const double* matrix, int geneCount,
                               double* residuals, int threadCount);
