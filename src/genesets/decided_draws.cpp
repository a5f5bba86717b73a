#include "genesets/decided_draws.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numeric>

#include "genesets/gene_set_statistics.h"
#include "numeric/random_stream.h"

void orderGenes(int nspot, const double* pValue, GeneOrder& order) {
  const std::size_t n = static_cast<std::size_t>(nspot > 0 ? nspot : 0);
  order.nspot = static_cast<int>(n);
  order.scores.resize(n);
  computeLsScores(pValue, static_cast<int>(n), order.scores.data());
  std::vector<std::uint32_t> byP(n);
  std::iota(byP.begin(), byP.end(), 0u);
  std::stable_sort(byP.begin(), byP.end(), [&](std::uint32_t a, std::uint32_t b) {
    const double pa = pValue[a], pb = pValue[b];
    return pa < pb || (std::isnan(pb) && !std::isnan(pa));
  });
  order.sortedP.resize(n);
  order.rankOf.resize(n);
  for (std::size_t i = 0; i < n; ++i) {
    order.sortedP[i] = pValue[byP[i]];
    order.rankOf[byP[i]] = static_cast<std::uint32_t>(i);
  }
}

void buildDecisionTable(const GeneOrder& order, int m, double lsObserved, double ksObserved,
                        DecisionTable& table) {
  const std::size_t n = static_cast<std::size_t>(order.nspot);
  table.m = m;
  table.lsObserved = lsObserved;
  table.ksAlways = !(ksObserved > 0.0);  // a null KS is never below 0
  table.genes.resize(n);
  // levelByRank[r]: the smallest j with R(j) > r; m + 1 where there is none.
  std::vector<std::uint32_t> levelByRank(n, static_cast<std::uint32_t>(m) + 1);
  table.lowestLevel = m + 1;
  table.highestLevel = 0;
  if (!table.ksAlways) {
    const double* p = order.sortedP.data();
    std::size_t below = 0;  // R(j - 1); R grows with j, as j/m does
    for (int j = 1; j <= m; ++j) {
      const double jOverM = static_cast<double>(j) / m;
      const std::size_t R = static_cast<std::size_t>(
          std::partition_point(p + below, p + n, [&](double v) { return jOverM - v >= ksObserved; }) - p);
      if (R > below) {
        std::fill(levelByRank.begin() + static_cast<std::ptrdiff_t>(below),
                  levelByRank.begin() + static_cast<std::ptrdiff_t>(R), static_cast<std::uint32_t>(j));
        table.lowestLevel = std::min(table.lowestLevel, j);
        table.highestLevel = j;
        below = R;
      }
    }
  }
  table.ksNever = !table.ksAlways && table.highestLevel == 0;
  for (std::size_t g = 0; g < n; ++g)
    table.genes[g] = DecidedGene{order.scores[g], levelByRank[order.rankOf[g]], 0u};
}

namespace {

constexpr int kChunkSteps = 32;

// nextRandomState on an unsigned state, as lanes hold it.
[[gnu::always_inline]] inline std::uint64_t nextLaneState(std::uint64_t state) {
  return static_cast<std::uint64_t>(nextRandomState(static_cast<std::int64_t>(state)));
}

// Lanes draws side by side: lane l runs draws first + l, its chain started
// by jump-ahead and moved on by `lanes` draws with one multiplication.
// `counts` holds (m + 2) rows of `lanes` per-level counts, zero on entry and
// left zero on return (row m + 1 collects the genes that never count and is
// never read).
template <int lanes>
[[gnu::always_inline]] inline void drawLanes(const DecisionTable& table, std::int64_t state, int count,
                                             DrawDecisions& decisions, double* lsValues,
                                             unsigned char* ksReached, std::int16_t* counts) {
  const int m = table.m;
  const std::uint64_t K = table.genes.size();
  const DecidedGene* genes = table.genes.data();
  const double lsObserved = table.lsObserved;
  const bool decideKs = !table.ksAlways && !table.ksNever;
  const int lowest = table.lowestLevel, highest = table.highestLevel;
  const std::int64_t step = jumpRandomState(1, static_cast<std::uint64_t>(m) * lanes);
  std::int64_t start[lanes];
  for (int l = 0; l < lanes; ++l) start[l] = jumpRandomState(state, static_cast<std::uint64_t>(l) * static_cast<std::uint64_t>(m));

  for (int first = 0; first < count; first += lanes) {
    std::uint64_t s[lanes];
    double sum[lanes];
    for (int l = 0; l < lanes; ++l) {
      s[l] = static_cast<std::uint64_t>(start[l]);
      sum[l] = 0.0;
    }
    // Indices in chunks of steps: first the chains (vector work), then the
    // gathers and counts (one score and one level per index).
    for (int k0 = 0; k0 < m; k0 += kChunkSteps) {
      const int steps = std::min(kChunkSteps, m - k0);
      std::uint32_t index[kChunkSteps][lanes];
      std::uint64_t chunkStart[lanes], near[lanes];
      for (int l = 0; l < lanes; ++l) {
        chunkStart[l] = s[l];
        near[l] = 0;
      }
      for (int k = 0; k < steps; ++k)
        for (int l = 0; l < lanes; ++l) {
          s[l] = nextLaneState(s[l]);
          std::uint64_t nearWhole = 0;
          index[k][l] = static_cast<std::uint32_t>(foldedUniformIndex(s[l], K, nearWhole));
          near[l] |= nearWhole;
        }
      std::uint64_t anyNear = 0;
      for (int l = 0; l < lanes; ++l) anyNear |= near[l];
      if (__builtin_expect(anyNear != 0, 0)) {
        // Close to a whole number somewhere: the double formula decides
        // those indices; replay the chunk's chains with it.
        for (int l = 0; l < lanes; ++l) {
          std::int64_t t = static_cast<std::int64_t>(chunkStart[l]);
          for (int k = 0; k < steps; ++k) {
            t = nextRandomState(t);
            index[k][l] = static_cast<std::uint32_t>(fastUniformInteger(t, static_cast<int>(K)) - 1);
          }
        }
      }
      for (int k = 0; k < steps; ++k)
        for (int l = 0; l < lanes; ++l) {
          const DecidedGene& g = genes[index[k][l]];
          sum[l] += g.score;
          ++counts[static_cast<std::size_t>(g.level) * lanes + static_cast<std::size_t>(l)];
        }
    }

    const int active = std::min(lanes, count - first);
    for (int l = 0; l < active; ++l) {
      const double ls = sum[l] / m;
      decisions.lsReached += ls >= lsObserved ? 1 : 0;
      if (lsValues != nullptr) lsValues[first + l] = ls;
    }
    std::int16_t reached[lanes];
    if (decideKs) {
      // Levels below `lowest` and above `highest` (but m + 1) hold nothing.
      // KS is reached where some running count minus its level is >= 0;
      // counts and levels stay below 2^15 (m <= 5000).
      std::int16_t running[lanes], margin[lanes];
      for (int l = 0; l < lanes; ++l) {
        running[l] = 0;
        margin[l] = -32768;
      }
      int j = lowest;
      for (; j <= highest; ++j) {
        std::int16_t* row = counts + static_cast<std::size_t>(j) * lanes;
        const std::int16_t level = static_cast<std::int16_t>(j);
        // Kept a loop, so it becomes one vector operation per step.
#pragma GCC unroll 1
        for (int l = 0; l < lanes; ++l) {
          running[l] = static_cast<std::int16_t>(running[l] + row[l]);
          margin[l] = std::max(margin[l], static_cast<std::int16_t>(running[l] - level));
          row[l] = 0;
        }
        if ((j & 15) == 0) {
          std::int16_t least = 0;
          for (int l = 0; l < lanes; ++l) least = std::min(least, margin[l]);
          if (least >= 0) break;
        }
      }
      if (j < highest)
        std::memset(counts + static_cast<std::size_t>(j + 1) * lanes, 0,
                    static_cast<std::size_t>(highest - j) * lanes * sizeof(std::int16_t));
      for (int l = 0; l < lanes; ++l) reached[l] = margin[l] >= 0 ? 1 : 0;
    } else {
      for (int l = 0; l < lanes; ++l) reached[l] = table.ksAlways ? 1 : 0;
    }
    for (int l = 0; l < active; ++l) {
      decisions.ksReached += reached[l];
      if (ksReached != nullptr) ksReached[first + l] = static_cast<unsigned char>(reached[l]);
    }
    for (int l = 0; l < lanes; ++l) start[l] = multiplyRandomStates(start[l], step);
  }
}

template <int lanes>
struct LaneCounts {
  std::vector<std::int16_t> counts;
  std::int16_t* prepare(int m) {
    counts.assign((static_cast<std::size_t>(m) + 2) * lanes, 0);
    return counts.data();
  }
};

void decidePortable(const DecisionTable& t, std::int64_t state, int count, DrawDecisions& d, double* ls,
                    unsigned char* ks) {
  LaneCounts<8> c;
  drawLanes<8>(t, state, count, d, ls, ks, c.prepare(t.m));
}

#if defined(__x86_64__) && defined(__GNUC__)
#define GSENGINE_X86_KERNELS 1
__attribute__((target("avx2"))) void decideAvx2(const DecisionTable& t, std::int64_t state, int count,
                                                DrawDecisions& d, double* ls, unsigned char* ks) {
  LaneCounts<8> c;
  drawLanes<8>(t, state, count, d, ls, ks, c.prepare(t.m));
}

__attribute__((target("avx512f,avx512vl,avx512dq,avx512bw"))) void decideAvx512(
    const DecisionTable& t, std::int64_t state, int count, DrawDecisions& d, double* ls, unsigned char* ks) {
  LaneCounts<16> c;
  drawLanes<16>(t, state, count, d, ls, ks, c.prepare(t.m));
}
#endif

}  // namespace

bool drawKernelAvailable(DrawKernel kernel) {
  switch (kernel) {
    case DrawKernel::portable:
      return true;
#ifdef GSENGINE_X86_KERNELS
    case DrawKernel::avx2:
      return __builtin_cpu_supports("avx2");
    case DrawKernel::avx512:
      return __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512vl") &&
             __builtin_cpu_supports("avx512dq") && __builtin_cpu_supports("avx512bw");
#endif
    default:
      return false;
  }
}

DrawKernel fastestDrawKernel() {
  static const DrawKernel best = drawKernelAvailable(DrawKernel::avx512) ? DrawKernel::avx512
                                 : drawKernelAvailable(DrawKernel::avx2) ? DrawKernel::avx2
                                                                         : DrawKernel::portable;
  return best;
}

void decideDraws(const DecisionTable& table, std::int64_t state, int count, DrawDecisions& decisions,
                 double* lsValues, unsigned char* ksReached, DrawKernel kernel) {
  if (count <= 0 || table.m <= 0 || table.genes.empty()) return;
  if (!drawKernelAvailable(kernel)) kernel = DrawKernel::portable;
  switch (kernel) {
#ifdef GSENGINE_X86_KERNELS
    case DrawKernel::avx512:
      decideAvx512(table, state, count, decisions, lsValues, ksReached);
      return;
    case DrawKernel::avx2:
      decideAvx2(table, state, count, decisions, lsValues, ksReached);
      return;
#endif
    default:
      decidePortable(table, state, count, decisions, lsValues, ksReached);
  }
}
