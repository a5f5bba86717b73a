// What the per-gene tests read: the design, the analysed matrix and the
// variance model's a and b; the tests (gene_tests.h) and the survival model
// (survival_model.h) both take it.
#pragma once

struct GeneTestInput {
  const int* classSizes = nullptr;
  int ngroup = 0;
  const int* classLabels = nullptr;
  int paired = 0;
  int nspot = 0;       // genes analysed (columns of the matrix)
  int arrayCount = 0;  // values per column
  const double* logRatios = nullptr;
  const double* survivalTimes = nullptr;
  int survivalAnalysis = 0;
  int KScond = 0;
  double a = 1.0;
  double b = 1.0;
  int singleClassEvent = 0;
  // 1: the F tests' p-values by the F tail's finite terms (a relabelled
  // study of the permutation null, whose p-values are only compared within
  // a tolerance); 0: by the general routine, as the study's own.
  int fTailByTerms = 0;
  // Covariates beside the class: covariateCount terms of arrayCount values
  // each, term after term (a number, or one level's indicator of a factor);
  // in a paired design each value is the pair's within-pair difference.
  // Without them the tests are the plain ones above.
  const double* covariates = nullptr;
  int covariateCount = 0;
};
