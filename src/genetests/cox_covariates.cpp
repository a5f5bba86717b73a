#include <algorithm>
#include <cmath>
#include <cstddef>
#include <limits>

#include "genetests/survival_model.h"
#include "numeric/numerical_library.h"

namespace {

constexpr int kMostIterations = 60;
constexpr int kMostHalvings = 30;
constexpr double kConverged = 1e-10;

struct CoxModel {
  const double* X = nullptr;  // p columns of n, centred
  int p = 0, n = 0;
  const int* events = nullptr;
  int m = 0;
  int r = 0;
  std::size_t channels = 0;   // per array: S0, p of S1, p(p+1)/2 of S2
};

// The sums per array of a row-major n x channels table, averaged over each
// tie set (Efron: the l-th of d tied events then sees the risk set less l/d
// of the tie set once the table is summed from the end).
void averageTieRows(double* sums, std::size_t channels, const CoxScratch& ties, int r) {
  for (int k = 0; k < r; ++k) {
    const int begin = ties.tieStart[static_cast<std::size_t>(k)];
    const int end = ties.tieStart[static_cast<std::size_t>(k) + 1];
    if (end - begin < 2) continue;
    for (std::size_t c = 0; c < channels; ++c) {
      double a = 0.0;
      for (int i = begin; i < end; ++i)
        a += sums[static_cast<std::size_t>(ties.tieMembers[static_cast<std::size_t>(i)]) * channels + c];
      a /= end - begin;
      for (int i = begin; i < end; ++i)
        sums[static_cast<std::size_t>(ties.tieMembers[static_cast<std::size_t>(i)]) * channels + c] = a;
    }
  }
}

// The log partial likelihood at beta, its score and information (packed
// lower triangle, row by row).
double evaluate(const CoxModel& model, const double* beta, CoxCovariateScratch& w) {
  const int p = model.p, n = model.n;
  const std::size_t P = static_cast<std::size_t>(p), C = model.channels;
  auto x = [&](int k, int j) { return model.X[static_cast<std::size_t>(k) * static_cast<std::size_t>(n) + static_cast<std::size_t>(j)]; };
  w.sums.assign(static_cast<std::size_t>(n) * C, 0.0);
  std::vector<double>& eta = w.trial;
  eta.assign(static_cast<std::size_t>(n), 0.0);
  double largest = -std::numeric_limits<double>::infinity();
  for (int j = 0; j < n; ++j) {
    double e = 0.0;
    for (int k = 0; k < p; ++k) e += beta[k] * x(k, j);
    eta[static_cast<std::size_t>(j)] = e;
    largest = std::max(largest, e);
  }
  // Shifting every risk score by the largest leaves the likelihood as it is
  // and keeps exp() finite.
  for (int j = 0; j < n; ++j) {
    double* s = w.sums.data() + static_cast<std::size_t>(j) * C;
    const double weight = std::exp(eta[static_cast<std::size_t>(j)] - largest);
    s[0] = weight;
    std::size_t c = 1 + P;
    for (int k = 0; k < p; ++k) {
      s[1 + k] = weight * x(k, j);
      for (int l = 0; l <= k; ++l) s[c++] = weight * x(k, j) * x(l, j);
    }
  }
  if (model.r >= 1) averageTieRows(w.sums.data(), C, w.ties, model.r);
  for (int j = n - 2; j >= 0; --j)
    for (std::size_t c = 0; c < C; ++c) w.sums[static_cast<std::size_t>(j) * C + c] += w.sums[static_cast<std::size_t>(j + 1) * C + c];
  w.score.assign(P, 0.0);
  w.information.assign(P * (P + 1) / 2, 0.0);
  double loglik = 0.0;
  for (int e = 0; e < model.m; ++e) {
    const int j = model.events[e];
    const double* s = w.sums.data() + static_cast<std::size_t>(j) * C;
    loglik += eta[static_cast<std::size_t>(j)] - largest - std::log(s[0]);
    std::size_t c = 1 + P, t = 0;
    for (int k = 0; k < p; ++k) {
      const double ak = s[1 + k] / s[0];
      w.score[static_cast<std::size_t>(k)] += x(k, j) - ak;
      for (int l = 0; l <= k; ++l) w.information[t++] += s[c++] / s[0] - ak * s[1 + l] / s[0];
    }
  }
  return loglik;
}

// Cholesky factor of the packed lower triangle into w.factor; false when
// the matrix is not positive definite.
bool factorInformation(const std::vector<double>& information, int p, std::vector<double>& factor) {
  factor = information;
  auto at = [&](int i, int j) -> double& { return factor[static_cast<std::size_t>(i * (i + 1) / 2 + j)]; };
  for (int i = 0; i < p; ++i) {
    for (int j = 0; j <= i; ++j) {
      double s = at(i, j);
      for (int k = 0; k < j; ++k) s -= at(i, k) * at(j, k);
      if (i == j) {
        if (!(s > 0.0)) return false;
        at(i, i) = std::sqrt(s);
      } else {
        at(i, j) = s / at(j, j);
      }
    }
  }
  return true;
}

// Solves L L' x = b in place.
void solveFactored(const std::vector<double>& factor, int p, double* b) {
  auto at = [&](int i, int j) { return factor[static_cast<std::size_t>(i * (i + 1) / 2 + j)]; };
  for (int i = 0; i < p; ++i) {
    for (int k = 0; k < i; ++k) b[i] -= at(i, k) * b[k];
    b[i] /= at(i, i);
  }
  for (int i = p - 1; i >= 0; --i) {
    for (int k = i + 1; k < p; ++k) b[i] -= at(k, i) * b[k];
    b[i] /= at(i, i);
  }
}

}  // namespace

CoxResult fitCoxModelWithCovariates(const double* columns, int p, const double* T, const int* D, int n,
                                    const int* events, int m, const double* R, int r,
                                    CoxCovariateScratch& w) {
  const std::size_t N = static_cast<std::size_t>(n), P = static_cast<std::size_t>(p);
  w.centred.assign(columns, columns + N * P);
  for (std::size_t k = 0; k < P; ++k) {
    double* c = w.centred.data() + k * N;
    double sum = 0.0;
    for (std::size_t j = 0; j < N; ++j) sum += c[j];
    const double mean = sum / static_cast<double>(n);
    for (std::size_t j = 0; j < N; ++j) c[j] -= mean;
  }
  CoxModel model{w.centred.data(), p, n, events, m, r, 1 + P + P * (P + 1) / 2};
  groupTieSets(T, D, n, R, r, w.ties);
  w.beta.assign(P, 0.0);
  double loglik = evaluate(model, w.beta.data(), w);
  std::vector<double> next(P);
  for (int iteration = 0; iteration < kMostIterations; ++iteration) {
    if (!factorInformation(w.information, p, w.factor)) return {};
    w.step = w.score;
    solveFactored(w.factor, p, w.step.data());
    for (std::size_t k = 0; k < P; ++k) next[k] = w.beta[k] + w.step[k];
    double trial = evaluate(model, next.data(), w);
    for (int h = 0; h < kMostHalvings && !(trial >= loglik); ++h) {
      for (std::size_t k = 0; k < P; ++k) next[k] = 0.5 * (next[k] + w.beta[k]);
      trial = evaluate(model, next.data(), w);
    }
    if (!std::isfinite(trial)) return {};
    const bool converged = std::fabs(trial - loglik) <= kConverged * std::fabs(trial);
    w.beta = next;
    loglik = trial;
    if (!converged) continue;
    // The information at the last beta is the one evaluate left.
    if (!factorInformation(w.information, p, w.factor)) return {};
    std::vector<double> unit(P, 0.0);
    unit[0] = 1.0;
    solveFactored(w.factor, p, unit.data());
    if (!(unit[0] > 0.0)) return {};
    const double z = w.beta[0] / std::sqrt(unit[0]);
    return {z, 2.0 * DNORDF(-std::fabs(z))};
  }
  return {};
}
