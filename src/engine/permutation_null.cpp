#include "engine/permutation_null.h"

#include <algorithm>
#include <cmath>
#include <mutex>
#include <numeric>
#include <sstream>
#include <utility>
#include <vector>

#include "core/parallel_loops.h"
#include "genesets/gene_set_statistics.h"
#include "genetests/covariate_tests.h"
#include "numeric/random_stream.h"
#include "variance/variance_model_fit.h"

namespace {

// Genes gathered and tested together: a relabelled block small enough to
// stay in cache, large enough that the tests' per-call set-up is noise.
constexpr int kBlockGenes = 128;
// A relabelled study that only reorders the sums of the observed one (a
// swap within a class) can land a rounding below the observed statistic;
// it counts as reaching it.
constexpr double kTieTolerance = 1e-10;
// Relabellings draw from the run's seed this many numbers ahead, away from
// where the random gene sets start drawing.
constexpr std::uint64_t kStreamOffset = std::uint64_t{1} << 30;
// Counts saturate just above 10^18: a design with more relabellings than
// that is said to have "more than 10^18".
constexpr std::uint64_t kLargestCountSaid = 1000000000000000000ULL;
constexpr std::uint64_t kCountCap = kLargestCountSaid + 1;

// Which arrays may trade places: `span` leading arrays, kind[j] the label
// (class, or distinct (time, event) pair) array j carries. Paired designs
// flip the signs of `span` pairs instead.
struct RelabellingFrame {
  PermutationDesign design = PermutationDesign::none;
  int span = 0;
  std::vector<int> kind;
  // With covariates the arrays' residuals of the covariates-only model are
  // relabelled (Freedman-Lane); every array then carries covariates of its
  // own, so orders within a class differ too and none mirror the study.
  bool residuals = false;
};

// One relabelled study: x'[j] = x[source[j]] for j < span (unpaired), or
// x'[j] = sign[j] * x[j] (paired).
struct Relabelling {
  std::vector<int> source;
  std::vector<double> sign;
};

std::uint64_t saturatingProduct(std::uint64_t a, std::uint64_t b, std::uint64_t cap) {
  if (a == 0 || b == 0) return 0;
  if (a > cap / b) return cap;
  return std::min(a * b, cap);
}

// C(n, k), capped; each step C(n - k + i, i) is exact and grows with i.
std::uint64_t cappedBinomial(int n, int k, std::uint64_t cap) {
  unsigned __int128 c = 1;
  for (int i = 1; i <= k; ++i) {
    c = c * static_cast<unsigned>(n - k + i) / static_cast<unsigned>(i);
    if (c >= cap) return cap;
  }
  return static_cast<std::uint64_t>(c);
}

// The censored and event arrays of a survival design, as its test counts them.
void survivalArrays(const GeneTestInput& in, int& censored, int& events) {
  const int c1 = in.ngroup >= 1 ? in.classSizes[0] : 0;
  const int c2 = in.ngroup >= 2 ? in.classSizes[1] : 0;
  censored = 0;
  events = 0;
  if (static_cast<long long>(c1) + c2 == c1) {
    if (in.singleClassEvent == 1) events = c1;
    else censored = c1;
  } else {
    censored = c1;
    events = c2;
  }
}

RelabellingFrame frameOf(const GeneTestInput& in) {
  RelabellingFrame f;
  f.design = permutationDesignOf(in);
  f.residuals = in.covariateCount > 0 && f.design != PermutationDesign::survival;
  const int A = in.arrayCount;
  switch (f.design) {
    case PermutationDesign::twoClass: {
      const int c1 = std::max(in.classSizes[0], 0), c2 = std::max(in.classSizes[1], 0);
      f.span = std::min(A, c1 + c2);
      for (int j = 0; j < f.span; ++j) f.kind.push_back(j < c1 ? 1 : 2);
      break;
    }
    case PermutationDesign::multiClass: {
      f.span = A;
      // An array outside the classes keeps its place: a kind of its own.
      for (int j = 0; j < A; ++j) {
        const int label = in.classLabels[j];
        f.kind.push_back(label >= 1 && label <= in.ngroup ? label : in.ngroup + 1 + j);
      }
      break;
    }
    case PermutationDesign::paired:
      f.span = std::clamp(in.classSizes[0], 0, A);
      break;
    case PermutationDesign::survival: {
      int censored = 0, events = 0;
      survivalArrays(in, censored, events);
      f.span = std::clamp(censored + events, 0, A);
      // Arrays with the same time and status are the same label.
      std::vector<int> order(static_cast<std::size_t>(f.span));
      std::iota(order.begin(), order.end(), 0);
      auto key = [&](int j) { return std::make_pair(in.survivalTimes[j], j >= censored ? 1 : 0); };
      std::sort(order.begin(), order.end(), [&](int a, int b) { return key(a) < key(b); });
      f.kind.assign(static_cast<std::size_t>(f.span), 0);
      int id = 0;
      for (std::size_t i = 0; i < order.size(); ++i) {
        if (i > 0 && key(order[i]) != key(order[i - 1])) ++id;
        f.kind[static_cast<std::size_t>(order[i])] = id;
      }
      break;
    }
    case PermutationDesign::none:
      break;
  }
  return f;
}

// Relabellings that leave every gene's two-sided test as it is.
int mirrorImagesOf(const RelabellingFrame& f, int ngroup) {
  // All signs flipped still mirrors a paired study with covariates: the
  // residuals' fit changes only its sign.
  if (f.design == PermutationDesign::paired) return f.span > 0 ? 2 : 1;
  if (f.residuals) return 1;
  if (f.design != PermutationDesign::twoClass && f.design != PermutationDesign::multiClass) return 1;
  const int classes = f.design == PermutationDesign::twoClass ? 2 : ngroup;
  std::vector<int> size(static_cast<std::size_t>(classes) + 1, 0);
  for (int k : f.kind)
    if (k >= 1 && k <= classes) ++size[static_cast<std::size_t>(k)];
  // Classes of one size may trade their labels: k! for k of them.
  std::vector<int> sorted(size.begin() + 1, size.end());
  std::sort(sorted.begin(), sorted.end());
  long long images = 1;
  for (std::size_t i = 0; i < sorted.size();) {
    std::size_t e = i;
    while (e < sorted.size() && sorted[e] == sorted[i]) ++e;
    if (sorted[i] > 0)
      for (std::size_t k = 2; k <= e - i; ++k) images = std::min<long long>(images * static_cast<long long>(k), 1 << 30);
    i = e;
  }
  return static_cast<int>(images);
}

std::uint64_t distinctOf(const RelabellingFrame& f, std::uint64_t cap) {
  if (f.design == PermutationDesign::none) return 1;
  if (f.design == PermutationDesign::paired) {
    std::uint64_t d = 1;
    for (int j = 0; j < f.span; ++j) d = saturatingProduct(d, 2, cap);
    return d;
  }
  if (f.residuals) {
    std::uint64_t d = 1;
    for (int j = 2; j <= f.span; ++j) d = saturatingProduct(d, static_cast<std::uint64_t>(j), cap);
    return d;
  }
  // The multinomial span! / prod(multiplicity!), as a product of binomials.
  std::vector<int> sorted = f.kind;
  std::sort(sorted.begin(), sorted.end());
  std::uint64_t d = 1;
  int placed = 0;
  for (std::size_t i = 0; i < sorted.size();) {
    std::size_t e = i;
    while (e < sorted.size() && sorted[e] == sorted[i]) ++e;
    const int run = static_cast<int>(e - i);
    placed += run;
    d = saturatingProduct(d, cappedBinomial(placed, run, cap), cap);
    i = e;
  }
  return d;
}

// The data permutation of an arrangement: array i, relabelled sigma[i],
// moves to a position of that kind; arrays and positions of one kind pair
// up in ascending order, so the study's own arrangement is the identity.
void sourceOfArrangement(const RelabellingFrame& f, const std::vector<int>& sigma,
                         std::vector<int>& source) {
  std::vector<std::pair<int, int>> byKind(static_cast<std::size_t>(f.span)), byLabel(byKind.size());
  for (int j = 0; j < f.span; ++j) {
    byKind[static_cast<std::size_t>(j)] = {f.kind[static_cast<std::size_t>(j)], j};
    byLabel[static_cast<std::size_t>(j)] = {sigma[static_cast<std::size_t>(j)], j};
  }
  std::sort(byKind.begin(), byKind.end());
  std::sort(byLabel.begin(), byLabel.end());
  source.assign(static_cast<std::size_t>(f.span), 0);
  for (std::size_t i = 0; i < byKind.size(); ++i) source[static_cast<std::size_t>(byKind[i].second)] = byLabel[i].second;
}

// Every distinct relabelling but the study's own, in a fixed order.
std::vector<Relabelling> enumerateRelabellings(const RelabellingFrame& f) {
  std::vector<Relabelling> all;
  if (f.residuals && f.design != PermutationDesign::paired) {
    std::vector<int> order(static_cast<std::size_t>(f.span));
    std::iota(order.begin(), order.end(), 0);
    while (std::next_permutation(order.begin(), order.end())) all.push_back(Relabelling{order, {}});
    return all;
  }
  if (f.design == PermutationDesign::paired) {
    const std::uint64_t count = std::uint64_t{1} << f.span;
    for (std::uint64_t mask = 1; mask < count; ++mask) {
      Relabelling r;
      for (int j = 0; j < f.span; ++j) r.sign.push_back((mask >> j) & 1u ? -1.0 : 1.0);
      all.push_back(std::move(r));
    }
    return all;
  }
  std::vector<int> sigma = f.kind;
  std::sort(sigma.begin(), sigma.end());
  do {
    if (sigma == f.kind) continue;
    Relabelling r;
    sourceOfArrangement(f, sigma, r.source);
    all.push_back(std::move(r));
  } while (std::next_permutation(sigma.begin(), sigma.end()));
  return all;
}

// Random relabelling k: from its own offset in the stream, so it is the same
// whichever thread draws it and whatever was drawn before.
void drawRelabelling(const RelabellingFrame& f, std::int64_t baseState, std::uint64_t k, Relabelling& r) {
  const std::uint64_t perRelabelling = static_cast<std::uint64_t>(std::max(f.span, 1));
  std::int64_t state = jumpRandomState(baseState, k * perRelabelling);
  if (f.design == PermutationDesign::paired) {
    r.sign.resize(static_cast<std::size_t>(f.span));
    for (int j = 0; j < f.span; ++j) {
      state = nextRandomState(state);
      r.sign[static_cast<std::size_t>(j)] = uniformIntegerFromState(state, 2) == 1 ? 1.0 : -1.0;
    }
    return;
  }
  // Fisher-Yates: every order of the span arrays equally likely.
  r.source.resize(static_cast<std::size_t>(f.span));
  std::iota(r.source.begin(), r.source.end(), 0);
  for (int i = f.span - 1; i >= 1; --i) {
    state = nextRandomState(state);
    const int pick = uniformIntegerFromState(state, i + 1) - 1;
    std::swap(r.source[static_cast<std::size_t>(i)], r.source[static_cast<std::size_t>(pick)]);
  }
}

void gatherRelabelled(const double* matrix, int A, int g0, int g1, const RelabellingFrame& f,
                      const Relabelling& r, double* out) {
  const std::size_t stride = static_cast<std::size_t>(A);
  for (int g = g0; g < g1; ++g) {
    const double* column = matrix + static_cast<std::size_t>(g) * stride;
    double* o = out + static_cast<std::size_t>(g - g0) * stride;
    std::copy(column, column + A, o);
    if (f.design == PermutationDesign::paired) {
      // A missing pair (-1e8) turns into +1e8: still missing to the test.
      for (int j = 0; j < f.span; ++j) o[j] = r.sign[static_cast<std::size_t>(j)] * column[j];
    } else {
      for (int j = 0; j < f.span; ++j) o[j] = column[r.source[static_cast<std::size_t>(j)]];
    }
  }
}

// What one worker keeps between the relabelled studies it runs.
struct Worker {
  std::vector<double> block, blockStatistic, pValue, scores, ksWork;
  std::vector<double> s2, d;  // the variance model refit
  std::vector<int> lsCount, ksCount, ksBins;
  int varianceModelUsed = 0;
  Relabelling relabelling;
};

struct NullContext {
  const PermutationNullRequest& request;
  const RelabellingFrame& frame;
  bool refit = false;
  // What is relabelled: the analysed genes' values, and those of the genes
  // the variance model is fitted to (with covariates, their residuals).
  const double* analysed = nullptr;
  const double* fitted = nullptr;
};

// The variance model fitted to the relabelled study and judged as the run
// judges it; the tests then use it only when the fit passed.
void refitVarianceModel(const NullContext& c, Worker& w, GeneTestInput& tests) {
  const GeneTestInput& in = c.request.genes;
  const PermutationVarianceModel& vm = c.request.varianceModel;
  const double* matrix = c.fitted;
  const int G0 = vm.fitMatrix != nullptr ? vm.fitGeneCount : in.nspot;
  w.s2.resize(static_cast<std::size_t>(G0));
  w.d.resize(static_cast<std::size_t>(G0));
  for (int g0 = 0; g0 < G0; g0 += kBlockGenes) {
    const int g1 = std::min(G0, g0 + kBlockGenes);
    gatherRelabelled(matrix, in.arrayCount, g0, g1, c.frame, w.relabelling, w.block.data());
    if (c.frame.residuals)
      computeResidualVariances(in, w.block.data(), g1 - g0, w.s2.data() + g0, w.d.data() + g0, 1);
    else
      computeGeneVariances(in.classSizes, in.ngroup, in.classLabels, in.arrayCount, g1 - g0,
                           w.block.data(), w.s2.data() + g0, w.d.data() + g0);
  }
  VarianceModelFit fit;
  fitVarianceModelToVariances(w.s2.data(), w.d.data(), G0, fit, 1);
  tests.KScond = fit.fitFailed == 0 && fit.KSstat <= kVarianceModelKsBound ? 1 : 0;
  tests.a = fit.a;
  tests.b = fit.b;
  w.varianceModelUsed += tests.KScond;
}

bool reaches(double value, double observed) {
  return value >= observed - kTieTolerance * (1.0 + std::fabs(observed));
}

// Whether the set's KS reaches the observed one: decided by the bounds of
// binned p-values, which need no sort; only a statistic within the bounds'
// margin of the threshold is computed in full.
bool ksReaches(Worker& w, const int* members, int m, double observed) {
  const double low = ksStatisticLowerBound(w.pValue.data(), members, m, w.ksWork.data(), w.ksBins.data());
  if (reaches(low, observed)) return true;
  if (!reaches(low + kKsBoundMargin, observed)) return false;
  return reaches(ksStatistic(w.pValue.data(), members, m, w.ksWork.data()), observed);
}

// Tests every gene of the relabelled study and counts, per set, whether it
// scores at least as high as the study itself.
void scoreRelabelledStudy(const NullContext& c, Worker& w) {
  const PermutationNullRequest& q = c.request;
  const GeneTestInput& in = q.genes;
  GeneTestInput tests = in;
  // Its p-values are compared with the study's within kTieTolerance, far
  // above the 1e-12 between the two F tails.
  tests.fTailByTerms = 1;
  if (c.refit) refitVarianceModel(c, w, tests);
  for (int g0 = 0; g0 < in.nspot; g0 += kBlockGenes) {
    const int g1 = std::min(in.nspot, g0 + kBlockGenes);
    gatherRelabelled(c.analysed, in.arrayCount, g0, g1, c.frame, w.relabelling, w.block.data());
    tests.nspot = g1 - g0;
    tests.logRatios = w.block.data();
    testGenes(tests, w.blockStatistic.data(), w.pValue.data() + g0, 1);
  }
  computeLsScores(w.pValue.data(), in.nspot, w.scores.data());
  for (int s = 0; s < q.setCount; ++s) {
    const int m = q.setSizes[s];
    if (m <= 0) continue;
    const int* members = q.members + q.setOffsets[s];
    if (reaches(lsStatistic(w.scores.data(), members, m), q.observedLS[s])) ++w.lsCount[static_cast<std::size_t>(s)];
    if (ksReaches(w, members, m, q.observedKS[s])) ++w.ksCount[static_cast<std::size_t>(s)];
  }
}

void prepareWorker(const NullContext& c, Worker& w) {
  const PermutationNullRequest& q = c.request;
  const std::size_t A = static_cast<std::size_t>(q.genes.arrayCount);
  w.block.resize(static_cast<std::size_t>(kBlockGenes) * A);
  w.blockStatistic.resize(static_cast<std::size_t>(kBlockGenes));
  w.pValue.resize(static_cast<std::size_t>(q.genes.nspot));
  w.scores.resize(w.pValue.size());
  int largest = 1;
  for (int s = 0; s < q.setCount; ++s) largest = std::max(largest, q.setSizes[s]);
  w.ksWork.resize(static_cast<std::size_t>(largest));
  w.ksBins.resize(static_cast<std::size_t>(largest));
  w.lsCount.assign(static_cast<std::size_t>(q.setCount), 0);
  w.ksCount.assign(static_cast<std::size_t>(q.setCount), 0);
}

const char* designWords(PermutationDesign design, bool residuals) {
  if (residuals)
    return design == PermutationDesign::paired
               ? "the signs of the residuals of the covariates-only model flipped at random, after Freedman and Lane"
               : "the residuals of the covariates-only model shuffled among the arrays, after Freedman and Lane";
  switch (design) {
    case PermutationDesign::twoClass:
    case PermutationDesign::multiClass:
      return "the class labels shuffled among the arrays, class sizes kept";
    case PermutationDesign::paired:
      return "the signs of the within-pair differences flipped at random";
    case PermutationDesign::survival:
      return "the (survival time, event) pairs shuffled among the arrays";
    case PermutationDesign::none:
      break;
  }
  return "none";
}

const char* outcomeWords(PermutationDesign design) {
  switch (design) {
    case PermutationDesign::twoClass:
    case PermutationDesign::multiClass:
      return "differ between the classes";
    case PermutationDesign::paired:
      return "change within the pairs";
    case PermutationDesign::survival:
      return "go with survival";
    case PermutationDesign::none:
      break;
  }
  return "respond";
}

std::string number(double value) {
  std::ostringstream text;
  text.precision(3);
  text << value;
  return text.str();
}

}  // namespace

PermutationDesign permutationDesignOf(const GeneTestInput& in) {
  if (in.survivalAnalysis == 1) return PermutationDesign::survival;
  if (in.paired == 1) return PermutationDesign::paired;
  if (in.paired != 0) return PermutationDesign::none;
  if (in.ngroup == 2) return PermutationDesign::twoClass;
  if (in.ngroup >= 3) return PermutationDesign::multiClass;
  return PermutationDesign::none;
}

std::uint64_t countDistinctRelabellings(const GeneTestInput& genes, std::uint64_t cap) {
  return distinctOf(frameOf(genes), cap);
}

void countPermutationNull(const PermutationNullRequest& q, PermutationCounts& counts,
                          PermutationNullOutcome& outcome) {
  const RelabellingFrame frame = frameOf(q.genes);
  outcome = {};
  outcome.design = frame.design;
  outcome.covariateResiduals = frame.residuals;
  outcome.distinctRelabellings = distinctOf(frame, kCountCap);
  outcome.mirrorImages = mirrorImagesOf(frame, q.genes.ngroup);
  const std::uint64_t B = static_cast<std::uint64_t>(std::max(q.permutations, 0));
  outcome.enumerated = outcome.distinctRelabellings <= B;
  // The survival test has no variance model to refit.
  NullContext context{q, frame, q.varianceModel.refit == 1 && frame.design != PermutationDesign::survival};
  const PermutationVarianceModel& vm = q.varianceModel;
  context.analysed = q.genes.logRatios;
  context.fitted = vm.fitMatrix != nullptr ? vm.fitMatrix : q.genes.logRatios;
  std::vector<double> analysedResiduals, fittedResiduals;
  if (frame.residuals) {
    const std::size_t A = static_cast<std::size_t>(q.genes.arrayCount);
    analysedResiduals.resize(A * static_cast<std::size_t>(q.genes.nspot));
    computeCovariateResiduals(q.genes, q.genes.logRatios, q.genes.nspot, analysedResiduals.data(), q.threadCount);
    context.analysed = context.fitted = analysedResiduals.data();
    if (context.refit && vm.fitMatrix != nullptr) {
      fittedResiduals.resize(A * static_cast<std::size_t>(vm.fitGeneCount));
      computeCovariateResiduals(q.genes, vm.fitMatrix, vm.fitGeneCount, fittedResiduals.data(), q.threadCount);
      context.fitted = fittedResiduals.data();
    }
  }
  std::vector<Relabelling> enumerated;
  if (outcome.enumerated) enumerated = enumerateRelabellings(frame);
  const std::int64_t studies = outcome.enumerated ? static_cast<std::int64_t>(enumerated.size())
                                                  : static_cast<std::int64_t>(B);
  outcome.relabelledStudies = static_cast<int>(studies);
  outcome.varianceModelRefitted = context.refit;
  // Relabelled study k is the same wherever it runs: a shard runs its own
  // numbers of the one list (or of the one stream).
  const bool ranged = q.firstRelabelling != 0 || q.lastRelabelling != 0;
  const std::int64_t from = ranged ? std::min<std::int64_t>(std::max(q.firstRelabelling, 1) - 1, studies) : 0;
  const std::int64_t to = ranged ? std::min<std::int64_t>(q.lastRelabelling, studies) : studies;
  const std::int64_t run = std::max<std::int64_t>(to - from, 0);

  RandomStream stream;
  seedRandomStream(stream, q.seed);
  const std::int64_t baseState = jumpRandomState(stream.state, kStreamOffset);
  const int threads = static_cast<int>(std::max<std::int64_t>(1, std::min<std::int64_t>(q.threadCount, run)));
  std::vector<Worker> workers(static_cast<std::size_t>(threads));
  for (Worker& w : workers) prepareWorker(context, w);
  std::mutex progressLock;
  std::int64_t finished = 0, nextReport = 1;
  parallelUnits(run, threads, [&](std::int64_t unit, int worker) {
    if (q.cancel != nullptr && q.cancel->load(std::memory_order_relaxed)) return;
    const std::int64_t k = from + unit;
    Worker& w = workers[static_cast<std::size_t>(worker)];
    if (outcome.enumerated) w.relabelling = enumerated[static_cast<std::size_t>(k)];
    else drawRelabelling(frame, baseState, static_cast<std::uint64_t>(k), w.relabelling);
    scoreRelabelledStudy(context, w);
    if (!q.progress) return;
    const std::lock_guard<std::mutex> hold(progressLock);
    ++finished;
    if (finished * 10 < nextReport * run && finished != run) return;
    q.progress(static_cast<int>(finished), static_cast<int>(run));
    while (nextReport * run <= finished * 10) ++nextReport;
  });

  // Counts are whole numbers: their sum is the same in any order.
  counts.ls.assign(static_cast<std::size_t>(q.setCount), 0);
  counts.ks.assign(static_cast<std::size_t>(q.setCount), 0);
  for (const Worker& w : workers) {
    for (std::size_t s = 0; s < counts.ls.size(); ++s) {
      counts.ls[s] += w.lsCount[s];
      counts.ks[s] += w.ksCount[s];
    }
    outcome.varianceModelUsed += w.varianceModelUsed;
  }
}

double permutationPValue(long long count, int relabelledStudies, bool emptySet) {
  if (emptySet) return 1.0;
  return static_cast<double>(count + 1) / static_cast<double>(static_cast<std::int64_t>(relabelledStudies) + 1);
}

void computePermutationNull(const PermutationNullRequest& q, double* pLS, double* pKS,
                            PermutationNullOutcome& outcome) {
  PermutationCounts counts;
  countPermutationNull(q, counts, outcome);
  for (int s = 0; s < q.setCount; ++s) {
    const bool empty = q.setSizes[s] <= 0;
    pLS[s] = permutationPValue(counts.ls[static_cast<std::size_t>(s)], outcome.relabelledStudies, empty);
    pKS[s] = permutationPValue(counts.ks[static_cast<std::size_t>(s)], outcome.relabelledStudies, empty);
  }
}

// The smallest p-value the null can give: 1/(B+1), or with every
// relabelling used the mirror images' share of them.
double smallestPValue(const PermutationNullOutcome& o) {
  if (o.enumerated && o.distinctRelabellings > 0)
    return static_cast<double>(o.mirrorImages) / static_cast<double>(o.distinctRelabellings);
  return 1.0 / (static_cast<double>(o.relabelledStudies) + 1.0);
}

std::string floorText(const PermutationNullOutcome& o) {
  std::ostringstream text;
  text << "1/(B+1) = ";
  if (o.enumerated) {
    text << "1/" << relabellingCountText(o.distinctRelabellings);
    if (o.mirrorImages > 1)
      text << ", times " << o.mirrorImages << " for the relabellings that mirror the study's own and give "
           << "every gene the same two-sided test,";
    text << " = ";
  }
  text << number(smallestPValue(o));
  return text.str();
}

std::string relabellingCountText(std::uint64_t count) {
  return count > kLargestCountSaid ? "more than 10^18" : std::to_string(count);
}

std::uint64_t relabellingCountCap() { return kCountCap; }

std::uint64_t permutationsReaching(const PermutationNullOutcome& outcome, double threshold) {
  if (!(threshold > 0.0)) return 0;
  // The smallest B with 1/(B+1) <= threshold, by the comparison the warning makes.
  double b = std::ceil(1.0 / threshold) - 1.0;
  if (b > 4e18) return outcome.distinctRelabellings;
  auto B = static_cast<std::uint64_t>(std::max(b, 0.0));
  while (1.0 / (static_cast<double>(B) + 1.0) > threshold) ++B;
  while (B > 0 && 1.0 / static_cast<double>(B) <= threshold) --B;
  // From the design's count on, every relabelling is used once.
  return std::min(B, outcome.distinctRelabellings);
}

std::string permutationFloorWarning(const PermutationNullOutcome& outcome, int setCount, double alpha) {
  if (setCount <= 0 || !(alpha > 0.0) || outcome.distinctRelabellings == 0) return "";
  const double lone = alpha / setCount;
  if (smallestPValue(outcome) <= lone) return "";
  std::ostringstream text;
  // More permutations lift a floor of 1/(B+1) down to the design's own
  // (mirror images / distinct relabellings), no further.
  const double designFloor =
      static_cast<double>(outcome.mirrorImages) / static_cast<double>(outcome.distinctRelabellings);
  if (designFloor > lone) {
    text << "warning: this design has only " << relabellingCountText(outcome.distinctRelabellings)
         << " distinct relabellings of its arrays, so no permutation p-value can be below " << floorText(outcome);
    if (!outcome.enumerated) text << " (" << number(designFloor) << " with every relabelling)";
    text << "; Benjamini-Hochberg at alpha " << number(alpha) << " calls one set of " << setCount
         << " on its own only at p <= " << number(lone)
         << ", so it can call sets only where many are strong together. More permutations cannot "
            "help; more arrays, or the random-set null, can.";
    return text.str();
  }
  const std::uint64_t needed = permutationsReaching(outcome, lone);
  text << "warning: with B = " << outcome.relabelledStudies << " no permutation p-value can be below "
       << floorText(outcome) << "; Benjamini-Hochberg at alpha " << number(alpha) << " calls one set of "
       << setCount << " on its own only at p <= " << number(lone) << ", so it can call sets only where many are "
       << "strong together. B = " << needed << " would reach it";
  if (needed >= outcome.distinctRelabellings) text << " (every distinct relabelling of the design)";
  text << ".";
  return text.str();
}

std::string permutationNullSentence(const PermutationNullOutcome& outcome) {
  std::ostringstream text;
  text << "The gene set p-values are self-contained: they ask whether a set's genes "
       << outcomeWords(outcome.design) << " at all, judged against ";
  if (outcome.enumerated)
    text << "every one of the " << relabellingCountText(outcome.distinctRelabellings)
         << " distinct relabellings of the arrays";
  else
    text << outcome.relabelledStudies << " random relabellings of the arrays";
  text << " (" << designWords(outcome.design, outcome.covariateResiduals)
       << "), each tested and scored again, so the correlation between genes is taken into account."
       << " The smallest p-value they can give is " << floorText(outcome) << ".";
  if (outcome.varianceModelRefitted)
    text << " The variance model was fitted again to every relabelled study and used in "
         << outcome.varianceModelUsed << " of the " << outcome.relabelledStudies
         << ", wherever its fit passed, as for the study itself.";
  return text.str();
}
