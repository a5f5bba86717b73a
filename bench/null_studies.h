// Simulated studies for the permutation null's calibration and benchmark:
// genes in modules that share an array factor (correlation rho within a
// module), gene sets drawn inside modules, and optionally a class effect in
// some modules. Everything from one seed; the study lives in memory.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <numeric>
#include <random>
#include <vector>

#include "genetests/gene_tests.h"

struct StudyRecipe {
  int genes = 5000;
  int arrays = 20;       // two-class: arrays/2 per class; paired: arrays/2 pairs (their differences)
  bool paired = false;
  double rho = 0.0;      // correlation of two genes of one module
  int moduleSize = 100;
  int setsPerModule = 2;
  int smallestSet = 10, largestSet = 100;
  // Enrichment: this share of modules carries a shift of `effect` (in
  // residual standard deviations) in class 1 (or in the mean difference),
  // on `shiftedShare` of its genes.
  double enrichedModules = 0.0;
  double effect = 0.0;
  double shiftedShare = 0.5;
  // Gene precisions 1/sigma^2 from a gamma distribution of this shape and
  // mean 1 (the variance model's own assumption); 0: every gene sigma 1.
  double precisionShape = 0.0;
  unsigned long long seed = 1;
};

struct SimulatedStudy {
  std::vector<int> classSizes, classLabels;
  int ngroup = 2, paired = 0, arrays = 0, genes = 0;
  std::vector<double> logRatios;
  std::vector<int> sizes, members;
  std::vector<std::size_t> offsets{0};
  std::vector<int> enriched;  // per set: 1 when its module carries the effect
  std::vector<int> shiftedMembers;  // per set: members that carry the effect

  GeneTestInput input() const {
    GeneTestInput in;
    in.classSizes = classSizes.data();
    in.ngroup = ngroup;
    in.classLabels = classLabels.data();
    in.paired = paired;
    in.nspot = genes;
    in.arrayCount = arrays;
    in.logRatios = logRatios.data();
    return in;
  }
};

inline SimulatedStudy simulateStudy(const StudyRecipe& r) {
  SimulatedStudy s;
  std::mt19937_64 gen(r.seed);
  std::normal_distribution<double> z(0, 1);
  std::uniform_real_distribution<double> u(0, 1);
  s.genes = r.genes;
  s.paired = r.paired ? 1 : 0;
  if (r.paired) {
    s.ngroup = 1;
    s.arrays = r.arrays / 2;
    s.classSizes = {s.arrays};
    s.classLabels.assign(static_cast<std::size_t>(s.arrays), 1);
  } else {
    s.ngroup = 2;
    s.arrays = r.arrays;
    s.classSizes = {r.arrays / 2, r.arrays - r.arrays / 2};
    for (int j = 0; j < s.arrays; ++j) s.classLabels.push_back(j < s.classSizes[0] ? 1 : 2);
  }
  const int A = s.arrays;
  const int modules = (r.genes + r.moduleSize - 1) / r.moduleSize;
  s.logRatios.resize(static_cast<std::size_t>(r.genes) * A);
  std::vector<double> factor(static_cast<std::size_t>(A));
  std::vector<int> moduleEnriched(static_cast<std::size_t>(modules), 0);
  std::vector<char> geneShifted(static_cast<std::size_t>(r.genes), 0);
  const double loading = std::sqrt(r.rho), residual = std::sqrt(1.0 - r.rho);
  for (int m = 0; m < modules; ++m) {
    moduleEnriched[static_cast<std::size_t>(m)] = u(gen) < r.enrichedModules ? 1 : 0;
    for (double& f : factor) f = z(gen);
    const int g0 = m * r.moduleSize, g1 = std::min(r.genes, g0 + r.moduleSize);
    for (int g = g0; g < g1; ++g) {
      const bool shifted = moduleEnriched[static_cast<std::size_t>(m)] == 1 && u(gen) < r.shiftedShare;
      geneShifted[static_cast<std::size_t>(g)] = shifted ? 1 : 0;
      double sd = 1.0;
      if (r.precisionShape > 0) sd = 1.0 / std::sqrt(std::gamma_distribution<double>(r.precisionShape, 1.0 / r.precisionShape)(gen));
      for (int j = 0; j < A; ++j) {
        double x = loading * factor[static_cast<std::size_t>(j)] + residual * z(gen);
        if (shifted && (r.paired || j < s.classSizes[0])) x += r.effect;
        s.logRatios[static_cast<std::size_t>(g) * A + j] = sd * x;
      }
    }
    // Sets: random subsets of the module's genes.
    std::vector<int> genesOfModule(static_cast<std::size_t>(g1 - g0));
    std::iota(genesOfModule.begin(), genesOfModule.end(), g0 + 1);
    for (int k = 0; k < r.setsPerModule; ++k) {
      const int most = std::min(r.largestSet, g1 - g0);
      std::uniform_int_distribution<int> size(std::min(r.smallestSet, most), most);
      const int m_ = size(gen);
      std::shuffle(genesOfModule.begin(), genesOfModule.end(), gen);
      s.members.insert(s.members.end(), genesOfModule.begin(), genesOfModule.begin() + m_);
      s.sizes.push_back(m_);
      s.offsets.push_back(s.members.size());
      s.enriched.push_back(moduleEnriched[static_cast<std::size_t>(m)]);
      int shiftedCount = 0;
      for (int k2 = 0; k2 < m_; ++k2) shiftedCount += geneShifted[static_cast<std::size_t>(genesOfModule[static_cast<std::size_t>(k2)] - 1)];
      s.shiftedMembers.push_back(shiftedCount);
    }
  }
  return s;
}
