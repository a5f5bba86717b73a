// Unconstrained quasi-Newton minimisation with forward-difference gradients
// (line-search form with BFGS updates of the Hessian's Cholesky factor),
// recording its stop condition in the library error state (N1RTY(1)
// afterwards):
//   0 converged on the gradient, or the start point had a zero gradient;
//   2 scaled step tolerance met;
//   3 relative function convergence, or the last global step found no lower point;
//   4 iteration, objective- or gradient-evaluation limit, five consecutive
//     steps of maximum length, or false convergence (a step below the step
//     tolerance was refused, yet no other test ended the run).
#pragma once

#include <functional>

using MinimiserObjective = std::function<void(int n, const double* x, double& f)>;

// iparam[0] = 0: defaults for everything; 1: use iparam[1..3] (iterations,
// objective evaluations, gradient evaluations) and rparam[0..2], rparam[5]
// (gradient tolerance, step tolerance, relative function tolerance, maximum
// step; a value <= 0 keeps the default). rparam (6 entries) is filled with
// the settings used.
void DUMINF(const MinimiserObjective& objective, int n, const double* xguess,
            const double* xscale, double fscale, const int* iparam, double* rparam, double* x,
            double& fvalue);

constexpr int kMinimiserRealSettings = 6;
constexpr int kMinimiserIntegerSettings = 4;
