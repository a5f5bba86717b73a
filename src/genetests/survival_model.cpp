/*
 * Tests each gene's values against survival times with a Cox model and writes a Wald z and p-value
 * per gene. The arrays are sorted by time once; every gene then picks its present values in that
 * order, finds its tied event times and goes to the single-covariate fit or to the one with
 * covariates. The fit depends on that order: the risk set at a position is everything from there
 * to the end, so running sums from the back give its totals. Genes with too few events are skipped
 * and keep whatever the caller put in the outputs.
 */
#include "genetests/survival_model.h"

#include <algorithm>
#include <cmath>

#include "core/partial_rank.h"
#include "core/missing_values.h"
#include "core/parallel_loops.h"
#include "numeric/numerical_library.h"

namespace {

// Limits of fitCoxModel's loop: the cap on steps, the largest beta X given to exp (exp(30) is
// about 1e13), the risk-set total at which the event sum stops, and the size of sqrt(I) * U that
// counts as converged.
constexpr int kMaxSteps = 201;
constexpr double kLargestExponent = 30.0;
constexpr double kEmptyRiskSet = 1e-14;
constexpr double kConvergence = 0.001;
// The step factor is a single-precision constant.
constexpr double kStepShrink = static_cast<double>(0.7f);

}  // namespace

// A counting sort: one pass finds and counts each event's tie set, running totals give the set
// starts, and a second pass places the positions. R must be ascending for the binary search.
void groupTieSets(const double* T, const int* D, int n, const double* R, int r,
                  CoxScratch& scratch) {
  scratch.tieStart.assign(static_cast<std::size_t>(r) + 1, 0);
  scratch.tieMembers.clear();
  if (r == 0) return;
  // Sizes only grow: after the first gene nothing is allocated here.
  std::vector<int>& setOf = scratch.setOf;
  std::vector<int>& fill = scratch.fill;
  setOf.assign(static_cast<std::size_t>(n), -1);
  fill.assign(static_cast<std::size_t>(r), 0);  // counts first, then fill positions
  for (int j = 0; j < n; ++j) {
    if (D[j] != 1) continue;
    const double* hit = std::lower_bound(R, R + r, T[j]);
    // Exact equality works because R's entries are copied from T. Events with an untied time keep
    // -1.
    if (hit != R + r && *hit == T[j]) {
      setOf[static_cast<std::size_t>(j)] = static_cast<int>(hit - R);
      ++fill[static_cast<std::size_t>(hit - R)];
    }
  }
  // Set sizes 2 and 3 give starts 0, 2, 5.
  for (int k = 0; k < r; ++k) scratch.tieStart[k + 1] = scratch.tieStart[k] + fill[k];
  scratch.tieMembers.resize(static_cast<std::size_t>(scratch.tieStart[r]));
  // From here fill[k] is the next free slot of set k; taking j upwards keeps the members
  // ascending.
  std::copy(scratch.tieStart.begin(), scratch.tieStart.end() - 1, fill.begin());
  for (int j = 0; j < n; ++j) {
    const int k = setOf[static_cast<std::size_t>(j)];
    if (k >= 0) scratch.tieMembers[static_cast<std::size_t>(fill[k]++)] = j;
  }
}

namespace {

// Must run before the sums from the back. Two tied events with S0 of 2 and 4, and 10 behind them,
// become 3 and 3; the sums are then 16 and 13, and 13 is the full total less half the tied 6, as
// Efron's method asks.
void averageGroupedTies(double* S0, double* S1, double* S2, const CoxScratch& scratch, int r) {
  for (int k = 0; k < r; ++k) {
    const int begin = scratch.tieStart[k], end = scratch.tieStart[k + 1];
    if (end <= begin) continue;
    double a0 = 0, a1 = 0, a2 = 0;
    for (int i = begin; i < end; ++i) {
      const int j = scratch.tieMembers[static_cast<std::size_t>(i)];
      a0 += S0[j];
      a1 += S1[j];
      a2 += S2[j];
    }
    const double d = end - begin;
    a0 /= d;
    a1 /= d;
    a2 /= d;
    for (int i = begin; i < end; ++i) {
      const int j = scratch.tieMembers[static_cast<std::size_t>(i)];
      S0[j] = a0;
      S1[j] = a1;
      S2[j] = a2;
    }
  }
}

}  // namespace

// T must be in ascending order. Each event is compared with the event before it, so censored
// entries in between do not break a run; event times 2, 2, 2, 5 give just 2.
int findTiedEventTimes(const double* T, const int* D, int n, double* R) {
  int r = 0;
  bool havePrevious = false;
  double previous = 0.0;
  bool previousMarked = false;
  for (int j = 0; j < n; ++j) {
    if (D[j] != 1) continue;
    const bool marked = havePrevious && T[j] == previous;
    // Keep the first marked entry of every run of equal times.
    if (marked && !previousMarked) R[r++] = T[j];
    previousMarked = marked;
    previous = T[j];
    havePrevious = true;
  }
  return r;
}

// For a single use: it groups the ties anew on each call, whereas fitCoxModel groups once and
// averages at every step.
void averageTiedEvents(double* S0, double* S1, double* S2, const double* T, const int* D, int n,
                       const double* R, int r) {
  CoxScratch scratch;
  groupTieSets(T, D, n, R, r, scratch);
  averageGroupedTies(S0, S1, S2, scratch, r);
}

CoxResult fitCoxModel(const double* covariate, const double* T, const int* D, int n, const int* events,
                      int m, const double* R, int r, CoxScratch& scratch) {
  scratch.S0.resize(static_cast<std::size_t>(n));
  scratch.S1.resize(static_cast<std::size_t>(n));
  scratch.S2.resize(static_cast<std::size_t>(n));
  double* S0 = scratch.S0.data();
  double* S1 = scratch.S1.data();
  double* S2 = scratch.S2.data();
  // Times and statuses do not change between steps, so one grouping serves the whole fit.
  groupTieSets(T, D, n, R, r, scratch);

  // The partial likelihood does not change when X is shifted, but exp(beta X)
  // does: on values far from zero (log intensities around 8, say) the
  // overflow guard and the empty-risk-set cut-off would end a strong gene's
  // fit early. Centring over the present values keeps beta X small.
  scratch.centred.resize(static_cast<std::size_t>(n));
  double sum = 0.0;
  for (int j = 0; j < n; ++j) sum += covariate[j];
  const double mean = n > 0 ? sum / n : 0.0;
  for (int j = 0; j < n; ++j) scratch.centred[static_cast<std::size_t>(j)] = covariate[j] - mean;
  const double* X = scratch.centred.data();

  // c starts above 0 to enter the loop and falls to 0 or below on convergence. The breaks inside
  // the loop leave it positive, so those fits return the default z = 0, p = 1.
  double beta = 0.0, lambda = 1.0, informationBefore = 1.0, c = 1.0;
  int steps = 0;
  for (;;) {
    if (!(c > 0.0) || steps > kMaxSteps - 1) break;
    bool overflowRisk = false;
    for (int j = 0; j < n; ++j)
      if (beta * X[j] > kLargestExponent) {
        overflowRisk = true;
        break;
      }
    if (overflowRisk) break;
    ++steps;
    for (int j = 0; j < n; ++j) {
      S0[j] = std::exp(beta * X[j]);
      S1[j] = X[j] * S0[j];
      S2[j] = X[j] * S1[j];
    }
    if (r >= 1) averageGroupedTies(S0, S1, S2, scratch, r);
    // Afterwards entry j holds the totals over positions j to n - 1, its risk set.
    for (int j = n - 2; j >= 0; --j) {
      S0[j] += S0[j + 1];
      S1[j] += S1[j + 1];
      S2[j] += S2[j + 1];
    }
    double U = 0.0, I = 0.0;
    for (int e = 0; e < m; ++e) {
      const int j = events[e];
      // The totals cannot grow with j and events are ascending, so the later events would fall
      // below the cut-off too.
      if (S0[j] <= kEmptyRiskSet) break;
      const double q = S1[j] / S0[j];
      U += X[j] - q;
      I += S2[j] / S0[j] - q * q;
    }
    // Values without spread, such as a gene whose centred values are all 0, give no information to
    // divide by.
    if (I <= 0.0) break;
    const double bound = std::max(2.0 * std::fabs(beta), 1.0);
    // lambda shrinks at most twice per step and is not raised again. From beta 0 the bound is 1: a
    // step of 1.8 becomes 1.26, then about 0.88.
    if (std::fabs(lambda * U / I) > bound) {
      lambda *= kStepShrink;
      if (std::fabs(lambda * U / I) > bound) lambda *= kStepShrink;
    }
    beta += lambda * U / I;
    informationBefore = I;
    c = std::fabs(std::sqrt(I) * U) - kConvergence;
  }
  if (c <= 0.0) {
    const double z = beta * std::sqrt(informationBefore);
    // Doubling the lower tail keeps precision for small p-values, which 1 minus the upper side
    // would lose.
    return {z, 2.0 * DNORDF(-std::fabs(z))};
  }
  return {};
}

void testSurvivalGenes(const GeneTestInput& in, double* statistic, double* pValue,
                       int threadCount) {
  const int c1 = in.ngroup >= 1 ? in.classSizes[0] : 0;
  const int c2 = in.ngroup >= 2 ? in.classSizes[1] : 0;
  const long long total = static_cast<long long>(c1) + c2;
  int censored = 0, eventCount = 0;
  if (total == c1) {
    // One class: singleClassEvent says whether every array is an event; any
    // other value describes no event at all.
    if (in.singleClassEvent == 1) eventCount = c1;
    else censored = c1;
  } else {
    // The arrays must come with the censored class first and the events after it, as status is set
    // by position.
    censored = c1;
    eventCount = c2;
  }
  if (eventCount <= 1 || censored < 0) return;
  const int used = censored + eventCount;
  if (used > in.arrayCount) return;

  std::vector<double> keys(static_cast<std::size_t>(used));
  std::vector<int> status(static_cast<std::size_t>(used));
  for (int j = 0; j < used; ++j) {
    status[static_cast<std::size_t>(j)] = j >= censored ? 1 : 0;
    // At equal times an event sorts just before a censored array: time 12.5 gives 12499999 against
    // 12500000. Tied events thus stand together, and arrays censored at that time still belong to
    // their risk set.
    keys[static_cast<std::size_t>(j)] = in.survivalTimes[j] * 1000000.0 - status[static_cast<std::size_t>(j)];
  }
  std::vector<int> order(static_cast<std::size_t>(used));
  partialRank(keys.data(), used, order.data(), used);

  const std::size_t A = static_cast<std::size_t>(in.arrayCount);
  parallelFor(in.nspot, threadCount, [&](std::int64_t begin, std::int64_t end, int) {
    std::vector<double> X(static_cast<std::size_t>(used)), T(X.size()), R(X.size());
    std::vector<int> D(X.size()), events(X.size());
    CoxScratch scratch;
    const int p = 1 + in.covariateCount;
    std::vector<double> columns(in.covariateCount > 0 ? X.size() * static_cast<std::size_t>(p) : 0);
    CoxCovariateScratch covariateScratch;
    for (std::int64_t g = begin; g < end; ++g) {
      const double* column = in.logRatios + static_cast<std::size_t>(g) * A;
      int n = 0, m = 0;
      for (int i = 0; i < used; ++i) {
        const int j = order[static_cast<std::size_t>(i)] - 1;
        // Written as a negation so that NaN is skipped as well. Skipping keeps the survival order.
        if (!(column[j] > kPresentAbove)) continue;
        // n is not final yet, so the covariate columns are first laid out used values apart.
        for (int k = 1; k < p; ++k)
          columns[static_cast<std::size_t>(k) * X.size() + static_cast<std::size_t>(n)] =
              in.covariates[static_cast<std::size_t>(k - 1) * A + static_cast<std::size_t>(j)];
        X[static_cast<std::size_t>(n)] = column[j];
        T[static_cast<std::size_t>(n)] = in.survivalTimes[j];
        D[static_cast<std::size_t>(n)] = status[static_cast<std::size_t>(j)];
        if (D[static_cast<std::size_t>(n)] == 1) events[static_cast<std::size_t>(m++)] = n;
        ++n;
      }
      if (m < 2) continue;
      const int r = findTiedEventTimes(T.data(), D.data(), n, R.data());
      CoxResult result;
      if (p == 1) {
        result = fitCoxModel(X.data(), T.data(), D.data(), n, events.data(), m, R.data(), r, scratch);
      } else {
        // The gene first, every column n long.
        const std::size_t N = static_cast<std::size_t>(n);
        std::copy(X.begin(), X.begin() + n, columns.begin());
        // Closes the gaps between columns: with 10 arrays used and 8 present, covariate 1 moves
        // from offset 10 to 8 and covariate 2 from 20 to 16. Going upwards, no column is
        // overwritten before it has moved.
        for (std::size_t k = 1; k < static_cast<std::size_t>(p); ++k)
          std::copy_n(columns.begin() + static_cast<std::ptrdiff_t>(k * X.size()), N,
                      columns.begin() + static_cast<std::ptrdiff_t>(k * N));
        result = fitCoxModelWithCovariates(columns.data(), p, T.data(), D.data(), n, events.data(), m,
                                           R.data(), r, covariateScratch);
      }
      statistic[g] = result.z;
      pValue[g] = result.p;
    }
  });
}
