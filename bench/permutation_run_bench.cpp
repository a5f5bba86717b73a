// A whole permutation run in memory (tests, scoring, relabellings) with the
// competitive columns beside it from the exact tails (settings in direct
// mode) and from the calibrated tables (approximate), beside the direct
// mode's 100000 random sets per set alone, which a permutation run does not
// draw. Study: 20000 genes x 40 arrays (20 v 20), 2000 sets of 10..200.
//
//   build/bench/gsengine_permutation_run_bench [PERMUTATIONS [THREADS]]
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "bench_support.h"
#include "core/parallel_loops.h"
#include "engine/study_run.h"
#include "null_studies.h"

namespace {

// Turns the simulated study into the records runStudy takes. Set sizes are not passed on their
// own: set i spans setOffsets[i] to setOffsets[i + 1], with 0 as the first offset.
StudyRecords recordsOf(const SimulatedStudy& s, int linearApproximation) {
  StudyRecords r;
  r.settings.alpha = 0.05;
  r.settings.internalRandomSeed = 1;
  r.settings.linearApproximation = linearApproximation;
  r.data.ngroup = s.ngroup;
  r.data.nspot = s.genes;
  r.data.classSizes = s.classSizes;
  r.data.arrayCount = s.arrays;
  r.data.classLabels = s.classLabels;
  const std::size_t values = s.logRatios.size();
  // A separate copy of the matrix for each run, so the simulated study stays unchanged for the
  // next one.
  r.data.logRatios.reset(static_cast<double*>(std::malloc(values * sizeof(double))));
  std::memcpy(r.data.logRatios.get(), s.logRatios.data(), values * sizeof(double));
  r.sets.setCount = static_cast<int>(s.sizes.size());
  // Must follow largestSet in main's recipe.
  r.sets.maxSetSize = 200;
  r.sets.setOffsets = s.offsets;
  r.sets.setMembers = s.members;
  return r;
}

// Builds fresh records before the clock starts and reads the clock before results and records are
// destroyed, so neither the copying nor the final release is timed. A failed run ends the process,
// so main only gets times of finished runs.
double timedRun(const SimulatedStudy& s, int linearApproximation, GeneSetNullMode mode, int B, int threads) {
  StudyRecords records = recordsOf(s, linearApproximation);
  StudyRequest request;
  // The request keeps a pointer, so records must stay alive until runStudy returns.
  request.records = &records;
  request.writeResultFiles = false;
  request.nullModeFromSettings = false;
  request.nullMode = mode;
  request.permutations = B;
  request.threads = threads;
  StudyResults results;
  const auto start = std::chrono::steady_clock::now();
  const StudyRunOutcome outcome = runStudy(request, results);
  const double wall = secondsSince(start);
  if (outcome.kind != Outcome::finished) {
    std::fprintf(stderr, "run failed: %s\n", outcome.message.c_str());
    std::exit(1);
  }
  return wall;
}

}  // namespace

int main(int argc, char** argv) {
  const int B = argc > 1 ? std::atoi(argv[1]) : 1000;
  const int threads = argc > 2 ? std::atoi(argv[2]) : 4;
  // The fields left at their defaults make this a two-class study with no class effect and equal
  // gene variances: 100 modules of 200 genes with 20 sets each.
  StudyRecipe recipe;
  recipe.genes = 20000;
  recipe.arrays = 40;
  recipe.moduleSize = 200;
  recipe.setsPerModule = 20;
  recipe.smallestSet = 10;
  recipe.largestSet = 200;
  recipe.rho = 0.1;
  const SimulatedStudy study = simulateStudy(recipe);
  const double exact = timedRun(study, 0, GeneSetNullMode::permutation, B, threads);
  const double approximate = timedRun(study, 1, GeneSetNullMode::permutation, B, threads);
  // Zero permutations, because this run measures the random sets alone.
  const double direct = timedRun(study, 0, GeneSetNullMode::direct, 0, threads);
  std::printf("20000 genes x 40 arrays, %zu sets, %d permutations, %d threads\n", study.sizes.size(), B, threads);
  std::printf("permutation run, exact tails beside:        %.2f s\n", exact);
  std::printf("permutation run, approximate tables beside: %.2f s\n", approximate);
  std::printf("direct mode alone (100000 random sets/set): %.2f s\n", direct);
  // Above 1 when the exact tails cost more than the tables: 12 s against 10 s prints 1.20.
  std::printf("ratio exact-beside / approximate-beside: %.2f\n", exact / approximate);
  return 0;
}
