// The self-contained null of the gene set statistics: relabel the arrays
// (class labels within the class sizes, the signs of the pairs, or the
// (time, event) pairs across arrays), test every gene again, score every
// set again, and count how often a relabelled study scores a set at least as
// high as the study itself. Gene-gene correlation stays in the data, so the
// null holds for sets of co-regulated genes.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "genetests/gene_tests.h"

constexpr int kDefaultPermutationCount = 1000;

enum class PermutationDesign { none, twoClass, multiClass, paired, survival };

// The variance model as the run handles it: when it was asked for, every
// relabelled study fits it again and judges the fit as the run does, so the
// null includes the choice the fit makes. The fit reads fitGeneCount genes
// of fitMatrix (the genes as read, before any use flags narrowed them); a
// null fitMatrix means the analysed genes.
struct PermutationVarianceModel {
  int refit = 0;  // 1: the run asked for the variance model
  const double* fitMatrix = nullptr;
  int fitGeneCount = 0;
};

struct PermutationNullRequest {
  // The analysed genes and the design, as the observed per-gene tests saw
  // them (KScond, a and b of the observed fit are not used when refit = 1).
  GeneTestInput genes;
  PermutationVarianceModel varianceModel;
  // Set i has setSizes[i] members (1-based positions among the analysed
  // genes) from members + setOffsets[i]; observedLS/KS[i] are its statistics.
  int setCount = 0;
  const int* setSizes = nullptr;
  const std::size_t* setOffsets = nullptr;
  const int* members = nullptr;
  const double* observedLS = nullptr;
  const double* observedKS = nullptr;
  int permutations = kDefaultPermutationCount;  // B
  // A shard of the relabelled studies: only numbers firstRelabelling to
  // lastRelabelling (1-based, inclusive, of B; past the design's own count
  // there are none) are run; 0, 0 for all of them.
  int firstRelabelling = 0;
  int lastRelabelling = 0;
  int seed = 123456789;                          // the run's seed, 1..2147483646
  int threadCount = 1;
  // Called with (done, total) after every tenth of the relabelled studies,
  // in ascending order, from whichever thread completed it.
  std::function<void(int done, int total)> progress;
  // When it turns true the remaining relabelled studies are skipped; the
  // p-values are then not to be used.
  const std::atomic<bool>* cancel = nullptr;
};

struct PermutationNullOutcome {
  PermutationDesign design = PermutationDesign::none;
  // Distinct relabellings of the design (the study's own included), capped
  // just above what a run could enumerate.
  std::uint64_t distinctRelabellings = 0;
  bool enumerated = false;  // every distinct relabelling was used, not B random ones
  // Relabellings that give every gene the study's own p-value, its own
  // included: 2 for pairs (all signs flipped) and for two classes of equal
  // size (the classes swapped), k! for k classes of one size. With every
  // relabelling used no p-value is below mirrorImages / distinctRelabellings.
  int mirrorImages = 1;
  int relabelledStudies = 0;  // the denominator less one
  bool varianceModelRefitted = false;
  // With covariates: the residuals of the covariates-only model were
  // relabelled (Freedman-Lane) and tested with the covariates again.
  bool covariateResiduals = false;
  int varianceModelUsed = 0;  // relabelled studies whose fit passed and was used (of those run)
};

// Per set: the relabelled studies run that scored it at least as high as the
// study itself. Whole numbers, so the counts of shards of the relabellings
// add up to those of one run.
struct PermutationCounts {
  std::vector<long long> ls, ks;
};

// (1 + count) / (1 + relabelled studies); 1 for a set without members. The
// one formula of a run and of a merge of its shards.
double permutationPValue(long long count, int relabelledStudies, bool emptySet);

// Fills pLS and pKS (setCount each) with (1 + relabelled studies at or above
// the observed) / (1 + relabelled studies). With at most B distinct
// relabellings every one of them is used once (the study's own being the
// 1); otherwise B random ones, relabelling k drawn from its own offset in a
// stream seeded with `seed`, so the result is the same for every thread
// count and for any split of the sets. A set without members gets p = 1.
void computePermutationNull(const PermutationNullRequest& request, double* pLS, double* pKS,
                            PermutationNullOutcome& outcome);
// The counts alone, of the request's relabellings (all, or its shard's);
// outcome.relabelledStudies is then still the count of the whole null.
void countPermutationNull(const PermutationNullRequest& request, PermutationCounts& counts,
                          PermutationNullOutcome& outcome);

// The design the per-gene tests run for this input.
PermutationDesign permutationDesignOf(const GeneTestInput& genes);

// How many distinct relabellings the design has, capped at `cap`.
std::uint64_t countDistinctRelabellings(const GeneTestInput& genes, std::uint64_t cap);

// A warning when the permutation p-values cannot get small enough for
// Benjamini-Hochberg at alpha to call a set on its own among setCount sets
// (that takes p <= alpha / setCount, BH's first threshold); it names the B
// that would reach it, or says that no B can (the design's own floor, mirror
// images / distinct relabellings, is above it). Empty when they can.
std::string permutationFloorWarning(const PermutationNullOutcome& outcome, int setCount, double alpha);

// The smallest B whose floor 1/(B+1) is at or below `threshold`, at most the
// design's distinct relabellings (from there on every one is used once).
std::uint64_t permutationsReaching(const PermutationNullOutcome& outcome, double threshold);

// A count of relabellings as the texts say it: the number, or "more than
// 10^18" for one beyond what the counts hold (relabellingCountCap()).
std::string relabellingCountText(std::uint64_t count);
std::uint64_t relabellingCountCap();

// One sentence for the reader of the results: which null made the p-values.
std::string permutationNullSentence(const PermutationNullOutcome& outcome);
