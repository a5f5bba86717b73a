// Gene set members matched to the genes of the table, and the sets kept for
// the engine by the size of their matched part.
#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "study/prepare/gene_identifiers.h"
#include "study/prepare/gene_set_file.h"

struct MatchedGeneSet {
  std::size_t entry = 0;              // position in the list of sets read
  std::vector<int> genes;             // 1-based gene numbers, distinct, in member order
  std::vector<std::string> unmatched; // members without a gene of the table
};

// Gene number (1-based) of every match key of the table's identifiers.
std::unordered_map<std::string, int> geneNumbersOf(const std::vector<std::string>& geneIds,
                                                   const IdentifierRules& rules);

// Sets are matched on `threads` threads; the result is the same for every count.
void matchGeneSets(const std::vector<GeneSetEntry>& sets,
                   const std::unordered_map<std::string, int>& geneNumberOfKey,
                   const IdentifierRules& rules, int threads, std::vector<MatchedGeneSet>& matched);

struct SetSizeLimits {
  int minimum = 5;
  int maximum = 500;
};

struct KeptGeneSets {
  std::vector<std::size_t> kept;  // positions in `matched`, in input order
  std::int64_t tooSmall = 0;
  std::int64_t tooLarge = 0;
};

void keepGeneSetsBySize(const std::vector<MatchedGeneSet>& matched, const SetSizeLimits& limits,
                        KeptGeneSets& kept);

// One gene set file's members against the table: distinct members and how
// many of them match.
struct MemberMatchCount {
  std::string source;
  std::int64_t distinctMembers = 0;
  std::int64_t matchedMembers = 0;
  std::vector<std::string> unmatchedSample;  // a few members that did not match
};

void countMemberMatches(const std::vector<GeneSetEntry>& sets, const std::vector<MatchedGeneSet>& matched,
                        std::size_t geneCount, const IdentifierRules& rules, std::vector<MemberMatchCount>& counts);
