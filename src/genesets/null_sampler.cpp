#include "genesets/null_sampler.h"

#include <algorithm>
#include <atomic>
#include <mutex>
#include <numeric>

#include "core/parallel_loops.h"
#include "genesets/decided_draws.h"

namespace {

// What one drawn index touches when the draw is sorted (raw form and
// calibration): the gene's LS score and its rank among the sorted p-values,
// in one entry.
struct RankedGene {
  double score;
  std::uint32_t rank;
  std::uint32_t unused;
};

struct SamplerTables {
  int nspot = 0;
  std::vector<RankedGene> genes;
  std::vector<double> sortedP;
};

void buildTables(const GeneOrder& order, SamplerTables& t) {
  t.nspot = order.nspot;
  t.genes.resize(static_cast<std::size_t>(order.nspot));
  for (std::size_t g = 0; g < t.genes.size(); ++g) t.genes[g] = RankedGene{order.scores[g], order.rankOf[g], 0u};
  t.sortedP = order.sortedP;
}

void buildTables(const NullSampleRequest& req, SamplerTables& t) {
  GeneOrder order;
  orderGenes(req.nspot, req.pValue, order);
  buildTables(order, t);
}

// Per-thread buffers, sized once: nothing is allocated per draw.
struct DrawScratch {
  int m = -1;
  std::vector<std::uint32_t> ranks, sorted, bucketStart;
  std::vector<double> jOverM;
  int shift = 0;

  void prepare(int size, int nspot) {
    if (size == m) return;
    m = size;
    ranks.resize(static_cast<std::size_t>(m));
    sorted.resize(static_cast<std::size_t>(m));
    jOverM.resize(static_cast<std::size_t>(m) + 1);
    for (int j = 1; j <= m; ++j) jOverM[static_cast<std::size_t>(j)] = static_cast<double>(j) / m;
    int bucketBits = 0;
    // About two buckets per value: few values share a bucket, so the final
    // insertion sort rarely moves anything.
    while ((1 << bucketBits) < 2 * m) ++bucketBits;
    int rankBits = 0;
    while (rankBits < 32 && (std::uint64_t{1} << rankBits) < static_cast<std::uint64_t>(nspot)) ++rankBits;
    shift = rankBits > bucketBits ? rankBits - bucketBits : 0;
    bucketStart.assign((std::size_t{1} << bucketBits) + 1, 0);
  }
};

void insertionSort(std::uint32_t* v, int n) {
  for (int i = 1; i < n; ++i) {
    const std::uint32_t x = v[i];
    int j = i - 1;
    while (j >= 0 && v[j] > x) {
      v[j + 1] = v[j];
      --j;
    }
    v[j + 1] = x;
  }
}

// Ascending ranks: a counting pass over m buckets of the rank range leaves a
// nearly sorted array that an insertion sort finishes in about linear time.
const std::uint32_t* sortRanks(DrawScratch& s) {
  const int m = s.m;
  if (m <= 24) {
    std::copy(s.ranks.begin(), s.ranks.end(), s.sorted.begin());
    insertionSort(s.sorted.data(), m);
    return s.sorted.data();
  }
  std::uint32_t* start = s.bucketStart.data();
  const std::size_t buckets = s.bucketStart.size() - 1;
  std::fill(start, start + buckets, 0u);
  for (int k = 0; k < m; ++k) ++start[s.ranks[static_cast<std::size_t>(k)] >> s.shift];
  // Counts become starts; the running total stays in a register rather than
  // going through memory from one bucket to the next.
  std::uint32_t total = 0;
  for (std::size_t b = 0; b < buckets; ++b) {
    const std::uint32_t c = start[b];
    start[b] = total;
    total += c;
  }
  for (int k = 0; k < m; ++k) {
    const std::uint32_t r = s.ranks[static_cast<std::size_t>(k)];
    s.sorted[start[r >> s.shift]++] = r;
  }
  insertionSort(s.sorted.data(), m);
  return s.sorted.data();
}

struct DrawValues {
  double ls = 0.0;
  double ks = 0.0;
};

// Runs `count` draws of m indices starting after stream state `state`,
// calling sink(k, values) for draw k = 0..count-1 of the block.
template <class Sink>
void drawBlock(const SamplerTables& t, int m, std::int64_t state,
               int count, DrawScratch& s, Sink&& sink) {
  s.prepare(m, t.nspot);
  const RankedGene* genes = t.genes.data();
  const int K = t.nspot;
  for (int d = 0; d < count; ++d) {
    DrawValues v;
    double sum = 0.0;
    for (int k = 0; k < m; ++k) {
      state = nextRandomState(state);
      const RankedGene& g = genes[fastUniformInteger(state, K) - 1];
      sum += g.score;
      s.ranks[static_cast<std::size_t>(k)] = g.rank;
    }
    v.ls = sum / m;
    {
      const std::uint32_t* sorted = sortRanks(s);
      const double* sortedP = t.sortedP.data();
      double D = 0.0;
      for (int j = 1; j <= m; ++j) {
        const double diff = s.jOverM[static_cast<std::size_t>(j)] - sortedP[sorted[j - 1]];
        if (diff > D) D = diff;
      }
      v.ks = D;
    }
    sink(d, v);
  }
}

// Splits each sample into blocks of draws small enough to share out.
int drawsPerUnit(int m, int nullDrawCount, int threads) {
  if (threads <= 1) return nullDrawCount;
  // Blocks of about 400000 indices, but at least four per thread for a small
  // size, whose draws are then shared by every thread too.
  const int target = std::max(1000, 400000 / std::max(m, 1));
  const int shared = std::max(256, nullDrawCount / (4 * threads));
  // Whole groups of the draws that run side by side.
  const int per = (std::min(target, shared) + 15) / 16 * 16;
  return std::min(nullDrawCount, per);
}

struct Unit {
  int sample;
  int firstDraw;
  int drawCount;
};

std::vector<Unit> planUnits(const std::vector<int>& sizes, int nullDrawCount, int threads) {
  std::vector<Unit> units;
  for (std::size_t i = 0; i < sizes.size(); ++i) {
    if (sizes[i] <= 0) continue;
    const int per = drawsPerUnit(sizes[i], nullDrawCount, threads);
    for (int t0 = 0; t0 < nullDrawCount; t0 += per)
      units.push_back({static_cast<int>(i), t0, std::min(per, nullDrawCount - t0)});
  }
  return units;
}

// Stream state before the first draw of each sample; advances the stream
// past all of them.
std::vector<std::int64_t> sampleStartStates(const std::vector<int>& sizes, int nullDrawCount,
                                            RandomStream& stream) {
  std::vector<std::int64_t> start(sizes.size());
  std::int64_t state = stream.state;
  for (std::size_t i = 0; i < sizes.size(); ++i) {
    start[i] = state;
    state = jumpRandomState(state, streamNumbersFor(&sizes[i], 1, nullDrawCount));
  }
  stream.state = state;
  return start;
}

// Calls progress(i) for samples in order as they complete, from any thread.
class OrderedProgress {
 public:
  OrderedProgress(const std::vector<int>& unitsPerSample, const std::function<void(int)>& progress)
      : remaining_(unitsPerSample.size()), progress_(progress) {
    for (std::size_t i = 0; i < unitsPerSample.size(); ++i) remaining_[i] = unitsPerSample[i];
    flush();
  }
  void unitDone(int sample) {
    if (remaining_[static_cast<std::size_t>(sample)].fetch_sub(1) == 1) flush();
  }

 private:
  void flush() {
    std::lock_guard<std::mutex> lock(mutex_);
    while (next_ < remaining_.size() && remaining_[next_].load() == 0) {
      if (progress_) progress_(static_cast<int>(next_));
      ++next_;
    }
  }
  std::vector<std::atomic<int>> remaining_;
  const std::function<void(int)>& progress_;
  std::mutex mutex_;
  std::size_t next_ = 0;
};

std::vector<int> unitsPerSample(const std::vector<Unit>& units, std::size_t samples) {
  std::vector<int> counts(samples, 0);
  for (const Unit& u : units) ++counts[static_cast<std::size_t>(u.sample)];
  return counts;
}

// The ranks[r]-th smallest null values (ranks descending in r, as the levels
// ascend), found by selection from the smallest rank up, each on what lies
// above the one before: the values a full sort would put there.
void criticalValuesFromNull(std::vector<double>& values, const int* ranks, double* out) {
  auto from = values.begin();
  for (int r = kLevelCount - 1; r >= 0; --r) {
    const auto at = values.begin() + (ranks[r] - 1);
    if (at >= from) {
      std::nth_element(from, at, values.end());
      from = at + 1;
    }
    out[r] = *at;
  }
}

// Direct mode by decided draws. Sets go in windows (four per thread, or
// fewer where their tables would pass the budget): while the draws of one
// window run, the tables of the next are built (they come last in the queue
// and so fill its tail); a window's tables are released when it is done.
void decideByWindows(const GeneOrder& order, const std::vector<int>& sizes,
                     const std::vector<double>& lsObserved, const std::vector<double>& ksObserved,
                     const std::vector<std::int64_t>& start, const std::vector<Unit>& units, int threads,
                     std::size_t budget, std::vector<std::int64_t>& unitLs, std::vector<std::int64_t>& unitKs,
                     OrderedProgress& ordered, const std::atomic<bool>* cancel) {
  const std::size_t N = sizes.size();
  const std::size_t tableBytes = std::max<std::size_t>(1, static_cast<std::size_t>(order.nspot) * sizeof(std::uint16_t));
  const std::size_t window = std::clamp<std::size_t>(budget / tableBytes, 1, 4 * static_cast<std::size_t>(threads));
  std::vector<DecisionTable> tables(N);
  auto build = [&](std::size_t i) {
    if (sizes[i] > 0) buildDecisionTable(order, sizes[i], lsObserved[i], ksObserved[i], tables[i]);
  };
  // Units come in set order: those of sets [a, b) are a contiguous run.
  std::size_t nextUnit = 0;
  parallelUnits(static_cast<std::int64_t>(std::min(window, N)), threads,
                [&](std::int64_t k, int) { build(static_cast<std::size_t>(k)); });
  for (std::size_t a = 0; a < N; a += window) {
    if (cancel != nullptr && cancel->load(std::memory_order_relaxed)) return;
    const std::size_t b = std::min(N, a + window), c = std::min(N, b + window);
    const std::size_t firstUnit = nextUnit;
    while (nextUnit < units.size() && static_cast<std::size_t>(units[nextUnit].sample) < b) ++nextUnit;
    const std::int64_t drawUnits = static_cast<std::int64_t>(nextUnit - firstUnit);
    parallelUnits(drawUnits + static_cast<std::int64_t>(c - b), threads, [&](std::int64_t k, int) {
      if (k >= drawUnits) {
        build(b + static_cast<std::size_t>(k - drawUnits));
        return;
      }
      const std::size_t u = firstUnit + static_cast<std::size_t>(k);
      const Unit& unit = units[u];
      const std::size_t i = static_cast<std::size_t>(unit.sample);
      const std::int64_t state = jumpRandomState(
          start[i], static_cast<std::uint64_t>(unit.firstDraw) * static_cast<std::uint64_t>(sizes[i]));
      DrawDecisions decisions;
      decideDraws(tables[i], state, unit.drawCount, decisions);
      unitLs[u] = decisions.lsReached;
      unitKs[u] = decisions.ksReached;
      // A set is reported done once its last unit is.
      ordered.unitDone(unit.sample);
    });
    for (std::size_t i = a; i < b; ++i) std::vector<std::uint16_t>().swap(tables[i].levels);
  }
}

}  // namespace

std::uint64_t streamNumbersFor(const int* sizes, std::size_t count, int nullDrawCount) {
  std::uint64_t numbers = 0;
  for (std::size_t i = 0; i < count; ++i)
    if (sizes[i] > 0)
      numbers += static_cast<std::uint64_t>(nullDrawCount) * static_cast<std::uint64_t>(sizes[i]);
  return numbers;
}

void criticalRanks(const double* levels, int nullDrawCount, int* ranks) {
  for (int r = 0; r < kLevelCount; ++r) {
    const double product = levels[r] * nullDrawCount;
    int rank = nullDrawCount - static_cast<int>(product);
    ranks[r] = rank < 1 ? 1 : rank;
  }
}

void sampleNullStatisticsReference(const NullSampleRequest& req, const double* levels, int m,
                                   RandomStream& stream, double* lsOut, double* ksOut,
                                   int linearApproximation) {
  const int nspot = req.nspot, nullDrawCount = req.nullDrawCount;
  std::vector<double> scores(static_cast<std::size_t>(nspot));
  computeLsScores(req.pValue, nspot, scores.data());
  std::vector<int> indices(static_cast<std::size_t>(m));
  std::vector<double> work(static_cast<std::size_t>(m));
  std::vector<double> lsNull(static_cast<std::size_t>(nullDrawCount));
  std::vector<double> ksNull(static_cast<std::size_t>(nullDrawCount));
  for (int t = 0; t < nullDrawCount; ++t) {
    drawUniformIntegers(stream, m, nspot, indices.data());
    lsNull[static_cast<std::size_t>(t)] = lsStatistic(scores.data(), indices.data(), m);
    ksNull[static_cast<std::size_t>(t)] = ksStatistic(req.pValue, indices.data(), m, work.data());
  }
  if (linearApproximation != 1) {
    std::copy(lsNull.begin(), lsNull.end(), lsOut);
    std::copy(ksNull.begin(), ksNull.end(), ksOut);
    return;
  }
  int ranks[kLevelCount];
  criticalRanks(levels, nullDrawCount, ranks);
  criticalValuesFromNull(lsNull, ranks, lsOut);
  criticalValuesFromNull(ksNull, ranks, ksOut);
}

void sampleNullStatistics(const NullSampleRequest& req, const double* levels, int m,
                          RandomStream& stream, double* lsOut, double* ksOut,
                          int linearApproximation, int threadCount) {
  GeneSetSamplingOptions options;
  options.threadCount = threadCount;
  if (linearApproximation == 1) {
    sampleCriticalValues(req, {m}, levels, stream, lsOut, ksOut, nullptr, options);
    return;
  }
  SamplerTables tables;
  buildTables(req, tables);
  const std::vector<int> sizes{m};
  const std::vector<std::int64_t> start = sampleStartStates(sizes, req.nullDrawCount, stream);
  const std::vector<Unit> units = planUnits(sizes, req.nullDrawCount, threadCount);
  std::vector<DrawScratch> scratch(static_cast<std::size_t>(std::max(threadCount, 1)));
  parallelUnits(static_cast<std::int64_t>(units.size()), threadCount, [&](std::int64_t u, int w) {
    const Unit& unit = units[static_cast<std::size_t>(u)];
    const std::int64_t state =
        jumpRandomState(start[0], static_cast<std::uint64_t>(unit.firstDraw) * m);
    drawBlock(tables, m, state, unit.drawCount, scratch[static_cast<std::size_t>(w)],
              [&](int d, const DrawValues& v) {
                const std::size_t t = static_cast<std::size_t>(unit.firstDraw + d);
                lsOut[t] = v.ls;
                ksOut[t] = v.ks;
              });
  });
}

void countNullExceedances(const NullSampleRequest& req, const std::vector<int>& sizes,
                          const std::vector<double>& lsObserved,
                          const std::vector<double>& ksObserved, RandomStream& stream,
                          std::vector<std::int64_t>& lsCount, std::vector<std::int64_t>& ksCount,
                          const std::function<void(int)>& progress,
                          const GeneSetSamplingOptions& options) {
  const std::size_t N = sizes.size();
  lsCount.assign(N, 0);
  ksCount.assign(N, 0);
  if (options.reference) {
    std::vector<double> lsNull(static_cast<std::size_t>(req.nullDrawCount));
    std::vector<double> ksNull(lsNull.size());
    for (std::size_t i = 0; i < N; ++i) {
      if (sizes[i] > 0) {
        sampleNullStatisticsReference(req, nullptr, sizes[i], stream, lsNull.data(), ksNull.data(), 0);
        for (int t = 0; t < req.nullDrawCount; ++t) {
          if (lsNull[static_cast<std::size_t>(t)] >= lsObserved[i]) ++lsCount[i];
          if (ksNull[static_cast<std::size_t>(t)] >= ksObserved[i]) ++ksCount[i];
        }
      }
      if (progress) progress(static_cast<int>(i));
    }
    return;
  }
  GeneOrder order;
  orderGenes(req.nspot, req.pValue, order);
  const int threads = std::max(options.threadCount, 1);
  const std::vector<std::int64_t> start = sampleStartStates(sizes, req.nullDrawCount, stream);
  const std::vector<Unit> units = planUnits(sizes, req.nullDrawCount, threads);
  std::vector<std::int64_t> unitLs(units.size(), 0), unitKs(units.size(), 0);
  OrderedProgress ordered(unitsPerSample(units, N), progress);
  decideByWindows(order, sizes, lsObserved, ksObserved, start, units, threads, options.decisionTableBytes,
                  unitLs, unitKs, ordered, options.cancel);
  for (std::size_t u = 0; u < units.size(); ++u) {
    const std::size_t i = static_cast<std::size_t>(units[u].sample);
    lsCount[i] += unitLs[u];
    ksCount[i] += unitKs[u];
  }
}

void sampleCriticalValues(const NullSampleRequest& req, const std::vector<int>& sizes,
                          const double* levels, RandomStream& stream, double* lsOut, double* ksOut,
                          const std::function<void(int)>& progress,
                          const GeneSetSamplingOptions& options) {
  int ranks[kLevelCount];
  criticalRanks(levels, req.nullDrawCount, ranks);
  const std::size_t n = sizes.size();
  if (options.reference) {
    for (std::size_t i = 0; i < n; ++i) {
      sampleNullStatisticsReference(req, levels, sizes[i], stream, lsOut + i * kLevelCount,
                                    ksOut + i * kLevelCount, 1);
      if (progress) progress(static_cast<int>(i));
    }
    return;
  }
  SamplerTables tables;
  buildTables(req, tables);
  const int threads = std::max(options.threadCount, 1);
  const std::vector<std::int64_t> start = sampleStartStates(sizes, req.nullDrawCount, stream);
  std::vector<DrawScratch> scratch(static_cast<std::size_t>(threads));
  // Two buffers per statistic: while the draws of size i fill one, the null
  // values of size i - 1 in the other are sorted, so the sorts do not leave
  // the other threads idle.
  std::vector<double> lsNull[2], ksNull[2];
  for (int b = 0; b < 2; ++b) {
    lsNull[b].resize(static_cast<std::size_t>(req.nullDrawCount));
    ksNull[b].resize(static_cast<std::size_t>(req.nullDrawCount));
  }
  for (std::size_t i = 0; i <= n; ++i) {
    if (options.cancel != nullptr && options.cancel->load(std::memory_order_relaxed)) return;
    const std::size_t fill = i % 2, sort = 1 - fill;
    const int sortUnits = i > 0 ? 2 : 0;
    // The draws of a size are shared out in blocks: the null values land at
    // their draw's place whichever thread drew them.
    const int m = i < n ? sizes[i] : 0;
    const std::vector<Unit> units = i < n ? planUnits({m}, req.nullDrawCount, threads) : std::vector<Unit>{};
    parallelUnits(sortUnits + static_cast<std::int64_t>(units.size()), threads, [&](std::int64_t u, int w) {
      if (u < sortUnits) {
        double* out = (u == 0 ? lsOut : ksOut) + (i - 1) * kLevelCount;
        criticalValuesFromNull(u == 0 ? lsNull[sort] : ksNull[sort], ranks, out);
        return;
      }
      const Unit& unit = units[static_cast<std::size_t>(u - sortUnits)];
      const std::int64_t state = jumpRandomState(
          start[i], static_cast<std::uint64_t>(unit.firstDraw) * static_cast<std::uint64_t>(m));
      drawBlock(tables, m, state, unit.drawCount, scratch[static_cast<std::size_t>(w)],
                [&](int d, const DrawValues& v) {
                  const std::size_t t = static_cast<std::size_t>(unit.firstDraw + d);
                  lsNull[fill][t] = v.ls;
                  ksNull[fill][t] = v.ks;
                });
    });
    if (i > 0 && progress) progress(static_cast<int>(i - 1));
  }
}
