// Per-gene tests: two-sample t, one-way ANOVA F, paired t, or the Cox model
// for survival designs. Optionally with the variance model's posterior
// variances (KScond = 1) and degrees of freedom grown by 2a.
#pragma once

#include "genetests/gene_test_input.h"
#include "genetests/student_tail.h"

// Fills statistic and pValue (nspot entries each); a gene that cannot be
// tested gets (0, 1). Genes are independent, so any thread count gives the
// same numbers. A gene whose statistic or p-value came out not finite also
// gets (0, 1), so that no such number reaches the gene set statistics; the
// return value counts those genes.
// The genes whose p-value the incomplete beta function could only
// approximate, by condition (beta_gamma_functions.h); the caller reports them.
struct GeneTestConditions {
  int betaUnconverged = 0;
  int betaArgumentOutside = 0;
};

int testGenes(const GeneTestInput& input, double* statistic, double* pValue, int threadCount = 1,
              GeneTestConditions* conditions = nullptr);

