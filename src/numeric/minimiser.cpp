#include "numeric/minimiser.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <vector>

#include "numeric/numerical_library.h"

namespace {

using Vector = std::vector<double>;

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
  Vector scale;
  double fscale;
  int evaluations = 0;
  int gradients = 0;
  bool central = false;

  double f(const Vector& x) {
    double value = 0.0;
    objective(n, x.data(), value);
    return value;
  }
  double typical(const Vector& x, std::size_t j) const { return std::max(std::fabs(x[j]), 1.0 / scale[j]); }
  // Forward differences with steps sqrt(eps) * typical size, divided by the
  // step actually representable at x; central ones with eps^(1/3) once
  // forward differences have failed a line search.
  void gradient(Vector x, double fx, Vector& g) {
    ++gradients;
    for (std::size_t j = 0; j < x.size(); ++j) {
      const double xj = x[j];
      if (!central) {
        x[j] = xj + std::sqrt(DBL_EPSILON) * typical(x, j);
        const double h = x[j] - xj;
        g[j] = (f(x) - fx) / h;
      } else {
        const double h = std::cbrt(DBL_EPSILON) * typical(x, j);
        x[j] = xj + h;
        const double up = f(x);
        x[j] = xj - h;
        const double down = f(x);
        g[j] = (up - down) / (2.0 * h);
      }
      x[j] = xj;
    }
  }
  double scaledGradient(const Vector& x, double fx, const Vector& g) const {
    double worst = 0.0;
    const double denominator = std::max(std::fabs(fx), fscale);
    for (std::size_t j = 0; j < x.size(); ++j) worst = std::max(worst, std::fabs(g[j]) * typical(x, j) / denominator);
    return worst;
  }
  // max_i |v_i| / typical size at x: the step measure of the step tolerance.
  double relativeLength(const Vector& v, const Vector& x) const {
    double worst = 0.0;
    for (std::size_t j = 0; j < v.size(); ++j) worst = std::max(worst, std::fabs(v[j]) / typical(x, j));
    return worst;
  }
};

// The Hessian approximation H = R^T R held as its upper triangular factor R
// (row-major n x n). Updating R itself keeps H positive definite without
// ever refactoring.
struct HessianFactor {
  int n;
  Vector R;
  double& at(int i, int j) { return R[static_cast<std::size_t>(i * n + j)]; }
  double at(int i, int j) const { return R[static_cast<std::size_t>(i * n + j)]; }
};

void startFactor(const Vector& scale, HessianFactor& H) {
  H.R.assign(static_cast<std::size_t>(H.n * H.n), 0.0);
  for (int i = 0; i < H.n; ++i) H.at(i, i) = scale[static_cast<std::size_t>(i)];
}

// u = R v.
void multiplyFactor(const HessianFactor& H, const Vector& v, Vector& u) {
  for (int i = 0; i < H.n; ++i) {
    double sum = 0.0;
    for (int j = i; j < H.n; ++j) sum += H.at(i, j) * v[static_cast<std::size_t>(j)];
    u[static_cast<std::size_t>(i)] = sum;
  }
}

// w = R^T u.
void multiplyFactorTransposed(const HessianFactor& H, const Vector& u, Vector& w) {
  for (int j = 0; j < H.n; ++j) {
    double sum = 0.0;
    for (int i = 0; i <= j; ++i) sum += H.at(i, j) * u[static_cast<std::size_t>(i)];
    w[static_cast<std::size_t>(j)] = sum;
  }
}

// Solves R^T R p = -g: R^T z = -g forward, then R p = z backward.
void newtonDirection(const HessianFactor& H, const Vector& g, Vector& p) {
  const int n = H.n;
  Vector z(static_cast<std::size_t>(n));
  for (int i = 0; i < n; ++i) {
    double sum = -g[static_cast<std::size_t>(i)];
    for (int k = 0; k < i; ++k) sum -= H.at(k, i) * z[static_cast<std::size_t>(k)];
    z[static_cast<std::size_t>(i)] = sum / H.at(i, i);
  }
  for (int i = n - 1; i >= 0; --i) {
    double sum = z[static_cast<std::size_t>(i)];
    for (int k = i + 1; k < n; ++k) sum -= H.at(i, k) * p[static_cast<std::size_t>(k)];
    p[static_cast<std::size_t>(i)] = sum / H.at(i, i);
  }
}

// Rotates rows i and i + 1 of R by the plane rotation taking (a, b) to
// (hypot(a, b), 0).
void rotateRows(HessianFactor& H, int i, double a, double b) {
  const double length = std::hypot(a, b);
  if (length == 0.0) return;
  const double c = a / length, s = b / length;
  for (int j = 0; j < H.n; ++j) {
    const double upper = H.at(i, j), lower = H.at(i + 1, j);
    H.at(i, j) = c * upper + s * lower;
    H.at(i + 1, j) = -s * upper + c * lower;
  }
}

// R <- the triangular factor of R + u w^T, by rotations: the first sweep
// folds u into its first entry (leaving R upper Hessenberg), the rank-one
// term then changes only the first row, the second sweep restores the
// triangle.
void addRankOne(HessianFactor& H, Vector u, const Vector& w) {
  const int n = H.n;
  int last = n - 1;
  while (last > 0 && u[static_cast<std::size_t>(last)] == 0.0) --last;
  for (int i = last - 1; i >= 0; --i) {
    const double a = u[static_cast<std::size_t>(i)], b = u[static_cast<std::size_t>(i + 1)];
    rotateRows(H, i, a, b);
    u[static_cast<std::size_t>(i)] = std::hypot(a, b);
  }
  for (int j = 0; j < n; ++j) H.at(0, j) += u[0] * w[static_cast<std::size_t>(j)];
  for (int i = 0; i < last; ++i) rotateRows(H, i, H.at(i, i), H.at(i + 1, i));
}

// BFGS update H+ = H + y y^T / y^T s - H s s^T H / s^T H s carried out on
// the factor: R+ is the triangular factor of R + u w^T with
// u = R s / sqrt(y^T s * s^T H s) and w = y - sqrt(y^T s / s^T H s) H s.
// Skipped when the curvature along the step is too small; the first update
// rescales R so that s^T H s = y^T s.
void updateFactor(HessianFactor& H, const Vector& s, const Vector& y, bool& firstUpdate) {
  const std::size_t n = s.size();
  double ys = 0.0, ss = 0.0, yy = 0.0;
  for (std::size_t i = 0; i < n; ++i) {
    ys += y[i] * s[i];
    ss += s[i] * s[i];
    yy += y[i] * y[i];
  }
  if (!(ys >= std::sqrt(DBL_EPSILON) * std::sqrt(ss) * std::sqrt(yy)) || ys <= 0.0) return;
  Vector u(n), Hs(n), w(n);
  multiplyFactor(H, s, u);
  double sHs = 0.0;
  for (double v : u) sHs += v * v;
  if (!(sHs > 0.0)) return;
  if (firstUpdate) {
    const double factor = std::sqrt(ys / sHs);
    for (double& r : H.R) r *= factor;
    for (double& v : u) v *= factor;
    sHs = ys;
    firstUpdate = false;
  }
  multiplyFactorTransposed(H, u, Hs);
  const double alpha = std::sqrt(ys / sHs), norm = std::sqrt(ys * sHs);
  for (std::size_t i = 0; i < n; ++i) {
    w[i] = y[i] - alpha * Hs[i];
    u[i] /= norm;
  }
  addRankOne(H, u, w);
}

enum class SearchOutcome { accepted, failed, outOfEvaluations };

struct LineSearchResult {
  SearchOutcome outcome = SearchOutcome::failed;
  bool maximumTaken = false;
  bool tinyStepRejected = false;  // a trial shorter than the step tolerance was refused
  Vector x;
  double f = 0.0;
};

// Backtracking from the full step: a quadratic fit first, cubic fits
// through the last two trials after, each new lambda within [0.1, 0.5] of
// the last; a non-finite value cuts lambda tenfold.
LineSearchResult lineSearch(Problem& pr, const Vector& x, double fx, const Vector& g, Vector p,
                            const Settings& st) {
  LineSearchResult out;
  const std::size_t n = x.size();
  double length = 0.0;
  for (std::size_t i = 0; i < n; ++i) length += (pr.scale[i] * p[i]) * (pr.scale[i] * p[i]);
  length = std::sqrt(length);
  if (length > st.maximumStep) {
    for (double& v : p) v *= st.maximumStep / length;
    length = st.maximumStep;
  }
  double slope = 0.0;
  for (std::size_t i = 0; i < n; ++i) slope += g[i] * p[i];
  const double relativeLength = pr.relativeLength(p, x);
  const double smallestLambda = relativeLength > 0 ? st.stepTolerance / relativeLength : 0.0;
  double lambda = 1.0, previousLambda = 0.0, previousF = 0.0;
  bool firstBacktrack = true;
  Vector trial(n);
  for (;;) {
    for (std::size_t i = 0; i < n; ++i) trial[i] = x[i] + lambda * p[i];
    const double ft = pr.f(trial);
    ++pr.evaluations;
    if (std::isfinite(ft) && ft <= fx + 1e-4 * lambda * slope) {
      out.outcome = SearchOutcome::accepted;
      out.x = trial;
      out.f = ft;
      out.maximumTaken = lambda == 1.0 && length > 0.99 * st.maximumStep;
      return out;
    }
    if (lambda < smallestLambda) {
      out.tinyStepRejected = true;
      out.outcome = SearchOutcome::failed;
      return out;
    }
    if (pr.evaluations >= st.evaluations) {
      out.outcome = SearchOutcome::outOfEvaluations;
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
      // Minimiser of the cubic through f(0), f'(0) and the last two trials.
      const double t1 = ft - fx - lambda * slope;
      const double t2 = previousF - fx - previousLambda * slope;
      const double t3 = 1.0 / (lambda - previousLambda);
      const double a3 = 3.0 * t3 * (t1 / (lambda * lambda) - t2 / (previousLambda * previousLambda));
      const double b = t3 * (t2 * lambda / (previousLambda * previousLambda) - t1 * previousLambda / (lambda * lambda));
      const double disc = b * b - a3 * slope;
      if (a3 == 0.0) next = -slope / (2.0 * b);
      else if (disc > b * b) next = (-b + (a3 < 0 ? -std::sqrt(disc) : std::sqrt(disc))) / a3;
      else next = (-b + (a3 < 0 ? std::sqrt(disc) : -std::sqrt(disc))) / a3;
      if (!std::isfinite(next)) next = 0.5 * lambda;
    }
    previousLambda = lambda;
    previousF = ft;
    lambda = std::clamp(next, 0.1 * lambda, 0.5 * lambda);
  }
}

}  // namespace

MinimiserStop DUMINF(const MinimiserObjective& objective, int n, const double* xguess,
            const double* xscale, double fscale, const int* iparam, double* rparam, double* xout,
            double& fvalue) {
  Settings st;
  Problem pr{objective, n, Vector(xscale, xscale + n), fscale > 0 ? fscale : 1.0};
  Vector x(xguess, xguess + n);
  {
    double sx = 0.0, ss = 0.0;
    for (int i = 0; i < n; ++i) {
      sx += (xscale[i] * xguess[i]) * (xscale[i] * xguess[i]);
      ss += xscale[i] * xscale[i];
    }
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

  double fx = pr.f(x);
  ++pr.evaluations;
  auto finish = [&](MinimiserStop stop) {
    for (int i = 0; i < n; ++i) xout[i] = x[static_cast<std::size_t>(i)];
    fvalue = fx;
    return stop;
  };
  Vector g(static_cast<std::size_t>(n));
  pr.gradient(x, fx, g);
  if (pr.scaledGradient(x, fx, g) == 0.0) {
    return finish(MinimiserStop::converged);
  }
  HessianFactor H{n, {}};
  startFactor(pr.scale, H);
  bool firstUpdate = true;
  int maximumSteps = 0;
  Vector p(static_cast<std::size_t>(n)), gNew(static_cast<std::size_t>(n));
  Vector s(static_cast<std::size_t>(n)), y(static_cast<std::size_t>(n)), Rs(static_cast<std::size_t>(n));
  for (int iteration = 1;; ++iteration) {
    newtonDirection(H, g, p);
    LineSearchResult step = lineSearch(pr, x, fx, g, p, st);
    bool tinyStepRejected = step.tinyStepRejected;
    if (step.outcome == SearchOutcome::failed && !pr.central) {
      pr.central = true;
      pr.gradient(x, fx, g);
      newtonDirection(H, g, p);
      step = lineSearch(pr, x, fx, g, p, st);
      tinyStepRejected = tinyStepRejected || step.tinyStepRejected;
    }
    if (step.outcome == SearchOutcome::failed) {
      return finish(MinimiserStop::functionConverged);
    }
    if (step.outcome == SearchOutcome::outOfEvaluations) {
      return finish(MinimiserStop::limitReached);
    }
    pr.gradient(step.x, step.f, gNew);
    for (std::size_t i = 0; i < s.size(); ++i) {
      s[i] = step.x[i] - x[i];
      y[i] = gNew[i] - g[i];
    }
    // Actual and predicted (quadratic model) reductions, relative to |f|.
    multiplyFactor(H, s, Rs);
    double gs = 0.0, sHs = 0.0;
    for (std::size_t i = 0; i < s.size(); ++i) {
      gs += g[i] * s[i];
      sHs += Rs[i] * Rs[i];
    }
    const double denominator = std::max({std::fabs(fx), std::fabs(step.f), pr.fscale});
    const double actual = (fx - step.f) / denominator;
    const double predicted = -(gs + 0.5 * sHs) / denominator;
    const double relativeStep = pr.relativeLength(s, step.x);

    x = step.x;
    fx = step.f;
    if (pr.scaledGradient(x, fx, gNew) <= st.gradientTolerance) {
      return finish(MinimiserStop::converged);
    }
    if (std::fabs(actual) <= st.relativeFunctionTolerance &&
        std::fabs(predicted) <= st.relativeFunctionTolerance) {
      return finish(MinimiserStop::functionConverged);
    }
    if (relativeStep <= st.stepTolerance) {
      return finish(MinimiserStop::stepTolerance);
    }
    if (iteration >= st.iterations) {
      return finish(MinimiserStop::limitReached);
    }
    if (pr.evaluations >= st.evaluations) {
      return finish(MinimiserStop::limitReached);
    }
    if (pr.gradients >= st.gradients) {
      return finish(MinimiserStop::limitReached);
    }
    maximumSteps = step.maximumTaken ? maximumSteps + 1 : 0;
    if (maximumSteps >= 5) {
      return finish(MinimiserStop::limitReached);
    }
    if (tinyStepRejected) {
      return finish(MinimiserStop::limitReached);
    }
    updateFactor(H, s, y, firstUpdate);
    g = gNew;
  }
}
