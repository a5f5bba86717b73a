/*
 * Links gene set members to rows of the expression table and sorts the sets by matched size.
 * Identifiers and members pass through the same matchKeyOf rules, so the map from geneNumbersOf
 * must be built with the rules later used for matching. Size filtering works on the matched genes,
 * not on the members listed.
 */
#include "app/prepare/gene_set_matching.h"

#include <unordered_set>

std::unordered_map<std::string, int> geneNumbersOf(const std::vector<std::string>& geneIds,
                                                   const IdentifierRules& rules) {
  std::unordered_map<std::string, int> numbers;
  numbers.reserve(geneIds.size());
  // Gene numbers start at 1, so row 0 is gene 1. emplace keeps the first entry when two
  // identifiers share a key.
  for (std::size_t g = 0; g < geneIds.size(); ++g)
    numbers.emplace(matchKeyOf(geneIds[g], rules), static_cast<int>(g + 1));
  return numbers;
}

void matchGeneSets(const std::vector<GeneSetEntry>& sets,
                   const std::unordered_map<std::string, int>& geneNumberOfKey,
                   const IdentifierRules& rules, std::vector<MatchedGeneSet>& matched) {
  matched.assign(sets.size(), MatchedGeneSet());
  std::unordered_set<int> seen;
  for (std::size_t s = 0; s < sets.size(); ++s) {
    MatchedGeneSet& m = matched[s];
    m.entry = s;
    seen.clear();
    for (const std::string& member : sets[s].members) {
      const auto it = geneNumberOfKey.find(matchKeyOf(member, rules));
      if (it == geneNumberOfKey.end())
        m.unmatched.push_back(member);
      else if (seen.insert(it->second).second)
        m.genes.push_back(it->second);
    }
  }
}

// Both limits are inclusive: with 10 and 500, sizes 10 and 500 are kept. kept.kept holds positions
// in `matched`, not copies.
void keepGeneSetsBySize(const std::vector<MatchedGeneSet>& matched, const SetSizeLimits& limits,
                        KeptGeneSets& kept) {
  kept = KeptGeneSets();
  for (std::size_t s = 0; s < matched.size(); ++s) {
    const auto size = static_cast<std::int64_t>(matched[s].genes.size());
    if (size < limits.minimum)
      ++kept.tooSmall;
    else if (size > limits.maximum)
      ++kept.tooLarge;
    else
      kept.kept.push_back(s);
  }
}

void countMemberMatches(const std::vector<GeneSetEntry>& sets,
                        const std::unordered_map<std::string, int>& geneNumberOfKey,
                        const IdentifierRules& rules, std::vector<MemberMatchCount>& counts) {
  counts.clear();
  std::unordered_set<std::string> seen;
  for (const GeneSetEntry& set : sets) {
    // A new count starts whenever the source changes, so sets of one source must stand together to
    // share a count.
    if (counts.empty() || counts.back().source != set.source) {
      counts.push_back(MemberMatchCount());
      counts.back().source = set.source;
      seen.clear();
    }
    MemberMatchCount& c = counts.back();
    for (const std::string& member : set.members) {
      std::string key = matchKeyOf(member, rules);
      if (!seen.insert(key).second) continue;
      ++c.distinctMembers;
      if (geneNumberOfKey.count(key) > 0)
        ++c.matchedMembers;
      else if (c.unmatchedSample.size() < 2000)
        c.unmatchedSample.push_back(member);
    }
  }
}
