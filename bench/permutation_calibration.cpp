// Calibration of the two gene set nulls on simulated studies: null studies
// (no class effect) with independent genes and with modules of correlation
// 0.05 and 0.3, each set inside a module, two-class and paired; the share of
// sets at p <= 0.01 and 0.05 for LS and KS under random gene sets (direct
// mode) and under the permutation null, and the null studies in which
// Benjamini-Hochberg of each null's own p-values calls any set. Then an
// enriched study: the share of its enriched sets each null calls, and of
// its other sets.
//
//   build/bench/gsengine_permutation_calibration [STUDIES [PERMUTATIONS [THREADS [enriched]]]]
// With `enriched` only the enriched studies run.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench_support.h"
#include "core/parallel_loops.h"
#include "engine/permutation_null.h"
#include "genesets/gene_set_scoring.h"
#include "null_studies.h"

namespace {

// Simulates studies in memory, gives every gene set p-values under both nulls, and tallies how
// many fall at or below 0.01 and 0.05. analyse handles one study; Shares then counts over sets,
// while StudySpread keeps one share per study for the error estimate. Without a class effect, a
// share close to its threshold means the null is calibrated; for sets with an effect, the same
// share is read as power. main runs the grid of null studies first and the enriched studies after
// it.
struct Shares {
  long sets = 0;
  long at[2][2][2] = {};  // [null: random sets, permutation][LS, KS][0.01, 0.05]

  void add(const GeneSetResults& random, const std::vector<double>& permLS,
           const std::vector<double>& permKS, std::size_t i) {
    // The order of rows and columns here must match the first two indices of at, since share and
    // printRow address the counts by position.
    const double p[2][2] = {{random.pLS[i], random.pKS[i]}, {permLS[i], permKS[i]}};
    for (int n = 0; n < 2; ++n)
      for (int s = 0; s < 2; ++s) {
        // Each comparison adds 0 or 1 and includes the threshold itself. A p-value of 0.005 counts
        // at both levels, so the 0.05 count is never below the 0.01 count.
        at[n][s][0] += p[n][s] <= 0.01;
        at[n][s][1] += p[n][s] <= 0.05;
      }
    ++sets;
  }
  // A tally that no set entered gives 0 instead of dividing by zero, which can happen to the
  // narrow groups of the enriched part.
  double share(int n, int s, int level) const { return sets ? static_cast<double>(at[n][s][level]) / sets : 0.0; }
};

// Sets of one study are not independent (sets of one module share its
// factor); studies are. The sampling error of a share is taken from the
// spread of the studies' own shares.
struct StudySpread {
  std::vector<double> shares[2];  // permutation LS, KS at 0.05, one per study

  void add(const Shares& study) {
    for (int s = 0; s < 2; ++s) shares[s].push_back(study.share(1, s, 1));
  }
  // The sample standard deviation of the study shares over the square root of their number. Shares
  // of 0.04, 0.05 and 0.06 have squared deviations summing to 0.0002, so the result is sqrt(0.0002
  // / 2 / 3) = 0.0058. One study has no spread to estimate from and gives 0.
  double standardError(int s) const {
    const std::vector<double>& v = shares[s];
    if (v.size() < 2) return 0.0;
    double mean = 0, ss = 0;
    for (double x : v) mean += x / static_cast<double>(v.size());
    for (double x : v) ss += (x - mean) * (x - mean);
    return std::sqrt(ss / static_cast<double>(v.size() - 1) / static_cast<double>(v.size()));
  }
};

// Whether Benjamini-Hochberg at alpha calls any of the p-values: some k
// with p(k) <= k alpha / N.
bool benjaminiHochbergCallsAny(std::vector<double> p, double alpha) {
  std::sort(p.begin(), p.end());
  const double N = static_cast<double>(p.size());
  for (std::size_t k = 0; k < p.size(); ++k)
    if (p[k] <= static_cast<double>(k + 1) * alpha / N) return true;
  return false;
}

// Null studies with any set at qLS or qKS <= 0.05 (all of them false
// calls), under each null.
struct FalseCalls {
  long studies = 0, withCall[2] = {};  // [random sets, permutation]

  void add(const std::vector<double>& ls, const std::vector<double>& ks, int null) {
    withCall[null] += benjaminiHochbergCallsAny(ls, 0.05) || benjaminiHochbergCallsAny(ks, 0.05);
  }
};

// Index i means the same gene set in all of these vectors and in the study's own sizes and
// enriched lists.
struct StudyPValues {
  GeneSetResults random;
  std::vector<double> permLS, permKS;
  PermutationNullOutcome outcome;
};

// The steps depend on each other: the gene tests supply the p-values that scoring ranks the sets
// by, and scoring supplies the observed statistics that the permutation null is compared with.
StudyPValues analyse(const SimulatedStudy& s, int permutations, int threads, int seed) {
  StudyPValues out;
  std::vector<double> statistic(static_cast<std::size_t>(s.genes)), p(statistic.size());
  testGenes(s.input(), statistic.data(), p.data(), threads);
  const std::size_t N = s.sizes.size();
  GeneSetResults& r = out.random;
  r.statLS.assign(N, 0.0);
  r.pLS.assign(N, 1.0);
  r.statKS.assign(N, 0.0);
  r.pKS.assign(N, 1.0);
  GeneSetScoringInput scoring;
  scoring.setCount = static_cast<int>(N);
  scoring.setSizes = s.sizes.data();
  scoring.setOffsets = s.offsets.data();
  scoring.members = s.members.data();
  scoring.genes = NullSampleRequest{s.genes, p.data(), kNullDrawCount};
  RandomStream stream;
  seedRandomStream(stream, seed);
  GeneSetSamplingOptions sampling;
  sampling.threadCount = threads;
  scoreGeneSets(scoring, stream, r, GeneSetProgress{}, sampling);

  PermutationNullRequest q;
  // The request holds pointers into s and, for the observed statistics, into out.random, so it can
  // be filled only after scoring and both must outlive the call below.
  q.genes = s.input();
  q.setCount = static_cast<int>(N);
  q.setSizes = s.sizes.data();
  q.setOffsets = s.offsets.data();
  q.members = s.members.data();
  q.observedLS = r.statLS.data();
  q.observedKS = r.statKS.data();
  q.permutations = permutations;
  q.seed = seed;
  q.threadCount = threads;
  // Sized before their data pointers are handed over as output arrays.
  out.permLS.resize(N);
  out.permKS.resize(N);
  computePermutationNull(q, out.permLS.data(), out.permKS.data(), out.outcome);
  return out;
}

void printHeader() {
  std::printf("| study | sets | random sets LS 0.01 / 0.05 | random sets KS 0.01 / 0.05 | "
              "permutation LS 0.01 / 0.05 | permutation KS 0.01 / 0.05 | sampling error of the "
              "permutation shares at 0.05 (LS, KS) |\n");
  std::printf("|---|---|---|---|---|---|---|\n");
}

// Without a spread the last cell stays blank but is still closed, so the row keeps the seven
// columns of the header.
void printRow(const std::string& name, const Shares& t, const StudySpread* spread = nullptr) {
  std::printf("| %s | %ld |", name.c_str(), t.sets);
  for (int n = 0; n < 2; ++n)
    for (int s = 0; s < 2; ++s) std::printf(" %.3f / %.3f |", t.share(n, s, 0), t.share(n, s, 1));
  if (spread) std::printf(" %.4f, %.4f |", spread->standardError(0), spread->standardError(1));
  else std::printf(" |");
  std::printf("\n");
  std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
  const int studies = argc > 1 ? std::atoi(argv[1]) : 10;
  const int permutations = argc > 2 ? std::atoi(argv[2]) : 1000;
  const int threads = argc > 3 && std::atoi(argv[3]) > 0 ? std::atoi(argv[3]) : hardwareThreadCount();
  const bool enrichedOnly = argc > 4 && std::string(argv[4]) == "enriched";
  std::printf("%d null studies per row, 5000 genes x 20 arrays (10 v 10, or 10 pairs), 100 sets of "
              "10..100 genes each inside a module of 100; %d permutations; random sets: 100000 draws\n\n",
              studies, permutations);
  printHeader();
  const auto start = std::chrono::steady_clock::now();
  std::vector<std::pair<std::string, FalseCalls>> falseCalls;
  for (bool paired : {false, true}) {
    if (enrichedOnly) break;
    for (double rho : {0.0, 0.05, 0.3}) {
      Shares t;
      StudySpread spread;
      FalseCalls calls;
      for (int k = 0; k < studies; ++k) {
        StudyRecipe recipe;
        recipe.paired = paired;
        recipe.rho = rho;
        recipe.seed = 1000 * (paired ? 2 : 1) + static_cast<unsigned>(rho * 100) * 37 + k;
        const SimulatedStudy s = simulateStudy(recipe);
        const StudyPValues v = analyse(s, permutations, threads, 1000 + k);
        Shares study;
        for (std::size_t i = 0; i < s.sizes.size(); ++i) {
          t.add(v.random, v.permLS, v.permKS, i);
          study.add(v.random, v.permLS, v.permKS, i);
        }
        spread.add(study);
        ++calls.studies;
        calls.add(v.random.pLS, v.random.pKS, 0);
        calls.add(v.permLS, v.permKS, 1);
      }
      char name[96];
      std::snprintf(name, sizeof name, "%s, %s", paired ? "paired" : "two-class",
                    rho == 0.0 ? "independent genes" : (rho == 0.05 ? "modules at 0.05" : "modules at 0.3"));
      printRow(name, t, &spread);
      falseCalls.emplace_back(name, calls);
    }
  }
  if (!falseCalls.empty()) {
    std::printf("\nNull studies with any set at qLS or qKS <= 0.05 (Benjamini-Hochberg of each null's own "
                "p-values; every call false)\n\n| study | studies | random sets | permutation |\n|---|---|---|---|\n");
    for (const auto& [name, calls] : falseCalls)
      std::printf("| %s | %ld | %ld | %ld |\n", name.c_str(), calls.studies, calls.withCall[0], calls.withCall[1]);
  }
  std::printf("\nEnriched studies: two-class 10 v 10, modules at 0.3, 20%% of modules carry a shift of "
              "1.0 SD in class 1 on half of their genes\n\n");
  printHeader();
  Shares enrichedSets, largeEnrichedSets, strongestSets, otherSets;
  for (int k = 0; k < studies; ++k) {
    StudyRecipe recipe;
    recipe.rho = 0.3;
    recipe.enrichedModules = 0.2;
    recipe.effect = 1.0;
    recipe.seed = 7000 + k;
    const SimulatedStudy s = simulateStudy(recipe);
    const StudyPValues v = analyse(s, permutations, threads, 2000 + k);
    for (std::size_t i = 0; i < s.sizes.size(); ++i) {
      (s.enriched[i] ? enrichedSets : otherSets).add(v.random, v.permLS, v.permKS, i);
      if (s.enriched[i] && s.sizes[i] >= 50) largeEnrichedSets.add(v.random, v.permLS, v.permKS, i);
      if (s.enriched[i] && s.shiftedMembers[i] >= 30) strongestSets.add(v.random, v.permLS, v.permKS, i);
    }
  }
  printRow("enriched sets (power)", enrichedSets);
  printRow("enriched sets of 50 or more genes", largeEnrichedSets);
  printRow("strongest enriched sets (30 or more shifted members)", strongestSets);
  printRow("sets without effect", otherSets);
  std::printf("\n%.1f s in all, %d threads\n", secondsSince(start), threads);
  return 0;
}
