#include "numeric/minimiser.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <vector>

#include "numeric/numerical_library.h"

namespace {

struct Settings {
  double gradientTolerance = std::cbrt(DBL_EPSILON);
  double stepTolerance = std::pow(DBL_EPSILON, 2.0 / 3.0);
  double relativeFunctionTolerance = std::max(1e-20, std::pow(DBL_EPSILON, 2.0 / 3.0));
  double maximumStep = 0.0;
  int iterations = 100;
  int evaluations = 400;
  int gradients = 400;
};

struct Problem {
  const MinimiserObjective& objective;
  int n;
  std::vector<double> scale;
  double fscale;
  int evaluations = 0;
  int gradients = 0;
  bool central = false;

  double f(const std::vector<double>& x) {
    double value = 0.0;
    objective(n, x.data(), value);
    return value;
  }
  double typical(const std::vector<double>& x, int j) const {
    return std::max(std::fabs(x[static_cast<std::size_t>(j)]), 1.0 / scale[static_cast<std::size_t>(j)]);
  }
  // Forward differences with steps sqrt(eps) * typical size; central ones
  // with eps^(1/3) once forward differences have failed a line search.
  void gradient(std::vector<double> x, double fx, std::vector<double>& g) {
    ++gradients;
    for (int j = 0; j < n; ++j) {
      const std::size_t jj = static_cast<std::size_t>(j);
      const double xj = x[jj];
      if (!central) {
        double h = std::sqrt(DBL_EPSILON) * typical(x, j);
        x[jj] = xj + h;
        h = x[jj] - xj;  // the step actually taken
        g[jj] = (f(x) - fx) / h;
      } else {
        double h = std::cbrt(DBL_EPSILON) * typical(x, j);
        x[jj] = xj + h;
        const double up = f(x);
        x[jj] = xj - h;
        const double down = f(x);
        g[jj] = (up - down) / (2.0 * h);
      }
      x[jj] = xj;
    }
  }
  double scaledGradient(const std::vector<double>& x, double fx, const std::vector<double>& g) const {
    double worst = 0.0;
    const double denominator = std::max(std::fabs(fx), fscale);
    for (int j = 0; j < n; ++j)
      worst = std::max(worst, std::fabs(g[static_cast<std::size_t>(j)]) * typical(x, j) / denominator);
    return worst;
  }
};

// Solves H p = -g for symmetric positive definite H by Cholesky.
bool newtonDirection(const std::vector<double>& H, const std::vector<double>& g, int n,
                     std::vector<double>& p) {
  std::vector<double> L(static_cast<std::size_t>(n * n), 0.0);
  for (int i = 0; i < n; ++i) {
    for (int j = 0; j <= i; ++j) {
      double sum = H[static_cast<std::size_t>(i * n + j)];
      for (int k = 0; k < j; ++k) sum -= L[static_cast<std::size_t>(i * n + k)] * L[static_cast<std::size_t>(j * n + k)];
      if (i == j) {
        if (!(sum > 0.0)) return false;
        L[static_cast<std::size_t>(i * n + i)] = std::sqrt(sum);
      } else {
        L[static_cast<std::size_t>(i * n + j)] = sum / L[static_cast<std::size_t>(j * n + j)];
      }
    }
  }
  std::vector<double> y(static_cast<std::size_t>(n));
  for (int i = 0; i < n; ++i) {
    double sum = -g[static_cast<std::size_t>(i)];
    for (int k = 0; k < i; ++k) sum -= L[static_cast<std::size_t>(i * n + k)] * y[static_cast<std::size_t>(k)];
    y[static_cast<std::size_t>(i)] = sum / L[static_cast<std::size_t>(i * n + i)];
  }
  for (int i = n - 1; i >= 0; --i) {
    double sum = y[static_cast<std::size_t>(i)];
    for (int k = i + 1; k < n; ++k) sum -= L[static_cast<std::size_t>(k * n + i)] * p[static_cast<std::size_t>(k)];
    p[static_cast<std::size_t>(i)] = sum / L[static_cast<std::size_t>(i * n + i)];
  }
  return true;
}

double scaledNorm(const std::vector<double>& v, const std::vector<double>& s) {
  double sum = 0.0;
  for (std::size_t i = 0; i < v.size(); ++i) sum += (s[i] * v[i]) * (s[i] * v[i]);
  return std::sqrt(sum);
}

struct LineSearchResult {
  bool failed = false;
  bool maximumTaken = false;
  std::vector<double> x;
  double f = 0.0;
};

// Backtracking from the full step: a quadratic fit first, cubic fits after,
// each new lambda within [0.1, 0.5] of the last.
LineSearchResult lineSearch(Problem& pr, const std::vector<double>& x, double fx,
                            const std::vector<double>& g, std::vector<double> p,
                            const Settings& st) {
  LineSearchResult out;
  const int n = pr.n;
  double length = scaledNorm(p, pr.scale);
  if (length > st.maximumStep) {
    for (double& v : p) v *= st.maximumStep / length;
    length = st.maximumStep;
  }
  double slope = 0.0;
  for (int i = 0; i < n; ++i) slope += g[static_cast<std::size_t>(i)] * p[static_cast<std::size_t>(i)];
  double relativeLength = 0.0;
  for (int i = 0; i < n; ++i)
    relativeLength = std::max(relativeLength, std::fabs(p[static_cast<std::size_t>(i)]) / pr.typical(x, i));
  const double smallestLambda = relativeLength > 0 ? st.stepTolerance / relativeLength : 0.0;
  double lambda = 1.0, previousLambda = 0.0, previousF = 0.0;
  bool firstBacktrack = true;
  std::vector<double> trial(static_cast<std::size_t>(n));
  for (;;) {
    for (int i = 0; i < n; ++i)
      trial[static_cast<std::size_t>(i)] = x[static_cast<std::size_t>(i)] + lambda * p[static_cast<std::size_t>(i)];
    const double ft = pr.f(trial);
    ++pr.evaluations;
    if (std::isfinite(ft) && ft <= fx + 1e-4 * lambda * slope) {
      out.x = trial;
      out.f = ft;
      out.maximumTaken = lambda == 1.0 && length > 0.99 * st.maximumStep;
      return out;
    }
    if (lambda < smallestLambda || pr.evaluations >= st.evaluations) {
      out.failed = true;
      out.x = x;
      out.f = fx;
      return out;
    }
    if (!std::isfinite(ft)) {
      lambda *= 0.1;
      firstBacktrack = true;
      continue;
    }
    double next;
    if (firstBacktrack) {
      next = -lambda * slope / ((ft - fx - slope) * 2.0);
      firstBacktrack = false;
    } else {
      const double t1 = ft - fx - lambda * slope;
      const double t2 = previousF - fx - previousLambda * slope;
      const double t3 = 1.0 / (lambda - previousLambda);
      const double a3 = t3 * (t1 / (lambda * lambda) - t2 / (previousLambda * previousLambda));
      const double b = t3 * (t2 * lambda / (previousLambda * previousLambda) -
                             t1 * previousLambda / (lambda * lambda));
      const double disc = b * b - a3 * 3.0 * slope;
      if (a3 == 0.0) next = -slope / (2.0 * b);
      else if (disc > b * b) next = (-b + (a3 < 0 ? -std::sqrt(disc) : std::sqrt(disc))) / (a3 * 3.0);
      else next = (-b + (a3 < 0 ? std::sqrt(disc) : -std::sqrt(disc))) / (a3 * 3.0);
      if (!std::isfinite(next)) next = 0.5 * lambda;
    }
    if (next > 0.5 * lambda) next = 0.5 * lambda;
    previousLambda = lambda;
    previousF = ft;
    lambda = next < 0.1 * lambda ? 0.1 * lambda : next;
  }
}

}  // namespace

void DUMINF(const MinimiserObjective& objective, int n, const double* xguess,
            const double* xscale, double fscale, const int* iparam, double* rparam, double* xout,
            double& fvalue) {
  Settings st;
  Problem pr{objective, n, std::vector<double>(xscale, xscale + n), fscale > 0 ? fscale : 1.0};
  std::vector<double> x(xguess, xguess + n);
  {
    double sx = 0.0;
    for (int i = 0; i < n; ++i) sx += (xscale[i] * x[static_cast<std::size_t>(i)]) * (xscale[i] * x[static_cast<std::size_t>(i)]);
    double ss = 0.0;
    for (int i = 0; i < n; ++i) ss += xscale[i] * xscale[i];
    st.maximumStep = 1000.0 * std::max(std::sqrt(sx), std::sqrt(ss));
  }
  if (iparam != nullptr && iparam[0] == 1) {
    if (iparam[1] > 0) st.iterations = iparam[1];
    if (iparam[2] > 0) st.evaluations = iparam[2];
    if (iparam[3] > 0) st.gradients = iparam[3];
    if (rparam[0] > 0) st.gradientTolerance = rparam[0];
    if (rparam[1] > 0) st.stepTolerance = rparam[1];
    if (rparam[2] > 0) st.relativeFunctionTolerance = rparam[2];
    if (rparam[5] > 0) st.maximumStep = rparam[5];
  }
  rparam[0] = st.gradientTolerance;
  rparam[1] = st.stepTolerance;
  rparam[2] = st.relativeFunctionTolerance;
  rparam[3] = 0.0;
  rparam[4] = 0.0;
  rparam[5] = st.maximumStep;

  auto finish = [&](int type, const char* message) {
    for (int i = 0; i < n; ++i) xout[i] = x[static_cast<std::size_t>(i)];
    recordLibraryError(type, message);
  };

  double fx = pr.f(x);
  ++pr.evaluations;
  std::vector<double> g(static_cast<std::size_t>(n));
  pr.gradient(x, fx, g);
  fvalue = fx;
  if (pr.scaledGradient(x, fx, g) <= st.gradientTolerance) {
    finish(0, "");
    return;
  }
  std::vector<double> H(static_cast<std::size_t>(n * n), 0.0);
  for (int i = 0; i < n; ++i) H[static_cast<std::size_t>(i * n + i)] = xscale[i] * xscale[i];
  bool firstUpdate = true;
  int maximumSteps = 0;
  std::vector<double> p(static_cast<std::size_t>(n)), gNew(static_cast<std::size_t>(n));
  for (int iteration = 1;; ++iteration) {
    if (!newtonDirection(H, g, n, p)) {
      // A Hessian approximation gone indefinite: restart from the scaled identity.
      std::fill(H.begin(), H.end(), 0.0);
      for (int i = 0; i < n; ++i) H[static_cast<std::size_t>(i * n + i)] = xscale[i] * xscale[i];
      newtonDirection(H, g, n, p);
    }
    LineSearchResult step = lineSearch(pr, x, fx, g, p, st);
    if (step.failed && !pr.central) {
      pr.central = true;
      pr.gradient(x, fx, g);
      if (!newtonDirection(H, g, n, p)) {
        std::fill(H.begin(), H.end(), 0.0);
        for (int i = 0; i < n; ++i) H[static_cast<std::size_t>(i * n + i)] = xscale[i] * xscale[i];
        newtonDirection(H, g, n, p);
      }
      step = lineSearch(pr, x, fx, g, p, st);
    }
    if (step.failed) {
      fvalue = fx;
      finish(3, "the last global step failed to locate a lower point");
      return;
    }
    pr.gradient(step.x, step.f, gNew);
    std::vector<double> s(static_cast<std::size_t>(n)), y(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i) {
      s[static_cast<std::size_t>(i)] = step.x[static_cast<std::size_t>(i)] - x[static_cast<std::size_t>(i)];
      y[static_cast<std::size_t>(i)] = gNew[static_cast<std::size_t>(i)] - g[static_cast<std::size_t>(i)];
    }
    // Predicted reduction of the quadratic model, for relative function convergence.
    double gs = 0.0, sHs = 0.0;
    std::vector<double> Hs(static_cast<std::size_t>(n), 0.0);
    for (int i = 0; i < n; ++i) {
      gs += g[static_cast<std::size_t>(i)] * s[static_cast<std::size_t>(i)];
      for (int j = 0; j < n; ++j) Hs[static_cast<std::size_t>(i)] += H[static_cast<std::size_t>(i * n + j)] * s[static_cast<std::size_t>(j)];
    }
    for (int i = 0; i < n; ++i) sHs += s[static_cast<std::size_t>(i)] * Hs[static_cast<std::size_t>(i)];
    const double fOld = fx;
    const double denominator = std::max({std::fabs(fOld), std::fabs(step.f), pr.fscale});
    const double actual = (fOld - step.f) / denominator;
    const double predicted = -(gs + 0.5 * sHs) / denominator;
    double relativeStep = 0.0;
    for (int i = 0; i < n; ++i)
      relativeStep = std::max(relativeStep, std::fabs(s[static_cast<std::size_t>(i)]) / pr.typical(step.x, i));

    x = step.x;
    fx = step.f;
    fvalue = fx;
    if (pr.scaledGradient(x, fx, gNew) <= st.gradientTolerance) {
      finish(0, "");
      return;
    }
    if (std::fabs(actual) <= st.relativeFunctionTolerance &&
        std::fabs(predicted) <= st.relativeFunctionTolerance) {
      finish(3, "relative function convergence");
      return;
    }
    if (relativeStep <= st.stepTolerance) {
      finish(2, "the scaled step tolerance is satisfied");
      return;
    }
    if (iteration >= st.iterations) {
      finish(4, "the maximum number of iterations was exceeded");
      return;
    }
    if (pr.evaluations >= st.evaluations) {
      finish(4, "the maximum number of function evaluations was exceeded");
      return;
    }
    if (pr.gradients >= st.gradients) {
      finish(4, "the maximum number of gradient evaluations was exceeded");
      return;
    }
    maximumSteps = step.maximumTaken ? maximumSteps + 1 : 0;
    if (maximumSteps >= 5) {
      finish(4, "five consecutive steps of the maximum length were taken");
      return;
    }
    // BFGS update, skipped when the curvature along the step is too small.
    double ys = 0.0, yy = 0.0, ss = 0.0;
    for (int i = 0; i < n; ++i) {
      ys += y[static_cast<std::size_t>(i)] * s[static_cast<std::size_t>(i)];
      yy += y[static_cast<std::size_t>(i)] * y[static_cast<std::size_t>(i)];
      ss += s[static_cast<std::size_t>(i)] * s[static_cast<std::size_t>(i)];
    }
    if (ys >= std::sqrt(DBL_EPSILON) * std::sqrt(ss) * std::sqrt(yy) && sHs > 0) {
      if (firstUpdate) {
        const double factor = ys / sHs;
        for (double& h : H) h *= factor;
        for (double& v : Hs) v *= factor;
        sHs *= factor;
        firstUpdate = false;
      }
      for (int i = 0; i < n; ++i)
        for (int j = 0; j < n; ++j)
          H[static_cast<std::size_t>(i * n + j)] +=
              y[static_cast<std::size_t>(i)] * y[static_cast<std::size_t>(j)] / ys -
              Hs[static_cast<std::size_t>(i)] * Hs[static_cast<std::size_t>(j)] / sHs;
    }
    g = gNew;
  }
}
