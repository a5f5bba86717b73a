// RNA-seq read counts to values the gene tests take: the filter of genes
// counted too little to be tested, TMM normalisation of the libraries and
// log2 counts per million. Each routine follows edgeR's defaults
// (filterByExpr, calcNormFactors, cpm(log = TRUE, prior.count = 2)) so that
// a study gives the numbers its users would get there.
//
// Matrices are gene by gene: counts[g * samples + j], the samples of the
// design only. The order of use, as edgeR's usual workflow has it:
//   columnSums(all genes) -> filterCountedGenes -> columnSums(kept genes)
//   -> tmmNormFactors -> logCountsPerMillion(kept genes)
#pragma once

#include <cstddef>
#include <cstdint>

// filterByExpr's default constants.
struct CountFilterRule {
  double minCount = 10.0;       // counts a gene needs in the median library
  double minTotalCount = 15.0;  // counts a gene needs over all samples
  double largeN = 10.0;         // group size above which min.prop applies
  double minProp = 0.7;
};

// Why a gene is left out; kept genes get `kept`.
enum class CountFilterReason : std::int8_t { kept = 0, lowTotalCount = 1, fewSamplesExpressed = 2, both = 3 };

// What the filter worked with: the samples a gene must be expressed in and
// the CPM a sample must reach.
struct CountFilterThresholds {
  double samplesNeeded = 0.0;
  double cpmCutoff = 0.0;
};

// The samples' sums over `genes` genes (library sizes).
void columnSums(const double* counts, std::size_t genes, std::size_t samples, double* sums, int threads);

// The smallest group of `groups` (1-based labels, one per sample) decides
// how many samples must be expressed; with no groups (nullptr) every sample
// counts, as filterByExpr does without a group or design. Library sizes
// must be above 0. Fills reasons (one per gene) and returns the genes kept.
std::int64_t filterCountedGenes(const double* counts, std::size_t genes, std::size_t samples, const int* groups,
                                const double* libSizes, const CountFilterRule& rule, CountFilterReason* reasons,
                                CountFilterThresholds& thresholds, int threads);

// TMM normalisation factors (reference by the upper quartile nearest the
// mean, logratioTrim 0.3, sumTrim 0.05, precision weights, no A cutoff),
// scaled to a geometric mean of 1. Any thread count gives the same factors.
void tmmNormFactors(const double* counts, std::size_t genes, std::size_t samples, const double* libSizes,
                    double* factors, int threads);

// log2 counts per million with prior count 2, scaled by each library's size
// against the mean, over effective library sizes libSizes * factors; written
// over `values` (the counts, gene by gene). Effective sizes must be above 0.
void logCountsPerMillion(double* values, std::size_t genes, std::size_t samples, const double* libSizes,
                         const double* factors, int threads);
