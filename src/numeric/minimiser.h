// Unconstrained quasi-Newton minimisation with forward-difference gradients
// (line-search form with BFGS updates of the Hessian's Cholesky factor),
// returning its stop condition.
#pragma once

#include <functional>

// The stop conditions, numbered by the library error types they once were.
enum class MinimiserStop {
  converged = 0,          // on the gradient, or the start point had a zero gradient
  stepTolerance = 2,      // scaled step tolerance met
  functionConverged = 3,  // relative function convergence, or the last global step found no lower point
  // Iteration, objective- or gradient-evaluation limit, five consecutive
  // steps of maximum length, or false convergence (a step below the step
  // tolerance was refused, yet no other test ended the run).
  limitReached = 4,
};

using MinimiserObjective = std::function<void(int n, const double* x, double& f)>;

// iparam[0] = 0: defaults for everything; 1: use iparam[1..3] (iterations,
// objective evaluations, gradient evaluations) and rparam[0..2], rparam[5]
// (gradient tolerance, step tolerance, relative function tolerance, maximum
// step; a value <= 0 keeps the default). rparam (6 entries) is filled with
// the settings used.
MinimiserStop DUMINF(const MinimiserObjective& objective, int n, const double* xguess,
            const double* xscale, double fscale, const int* iparam, double* rparam, double* x,
            double& fvalue);

constexpr int kMinimiserRealSettings = 6;
constexpr int kMinimiserIntegerSettings = 4;
