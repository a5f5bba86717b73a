#include "genesets/decided_draws.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <numeric>
#include <string_view>
#include <type_traits>

#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#endif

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
  table.ksAlways = ksObserved <= 0.0;  // a null KS is never below 0
  table.scores = order.scores.data();
  // levelByRank[r]: the smallest j with R(j) > r; m + 1 where there is none.
  std::vector<std::uint16_t> levelByRank(n, static_cast<std::uint16_t>(m + 1));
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
                  levelByRank.begin() + static_cast<std::ptrdiff_t>(R), static_cast<std::uint16_t>(j));
        table.lowestLevel = std::min(table.lowestLevel, j);
        table.highestLevel = j;
        below = R;
      }
    }
  }
  table.ksNever = !table.ksAlways && table.highestLevel == 0;
  table.levels.resize(n);
  for (std::size_t g = 0; g < n; ++g) table.levels[g] = levelByRank[order.rankOf[g]];
}

namespace {

// The generator step and foldedUniformIndex for lanes in vector registers,
// with the same numbers as nextRandomState and fastUniformInteger. Vector
// units lack 64-bit unsigned comparisons: on 64-bit words x - M wraps round,
// setting the top bit, when x < M. The products are 32 x 32 -> 64-bit.
constexpr std::uint32_t kModulus = 2147483647u;

// The index without the remainder, for k < M: with x = state * k and
// z = x + (x >> 31) + 1, floor(x / M) = z >> 31, and z mod 2^31 is the
// remainder x mod M or one more. So (z mod 2^31) - 4098, as a 32-bit
// unsigned number, is at least kNearFlag wherever the remainder is within
// 4096 of 0 or M (and at one remainder more), where the double formula
// decides: three operations where the remainder takes five
// (tools/check_draw_index.py checks both claims with exact integers).
constexpr std::uint32_t kNearFlag = kModulus - 8194u;

[[gnu::always_inline, maybe_unused]] inline std::uint64_t nextLaneState(std::uint64_t state) {
  const std::uint64_t x = static_cast<std::uint64_t>(static_cast<std::uint32_t>(state)) * 16807u;
  const std::uint64_t r = (x & kModulus) + (x >> 31);
  const std::uint64_t reduced = r - kModulus;
  return reduced + (kModulus & (0 - (reduced >> 63)));
}

[[gnu::always_inline, maybe_unused]] inline std::uint64_t laneUniformIndex(std::uint64_t state, std::uint64_t k,
                                                             std::uint64_t& nearWhole) {
  const std::uint64_t x = static_cast<std::uint64_t>(static_cast<std::uint32_t>(state)) * static_cast<std::uint32_t>(k);
  const std::uint64_t q = x >> 31;
  const std::uint64_t rem = (x & kModulus) + q;
  const std::uint64_t reduced = rem - kModulus, below = reduced >> 63;
  const std::uint64_t r = reduced + (kModulus & (0 - below));
  // r <= 4096 or r >= M - 4096, from the top bits of r - 4097 and (M - 4097) - r.
  nearWhole = ((r - 4097u) >> 63) | (((kModulus - 4097u) - r) >> 63);
  return q + 1 - below;
}

// Steps of all lanes whose indices are made before they are used.
constexpr int kChunkSteps = 32;

// The chains of `lanes` draws side by side from the states `start`, each
// moved on by table.m steps: each lane's LS sum into sums, each gene drawn
// counted at its level.
// Word = void: scalar chains, whose multiplications overlap; otherwise
// vector lanes of that word, in chunks of steps: first the chains (vector
// work), then the gathers and counts (one entry per index).
template <int lanes, class Word>
[[gnu::always_inline]] inline void drawOneGroup(const DecisionTable& table, const std::int64_t* start,
                                                double* sums, std::int16_t* counts) {
  // Chains and sums in local arrays, which stay in registers (a sum behind
  // a pointer could alias the scores read).
  std::uint64_t s[lanes];
  double sum[lanes];
  for (int l = 0; l < lanes; ++l) {
    s[l] = static_cast<std::uint64_t>(start[l]);
    sum[l] = 0.0;
  }
  const int m = table.m;
  const std::uint64_t K = table.levels.size();
  const double* scores = table.scores;
  const std::uint16_t* levels = table.levels.data();
  auto count = [&](std::uint64_t index, int l) {
    sum[l] += scores[index];
    ++counts[static_cast<std::size_t>(levels[index]) * lanes + static_cast<std::size_t>(l)];
  };
  if constexpr (std::is_void_v<Word>) {
    for (int k = 0; k < m; ++k) {
      std::uint64_t index[lanes];
      std::uint32_t nearest = 0;
      for (int l = 0; l < lanes; ++l) {
        s[l] = static_cast<std::uint64_t>(nextRandomState(static_cast<std::int64_t>(s[l])));
        const std::uint64_t x = s[l] * K, z = x + (x >> 31) + 1;
        index[l] = z >> 31;
        nearest = std::max(nearest, static_cast<std::uint32_t>(z & kModulus) - 4098u);
      }
      if (__builtin_expect(nearest >= kNearFlag, 0))
        for (int l = 0; l < lanes; ++l)
          index[l] = static_cast<std::uint64_t>(
              uniformIntegerFromState(static_cast<std::int64_t>(s[l]), static_cast<int>(K)) - 1);
      for (int l = 0; l < lanes; ++l) count(index[l], l);
    }
  } else {
    Word v[lanes];
    for (int l = 0; l < lanes; ++l) v[l] = static_cast<Word>(s[l]);
    const Word k = static_cast<Word>(K);
    for (int k0 = 0; k0 < m; k0 += kChunkSteps) {
      const int steps = std::min(kChunkSteps, m - k0);
      std::uint32_t index[kChunkSteps][lanes];
      Word chunkStart[lanes], near[lanes];
      for (int l = 0; l < lanes; ++l) {
        chunkStart[l] = v[l];
        near[l] = 0;
      }
      for (int step = 0; step < steps; ++step)
        // Kept a loop over the lanes, so that it is vectorised.
#pragma GCC unroll 1
        for (int l = 0; l < lanes; ++l) {
          v[l] = nextLaneState(v[l]);
          Word nearWhole = 0;
          index[step][l] = static_cast<std::uint32_t>(laneUniformIndex(v[l], k, nearWhole));
          near[l] |= nearWhole;
        }
      Word anyNear = 0;
      for (int l = 0; l < lanes; ++l) anyNear |= near[l];
      if (__builtin_expect(anyNear != 0, 0)) {
        // Close to a whole number somewhere: the double formula decides
        // those indices; replay the chunk's chains with it.
        for (int l = 0; l < lanes; ++l) {
          std::int64_t t = static_cast<std::int64_t>(chunkStart[l]);
          for (int step = 0; step < steps; ++step) {
            t = nextRandomState(t);
            index[step][l] = static_cast<std::uint32_t>(fastUniformInteger(t, static_cast<int>(K)) - 1);
          }
        }
      }
      for (int step = 0; step < steps; ++step)
        for (int l = 0; l < lanes; ++l) count(index[step][l], l);
    }
  }
  for (int l = 0; l < lanes; ++l) sums[l] = sum[l];
}

template <int lanes, class Word>
struct PlainGroups {
  [[gnu::always_inline]] static void draw(const DecisionTable& table, const std::int64_t* start, double* sums,
                                          std::int16_t* counts) {
    drawOneGroup<lanes, Word>(table, start, sums, counts);
  }
};

// Whether each lane's KS reaches the observed one, from its level counts:
// some running count minus its level >= 0. Counts, running totals and
// levels stay below 2^15 (m <= 5000). Leaves the rows read zero; levels
// below `lowest` and above `highest` (but m + 1) hold nothing.
template <int lanes>
[[gnu::always_inline]] inline void decideKs(const DecisionTable& table, std::int16_t* counts,
                                            std::int16_t* reached) {
  const int lowest = table.lowestLevel, highest = table.highestLevel;
  std::int16_t running[lanes], margin[lanes];
  for (int l = 0; l < lanes; ++l) {
    running[l] = 0;
    margin[l] = -32768;
  }
  int j = lowest;
  for (; j <= highest; ++j) {
    std::int16_t* row = counts + static_cast<std::size_t>(j) * lanes;
    const std::int16_t level = static_cast<std::int16_t>(j);
    // Kept a loop, so it becomes one vector operation per level.
#pragma GCC unroll 1
    for (int l = 0; l < lanes; ++l) {
      running[l] = static_cast<std::int16_t>(running[l] + row[l]);
      margin[l] = std::max(margin[l], static_cast<std::int16_t>(running[l] - level));
      row[l] = 0;
    }
    if ((j & 15) == 0) {
      std::int16_t least = 0;
      for (int l = 0; l < lanes; ++l) least = std::min(least, margin[l]);
      if (least >= 0) break;  // all lanes decided
    }
  }
  if (j < highest)
    std::memset(counts + static_cast<std::size_t>(j + 1) * lanes, 0,
                static_cast<std::size_t>(highest - j) * lanes * sizeof(std::int16_t));
  for (int l = 0; l < lanes; ++l) reached[l] = margin[l] >= 0 ? 1 : 0;
}

// Lane l runs draws first + l, its chain started by jump-ahead and moved
// on by `lanes` draws with one multiplication per group.
template <int lanes, class Groups>
[[gnu::always_inline]] inline void drawLanes(const DecisionTable& table, std::int64_t state, int count,
                                             DrawDecisions& decisions, double* lsValues,
                                             unsigned char* ksReached) {
  const int m = table.m;
  const bool ksToDecide = !table.ksAlways && !table.ksNever;
  // Row m + 1 collects the genes that never count and is never read.
  std::vector<std::int16_t> counts((static_cast<std::size_t>(m) + 2) * lanes, 0);
  const std::int64_t oneDraw = jumpRandomState(1, static_cast<std::uint64_t>(m));
  const std::int64_t oneGroup = jumpRandomState(1, static_cast<std::uint64_t>(m) * lanes);
  std::int64_t start[lanes];
  start[0] = state;
  for (int l = 1; l < lanes; ++l) start[l] = multiplyRandomStates(start[l - 1], oneDraw);

  for (int first = 0; first < count; first += lanes) {
    double sum[lanes];
    Groups::draw(table, start, sum, counts.data());
    std::int16_t reached[lanes];
    if (ksToDecide) decideKs<lanes>(table, counts.data(), reached);
    else
      for (int l = 0; l < lanes; ++l) reached[l] = table.ksAlways ? 1 : 0;
    // Lanes past the end of the block drew for nothing.
    const int active = std::min(lanes, count - first);
    for (int l = 0; l < active; ++l) {
      const double ls = sum[l] / m;
      decisions.lsReached += ls >= table.lsObserved ? 1 : 0;
      decisions.ksReached += reached[l];
      if (lsValues != nullptr) lsValues[first + l] = ls;
      if (ksReached != nullptr) ksReached[first + l] = static_cast<unsigned char>(reached[l]);
    }
    for (int l = 0; l < lanes; ++l) start[l] = multiplyRandomStates(start[l], oneGroup);
  }
}

// Four scalar chains; sixteen lanes in vector registers, written out for
// AVX2 (four registers of 64-bit words; the compiler's own vectorising of
// the plain lanes spent more on packing than on the draws) and the plain
// lanes in 64-bit words for AVX-512 (two registers): the fastest of each on
// the processors measured.
void decidePortable(const DecisionTable& t, std::int64_t state, int count, DrawDecisions& d, double* ls,
                    unsigned char* ks) {
  drawLanes<4, PlainGroups<4, void>>(t, state, count, d, ls, ks);
}

#if defined(__x86_64__) && defined(__GNUC__)
#define GSENGINE_X86_KERNELS 1

constexpr int kAvx2Lanes = 16;

// One group of AVX2 lanes: the chains in 64-bit words, four to a register,
// a state in the low half, so one 32 x 32-bit multiply per step and per
// index. AVX2 has no 64-bit unsigned minimum; a folded product r < 2^32
// has a zero upper half, so the 32-bit minimum of r and r - M reduces it.
template <int lanes>
__attribute__((target("avx2"), noinline)) void drawGroupAvx2(const DecisionTable& table,
                                                             const std::int64_t* start, double* sums,
                                                             std::int16_t* counts) {
  constexpr int V = lanes / 4;
  const __m256i modulus = _mm256_set1_epi64x(kModulus), multiplier = _mm256_set1_epi64x(16807);
  const __m256i one = _mm256_set1_epi64x(1), nearOffset = _mm256_set1_epi64x(4098);
  const int m = table.m;
  const std::uint64_t K = table.levels.size();
  const __m256i k = _mm256_set1_epi64x(static_cast<std::int64_t>(K));
  const double* scores = table.scores;
  const std::uint16_t* levels = table.levels.data();
  __m256i s[V];
  for (int v = 0; v < V; ++v) s[v] = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(start + 4 * v));
  double sum[lanes];
  for (int l = 0; l < lanes; ++l) sum[l] = 0.0;
  for (int k0 = 0; k0 < m; k0 += kChunkSteps) {
    const int steps = std::min(kChunkSteps, m - k0);
    alignas(32) std::uint64_t index[kChunkSteps][lanes];
    __m256i chunkStart[V], nearest[V];
    for (int v = 0; v < V; ++v) {
      chunkStart[v] = s[v];
      nearest[v] = _mm256_setzero_si256();
    }
    for (int step = 0; step < steps; ++step)
      for (int v = 0; v < V; ++v) {
        const __m256i product = _mm256_mul_epu32(s[v], multiplier);
        const __m256i r = _mm256_add_epi64(_mm256_and_si256(product, modulus), _mm256_srli_epi64(product, 31));
        s[v] = _mm256_min_epu32(r, _mm256_sub_epi32(r, modulus));
        const __m256i x = _mm256_mul_epu32(s[v], k);
        const __m256i z = _mm256_add_epi64(_mm256_add_epi64(x, _mm256_srli_epi64(x, 31)), one);
        _mm256_store_si256(reinterpret_cast<__m256i*>(&index[step][4 * v]), _mm256_srli_epi64(z, 31));
        nearest[v] = _mm256_max_epu32(nearest[v], _mm256_sub_epi32(_mm256_and_si256(z, modulus), nearOffset));
      }
    __m256i most = nearest[0];
    for (int v = 1; v < V; ++v) most = _mm256_max_epu32(most, nearest[v]);
    // Unsigned most >= kNearFlag in some lane (the upper halves are 0).
    const __m256i flagged = _mm256_cmpeq_epi32(_mm256_max_epu32(most, _mm256_set1_epi32(kNearFlag)), most);
    if (__builtin_expect(_mm256_movemask_epi8(flagged) != 0, 0)) {
      // Close to a whole number somewhere: the double formula decides
      // those indices; replay the chunk's chains with it.
      alignas(32) std::int64_t t[lanes];
      for (int v = 0; v < V; ++v) _mm256_store_si256(reinterpret_cast<__m256i*>(t + 4 * v), chunkStart[v]);
      for (int l = 0; l < lanes; ++l)
        for (int step = 0; step < steps; ++step) {
          t[l] = nextRandomState(t[l]);
          index[step][l] = static_cast<std::uint64_t>(fastUniformInteger(t[l], static_cast<int>(K)) - 1);
        }
    }
    for (int step = 0; step < steps; ++step)
      for (int l = 0; l < lanes; ++l) {
        const std::uint64_t i = index[step][l];
        sum[l] += scores[i];
        ++counts[static_cast<std::size_t>(levels[i]) * lanes + static_cast<std::size_t>(l)];
      }
  }
  for (int l = 0; l < lanes; ++l) sums[l] = sum[l];
}

struct Avx2Groups {
  static void draw(const DecisionTable& table, const std::int64_t* start, double* sums, std::int16_t* counts) {
    drawGroupAvx2<kAvx2Lanes>(table, start, sums, counts);
  }
};

__attribute__((target("avx2"))) void decideAvx2(const DecisionTable& t, std::int64_t state, int count,
                                                DrawDecisions& d, double* ls, unsigned char* ks) {
  drawLanes<kAvx2Lanes, Avx2Groups>(t, state, count, d, ls, ks);
}

__attribute__((target("avx512f,avx512vl,avx512dq,avx512bw"))) void decideAvx512(
    const DecisionTable& t, std::int64_t state, int count, DrawDecisions& d, double* ls, unsigned char* ks) {
  drawLanes<16, PlainGroups<16, std::uint64_t>>(t, state, count, d, ls, ks);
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

DrawKernel chosenDrawKernel() {
  static const DrawKernel chosen = [] {
    const char* name = std::getenv("GSENGINE_KERNEL");
    const std::string_view asked = name != nullptr ? name : "";
    const DrawKernel named = asked == "portable" ? DrawKernel::portable
                             : asked == "avx2"   ? DrawKernel::avx2
                             : asked == "avx512" ? DrawKernel::avx512
                                                 : fastestDrawKernel();
    return drawKernelAvailable(named) ? named : fastestDrawKernel();
  }();
  return chosen;
}

void decideDraws(const DecisionTable& table, std::int64_t state, int count, DrawDecisions& decisions,
                 double* lsValues, unsigned char* ksReached, DrawKernel kernel) {
  if (count <= 0 || table.m <= 0 || table.levels.empty()) return;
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
