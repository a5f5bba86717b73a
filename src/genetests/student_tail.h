// The two-sided tail of Student's t, shared by the tests with and without
// covariates.
#pragma once

// Two-sided Student t p-value with nu degrees of freedom; the incomplete
// beta function's conditions are ORed into *conditions when given.
double studentTwoSidedP(double t, double nu, unsigned* conditions = nullptr);
