#include "genetests/linear_model.h"

#include <cmath>
#include <cstddef>

namespace {

constexpr double kSpannedBelow = 1e-7;

double dot(const double* a, const double* b, int n) {
  double s = 0.0;
  for (int i = 0; i < n; ++i) s += a[i] * b[i];
  return s;
}

}  // namespace

void orthonormaliseDesign(const double* design, int rows, int columns, int tested, DesignBasis& basis) {
  basis.rows = rows;
  basis.columns = columns;
  basis.rank = 0;
  basis.testedRank = 0;
  basis.q.assign(static_cast<std::size_t>(rows) * static_cast<std::size_t>(columns), 0.0);
  basis.length.clear();
  basis.designColumn.clear();
  const std::size_t n = static_cast<std::size_t>(rows);
  for (int c = 0; c < columns; ++c) {
    double* v = basis.q.data() + static_cast<std::size_t>(basis.rank) * n;
    const double* x = design + static_cast<std::size_t>(c) * n;
    for (std::size_t i = 0; i < n; ++i) v[i] = x[i];
    const double original = std::sqrt(dot(v, v, rows));
    for (int pass = 0; pass < 2; ++pass)
      for (int k = 0; k < basis.rank; ++k) {
        const double* qk = basis.q.data() + static_cast<std::size_t>(k) * n;
        const double h = dot(qk, v, rows);
        for (std::size_t i = 0; i < n; ++i) v[i] -= h * qk[i];
      }
    const double left = std::sqrt(dot(v, v, rows));
    if (!(original > 0.0) || !(left > kSpannedBelow * original)) continue;
    for (std::size_t i = 0; i < n; ++i) v[i] /= left;
    basis.length.push_back(left);
    basis.designColumn.push_back(c);
    ++basis.rank;
    if (c >= columns - tested) ++basis.testedRank;
  }
  basis.q.resize(static_cast<std::size_t>(basis.rank) * n);
  const std::size_t r = static_cast<std::size_t>(basis.rank);
  basis.byRow.resize(n * r);
  for (std::size_t k = 0; k < r; ++k)
    for (std::size_t i = 0; i < n; ++i) basis.byRow[i * r + k] = basis.q[k * n + i];
}

namespace {

// The residual sum of squares as ||y||^2 less the squared projections is
// kept when it is at least this share of ||y||^2: its rounding is then
// below 1e-9 of itself.
constexpr double kLeastKeptShare = 1e-6;
constexpr int kMostOnePassRank = 64;

// The projections h = Q'y and y'y in one pass over the rows. With the rank
// known at compile time the sums stay in registers, one chain each.
template <int R>
double projectRows(const double* q, const double* y, int rows, double* h) {
  double sums[R] = {};
  double squares = 0.0;
  for (int i = 0; i < rows; ++i, q += R) {
    const double v = y[i];
    squares += v * v;
    for (int k = 0; k < R; ++k) sums[k] += q[k] * v;
  }
  for (int k = 0; k < R; ++k) h[k] = sums[k];
  return squares;
}

double projectRows(const double* q, const double* y, int rows, int r, double* h) {
  switch (r) {
    case 1: return projectRows<1>(q, y, rows, h);
    case 2: return projectRows<2>(q, y, rows, h);
    case 3: return projectRows<3>(q, y, rows, h);
    case 4: return projectRows<4>(q, y, rows, h);
    case 5: return projectRows<5>(q, y, rows, h);
    case 6: return projectRows<6>(q, y, rows, h);
    case 7: return projectRows<7>(q, y, rows, h);
    case 8: return projectRows<8>(q, y, rows, h);
    default: break;
  }
  double squares = 0.0;
  for (int k = 0; k < r; ++k) h[k] = 0.0;
  for (int i = 0; i < rows; ++i, q += r) {
    const double v = y[i];
    squares += v * v;
    for (int k = 0; k < r; ++k) h[k] += q[k] * v;
  }
  return squares;
}

// The fit by one pass: false when the difference cancels too far.
bool fitInOnePass(const DesignBasis& basis, const double* y, GeneFit& fit) {
  const int r = basis.rank;
  if (r > kMostOnePassRank) return false;
  double h[kMostOnePassRank] = {};
  const double squares = projectRows(basis.byRow.data(), y, basis.rows, r, h);
  double explained = 0.0;
  const int firstTested = r - basis.testedRank;
  fit = GeneFit{};
  for (int k = 0; k < r; ++k) {
    explained += h[k] * h[k];
    if (k >= firstTested) fit.testedSquares += h[k] * h[k];
  }
  const double rss = squares - explained;
  if (!(rss >= kLeastKeptShare * squares)) return false;
  fit.rss = rss;
  fit.df = basis.rows - r;
  fit.testedRank = basis.testedRank;
  if (r > 0) {
    fit.lastProjection = h[r - 1];
    fit.lastEffect = h[r - 1] / basis.length[static_cast<std::size_t>(r - 1)];
  }
  fit.lastInBasis = r > 0 && basis.designColumn.back() == basis.columns - 1;
  return true;
}

}  // namespace

void fitGene(const DesignBasis& basis, const double* y, double* residual, GeneFit& fit, bool residualsWanted) {
  if (!residualsWanted && fitInOnePass(basis, y, fit)) return;
  const int n = basis.rows;
  const std::size_t rows = static_cast<std::size_t>(n);
  for (std::size_t i = 0; i < rows; ++i) residual[i] = y[i];
  fit = GeneFit{};
  const int firstTested = basis.rank - basis.testedRank;
  // Projections taken off one after another (modified Gram-Schmidt), so the
  // residual is exact to rounding even when the design explains nearly all.
  for (int k = 0; k < basis.rank; ++k) {
    const double* qk = basis.q.data() + static_cast<std::size_t>(k) * rows;
    double h = dot(qk, residual, n);
    for (std::size_t i = 0; i < rows; ++i) residual[i] -= h * qk[i];
    if (k == 0) {
      // The first column is most often the intercept: on values far from
      // zero one pass leaves the rounding of their mean behind.
      const double again = dot(qk, residual, n);
      for (std::size_t i = 0; i < rows; ++i) residual[i] -= again * qk[i];
      h += again;
    }
    if (k >= firstTested) fit.testedSquares += h * h;
    if (k == basis.rank - 1) {
      fit.lastProjection = h;
      fit.lastEffect = h / basis.length[static_cast<std::size_t>(k)];
    }
  }
  fit.rss = dot(residual, residual, n);
  fit.df = n - basis.rank;
  fit.testedRank = basis.testedRank;
  fit.lastInBasis = basis.rank > 0 && basis.designColumn.back() == basis.columns - 1;
}
