// Accuracy of the exact null tails, as tables of the worst relative error by
// set size and p range:
//   KS against a plain long-double recursion (every binomial term from
//      log-factorials, no truncation) and, for 1..6 genes, against every draw;
//   LS against importance sampling at the saddlepoint tilt (its standard
//      error shown beside) and, for 1..6 genes, against every draw; with the
//      widest LS bracket (high / low) of each cell.
// Study: 5000 genes, a tenth with p-values u^4, the rest uniform; tiny
// studies of 12 genes for the enumeration rows.
//
//   build/bench/gsengine_exact_null_accuracy [SAMPLES]
// SAMPLES (default 20000000): importance-sampling draws per case (divided
// by the set size, plus 50000 samples).
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "genesets/exact_null.h"

namespace {

// Checks exactKsTail and exactLsTail against tail probabilities worked out by other means, and
// prints the worst relative error by set size and p range. Three tables are filled in turn: KS
// error, LS error and width of the LS bracket. enumerationRows supplies the smallest sizes by
// going through every possible draw; for larger sets main uses plainKsTail and importanceSample as
// references. Each case passes through record, which picks the cell from the reference p, not from
// the tested one.
const int kSizeEdges[] = {1, 7, 10, 30, 100, 300, 501};
const char* kSizeNames[] = {"1..6 (every draw)", "7..9", "10..29", "30..99", "100..299", "300..500"};
const double kPEdges[] = {1.0, 1e-3, 1e-10, 1e-50, 1e-310};
const char* kPNames[] = {"1e-3..1", "1e-10..1e-3", "1e-50..1e-10", "below 1e-50"};
constexpr int kSizeBins = 6, kPBins = 4;

// The worst error starts at -1 so that a first case with error 0 is still stored along with its
// note. The note belongs to the worst case, not to the latest one.
struct Cell {
  double worst = -1, note = 0;
  int cases = 0;
};
using Table = std::vector<std::vector<Cell>>;

Table emptyTable() { return Table(kSizeBins, std::vector<Cell>(kPBins)); }

void record(Table& t, int m, double p, double error, double note) {
  // Lower size edges are inclusive, and a p equal to an edge stays in the larger range. For m = 8
  // and p = 2e-5, s stops at 1 (7..9) and b at 1 (1e-10..1e-3). Anything past the last edge stays
  // in the last bin.
  int s = 0, b = 0;
  while (s + 1 < kSizeBins && m >= kSizeEdges[s + 1]) ++s;
  while (b + 1 < kPBins && p < kPEdges[b + 1]) ++b;
  Cell& c = t[static_cast<std::size_t>(s)][static_cast<std::size_t>(b)];
  ++c.cases;
  if (error > c.worst) {
    c.worst = error;
    c.note = note;
  }
}

void print(const Table& t, const char* title, const char* noteName) {
  std::printf("\n%s\n| %-17s |", title, "set size");
  for (const char* name : kPNames) std::printf(" %-26s |", name);
  std::printf("\n|%s|", std::string(19, '-').c_str());
  for (int b = 0; b < kPBins; ++b) std::printf("%s|", std::string(28, '-').c_str());
  std::printf("\n");
  for (int s = 0; s < kSizeBins; ++s) {
    std::printf("| %-17s |", kSizeNames[s]);
    for (int b = 0; b < kPBins; ++b) {
      const Cell& c = t[static_cast<std::size_t>(s)][static_cast<std::size_t>(b)];
      // A dash marks a cell without cases, which is not the same as an error of 0.
      char text[64] = "-";
      if (c.cases > 0) {
        if (noteName[0]) std::snprintf(text, sizeof text, "%.1e (%s %.1e, n=%d)", c.worst, noteName, c.note, c.cases);
        else std::snprintf(text, sizeof text, "%.1e (n=%d)", c.worst, c.cases);
      }
      std::printf(" %-26s |", text);
    }
    std::printf("\n");
  }
}

// The floor at 1e-8 caps a score near 18.42 and keeps p = 0 finite. The LS comparison by
// enumeration holds only if the library scores genes in the same way.
double scoreOf(double p) { return -std::log(p < 1e-8 ? 1e-8 : p); }

// Chance that the KS statistic of m draws with replacement reaches D. It is reached at step j when
// at least j draws fall among the R genes with j/m - p >= D. w[c] holds the chance that c draws
// lie among the genes counted so far with no step reached yet. For m = 1 and D = 0.3, R counts the
// genes up to 0.7 and the result is R / N.
long double plainKsTail(const std::vector<double>& sorted, int m, double D) {
  const long double N = static_cast<long double>(sorted.size());
  std::vector<long double> w(static_cast<std::size_t>(m) + 1, 0.0L), next(w.size()), lf(w.size(), 0.0L);
  for (int k = 1; k <= m; ++k) lf[static_cast<std::size_t>(k)] = lf[static_cast<std::size_t>(k) - 1] + std::log(static_cast<long double>(k));
  w[0] = 1.0L;
  long double crossed = 0.0L, below = 0.0L;
  int alive = 1;
  for (int j = 1; j <= m; ++j) {
    long double R = 0;
    for (double v : sorted) R += static_cast<double>(j) / m - v >= D ? 1 : 0;
    // Without new genes the count c stays as it was, and a surviving c is already below j, so
    // nothing can cross here.
    if (R == below) continue;
    // Chance that a draw not yet counted falls among the new genes: with N = 5000, below = 100 and
    // R = 150 it is 50 / 4900. The skip above also rules out a zero divisor, since R cannot exceed
    // N.
    const long double delta = (R - below) / (N - below);
    std::fill(next.begin(), next.end(), 0.0L);
    for (int c = 0; c < alive; ++c) {
      if (w[static_cast<std::size_t>(c)] == 0) continue;
      const int n = m - c;
      for (int k = 0; k <= n; ++k) {
        // At delta = 1 all remaining draws land in the new genes; the general formula would
        // multiply zero by an infinite logarithm and give NaN.
        long double term = delta >= 1 ? (k == n ? 1.0L : 0.0L)
                                      : std::exp(lf[static_cast<std::size_t>(n)] - lf[static_cast<std::size_t>(k)] -
                                                 lf[static_cast<std::size_t>(n - k)] + k * std::log(delta) +
                                                 (n - k) * std::log1p(-delta));
        term *= w[static_cast<std::size_t>(c)];
        // Mass that crosses leaves w for good, so each outcome is counted once, at its first
        // crossing.
        if (c + k >= j) crossed += term;
        else next[static_cast<std::size_t>(c + k)] += term;
      }
    }
    w.swap(next);
    alive = j;
    below = R;
  }
  return crossed;
}

struct Sampled {
  double p, se;
};

// Estimates the chance that m draws sum to at least m * observed. Genes are drawn with weights
// exp(theta * x), with theta chosen so that the tilted mean equals the observed one; rare sums
// then become common, and each sample is weighted back to the uniform draw.
Sampled importanceSample(const std::vector<double>& x, int m, double observed, long samples, std::uint64_t seed) {
  // Slightly lowered so that a sum equal to the target except for rounding still counts as
  // reached.
  const double target = m * observed - 1e-12 * std::fabs(m * observed);
  const double top = *std::max_element(x.begin(), x.end());
  auto moments = [&](double theta, double& logM, double& mean) {
    double z = 0, s1 = 0;
    for (double v : x) {
      // Taking the largest score out of the exponent keeps each term at most 1 for theta >= 0;
      // logM adds it back.
      const double e = std::exp(theta * (v - top));
      z += e;
      s1 += e * v;
    }
    logM = std::log(z / static_cast<double>(x.size())) + theta * top;
    mean = s1 / z;
  };
  double lo = 0, hi = 1, logM, mean;
  // Doubles hi until the tilted mean reaches the target. This needs an observed mean below the
  // largest score, the limit of the tilted mean.
  for (moments(hi, logM, mean); mean < target / m; moments(hi, logM, mean)) hi *= 2;
  for (int it = 0; it < 200; ++it) {
    moments(0.5 * (lo + hi), logM, mean);
    (mean < target / m ? lo : hi) = 0.5 * (lo + hi);
  }
  const double theta = hi;
  // The last bisection step left logM at a midpoint, so it is computed again for the theta in use.
  moments(theta, logM, mean);
  std::vector<double> cumulative(x.size());
  double c = 0;
  // Left unnormalised; the uniform draws below run up to the total c instead.
  for (std::size_t g = 0; g < x.size(); ++g) cumulative[g] = c += std::exp(theta * (x[g] - top));
  std::mt19937_64 gen(seed);
  std::uniform_real_distribution<double> u(0, c);
  double sum = 0, sumSq = 0;
  for (long n = 0; n < samples; ++n) {
    double S = 0;
    for (int k = 0; k < m; ++k)
      S += x[static_cast<std::size_t>(std::upper_bound(cumulative.begin(), cumulative.end(), u(gen)) - cumulative.begin())];
    // With exp(-theta * target) moved into scale, each weight lies between 0 and 1, however small
    // the tail is.
    const double w = S >= target ? std::exp(-theta * (S - target)) : 0.0;
    sum += w;
    sumSq += w * w;
  }
  const double scale = std::exp(m * logM - theta * target), meanW = sum / static_cast<double>(samples);
  return {scale * meanW,
          scale * std::sqrt(std::max(0.0, sumSq / static_cast<double>(samples) - meanW * meanW) / static_cast<double>(samples))};
}

// Every draw of a 12-gene study: the KS and LS tails at many observed values.
void enumerationRows(Table& ks, Table& ls, Table& bracket) {
  const std::vector<std::vector<double>> studies{
      {0.003, 0.91, 0.27, 0.5, 0.061, 0.74, 0.0004, 0.33, 0.18, 0.96, 0.012, 0.45},
      {1e-12, 3e-9, 2e-7, 1e-5, 1e-4, 0.002, 0.03, 0.2, 0.4, 0.6, 0.8, 1.0}};
  for (const std::vector<double>& p : studies) {
    GeneOrder order;
    orderGenes(12, p.data(), order);
    LsScoreTable table;
    buildLsScoreTable(order, table);
    for (int m : {3, 5, 6}) {
      std::vector<double> ksAll, sums;
      std::vector<int> at(static_cast<std::size_t>(m), 0);
      std::vector<double> drawn(static_cast<std::size_t>(m));
      // Counts through all 12^m ordered draws, 2985984 for m = 6, using at[] as the digits of a
      // base-12 number. All are equally likely, so shares of this list are exact tails.
      for (;;) {
        double sum = 0;
        for (int k = 0; k < m; ++k) {
          drawn[static_cast<std::size_t>(k)] = p[static_cast<std::size_t>(at[static_cast<std::size_t>(k)])];
          sum += scoreOf(drawn[static_cast<std::size_t>(k)]);
        }
        std::sort(drawn.begin(), drawn.end());
        double D = 0;
        // For sorted draws 0.003, 0.27 and 0.5 the gaps are 0.330, 0.397 and 0.5, so D = 0.5.
        for (int j = 1; j <= m; ++j) D = std::max(D, static_cast<double>(j) / m - drawn[static_cast<std::size_t>(j) - 1]);
        ksAll.push_back(D);
        sums.push_back(sum);
        int k = 0;
        while (k < m && ++at[static_cast<std::size_t>(k)] == 12) at[static_cast<std::size_t>(k++)] = 0;
        if (k == m) break;
      }
      std::sort(ksAll.begin(), ksAll.end());
      std::sort(sums.begin(), sums.end());
      const double total = static_cast<double>(ksAll.size());
      // The stride leaves at most 400 observed values per size: 1728 draws for m = 3 give a step
      // of 5.
      for (std::size_t q = 0; q < ksAll.size(); q += ksAll.size() / 400 + 1) {
        const double D = ksAll[q];
        // Ties count as reached. D comes from the list itself, so the share is above zero and can
        // be divided by.
        const double brute = static_cast<double>(ksAll.end() - std::lower_bound(ksAll.begin(), ksAll.end(), D)) / total;
        record(ks, m, brute, std::fabs(exactKsTail(order, m, D) / brute - 1), 0);
        const double obs = sums[q] / m;
        double reached = 0;
        for (double s : sums) reached += s >= m * obs - 1e-12 * std::fabs(m * obs) ? 1 : 0;
        const LsTail tail = exactLsTail(table, m, obs);
        record(ls, m, reached / total, std::fabs(tail.p / (reached / total) - 1), 0);
        // A lower bound of zero is recorded as an infinite ratio, which then stays the worst of
        // its cell.
        record(bracket, m, reached / total, tail.low > 0 ? tail.high / tail.low : INFINITY, 0);
      }
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  const long budget = argc > 1 ? std::max(1L, std::atol(argv[1])) : 20000000L;
  std::mt19937_64 gen(17);
  std::uniform_real_distribution<double> u(0, 1);
  const int G = 5000;
  std::vector<double> p(G);
  for (int g = 0; g < G; ++g) p[static_cast<std::size_t>(g)] = g < G / 10 ? std::pow(u(gen), 4.0) : u(gen);
  GeneOrder order;
  orderGenes(G, p.data(), order);
  LsScoreTable table;
  buildLsScoreTable(order, table);
  std::vector<double> sorted = p;
  std::sort(sorted.begin(), sorted.end());

  Table ks = emptyTable(), ls = emptyTable(), bracket = emptyTable();
  enumerationRows(ks, ls, bracket);
  for (int m : {8, 20, 50, 120, 250, 500})
    for (double D : {0.05, 0.15, 0.3, 0.5, 0.7, 0.9, 0.99}) {
      if (m >= 250 && (D == 0.15 || D == 0.5 || D == 0.9)) continue;  // the plain recursion is slow there
      const long double plain = plainKsTail(sorted, m, D);
      // Too close to the bottom of the double range for a fair relative error; this also drops a
      // reference of zero.
      if (plain < 1e-300L) continue;
      const double exact = exactKsTail(order, m, D);
      record(ks, m, static_cast<double>(plain), static_cast<double>(std::fabs(exact / plain - 1.0L)), 0);
    }
  print(ks, "KS: worst relative error against the plain recursion (1..6 genes: every draw)", "");

  double mean = 0, sq = 0;
  for (double v : order.scores) {
    mean += v;
    sq += v * v;
  }
  mean /= G;
  const double sd = std::sqrt(sq / G - mean * mean);
  for (int m : {8, 20, 50, 120, 250, 500})
    for (double z : {1.0, 2.5, 5.0, 8.0, 12.0, 20.0, 30.0, 45.0}) {
      // z counts standard deviations of the mean of m draws: z = 5 at m = 50 lies about 0.71 sd
      // above the average score.
      const double observed = mean + z * sd / std::sqrt(static_cast<double>(m));
      if (observed >= table.top * 0.98) continue;
      // Larger sets cost more per sample and get fewer: by default 2550000 for m = 8 and 90000 for
      // m = 500.
      const Sampled is = importanceSample(order.scores, m, observed, budget / m + 50000, 31 + static_cast<std::uint64_t>(m));
      // Written as a negation so that NaN is skipped as well as zero.
      if (!(is.p > 0)) continue;
      const LsTail tail = exactLsTail(table, m, observed);
      record(ls, m, is.p, std::fabs(tail.p / is.p - 1), is.se / is.p);
      record(bracket, m, is.p, tail.low > 0 ? tail.high / tail.low : INFINITY, 0);
    }
  print(ls, "LS: worst relative error of the estimate against importance sampling, with its standard error (1..6 genes: every draw)",
        "IS se");
  print(bracket, "LS: widest bracket high / low (the stated bound)", "");
  return 0;
}
