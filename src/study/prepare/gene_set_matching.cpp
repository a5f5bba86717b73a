/*
 * Turns set members into gene numbers, sorts the sets by how many genes they matched, and tallies
 * the matches per file. The key map is built first and then only read by the threads; the matched
 * list has one entry per set in the same order, which the later steps index by. Keys are compared
 * as text, so the same rules must be given to each step.
 */
#include "study/prepare/gene_set_matching.h"

#include <unordered_set>

#include "core/parallel_loops.h"

std::unordered_map<std::string, int> geneNumbersOf(const std::vector<std::string>& geneIds,
                                                   const IdentifierRules& rules) {
  std::unordered_map<std::string, int> numbers;
  numbers.reserve(geneIds.size());
  // Numbers start at 1, and emplace leaves an existing key alone, so the first gene with a key
  // keeps it.
  for (std::size_t g = 0; g < geneIds.size(); ++g)
    numbers.emplace(matchKeyOf(geneIds[g], rules), static_cast<int>(g + 1));
  return numbers;
}

void matchGeneSets(const std::vector<GeneSetEntry>& sets,
                   const std::unordered_map<std::string, int>& geneNumberOfKey,
                   const IdentifierRules& rules, int threads, std::vector<MatchedGeneSet>& matched) {
  // Sized before the threads start: each set writes only its own element, so no lock is needed and
  // the order of work does not show.
  matched.assign(sets.size(), MatchedGeneSet());
  // Members already taken, by gene, stamped with the set's number + 1.
  std::vector<std::vector<std::size_t>> stamps(static_cast<std::size_t>(threads < 1 ? 1 : threads));
  parallelFor(static_cast<std::int64_t>(sets.size()), threads, [&](std::int64_t begin, std::int64_t end, int worker) {
    std::vector<std::size_t>& stampOfGene = stamps[static_cast<std::size_t>(worker)];
    // Indexed by gene number, with slot 0 unused. The map's size bounds the numbers only when the
    // table's keys are distinct, so duplicates must be resolved beforehand.
    stampOfGene.assign(geneNumberOfKey.size() + 1, 0);
    for (std::int64_t i = begin; i < end; ++i) {
      const std::size_t s = static_cast<std::size_t>(i);
      MatchedGeneSet& m = matched[s];
      m.entry = s;
      m.genes.reserve(sets[s].members.size());
      for (const std::string& member : sets[s].members) {
        const auto it = geneNumberOfKey.find(matchKeyOf(member, rules));
        if (it == geneNumberOfKey.end()) {
          m.unmatched.push_back(member);
          continue;
        }
        std::size_t& stamp = stampOfGene[static_cast<std::size_t>(it->second)];
        // Two spellings can reach one gene, such as "TP53" and "tp53" when case is ignored; the
        // second is skipped. Stamps of earlier sets differ from s + 1, so nothing is cleared
        // between sets.
        if (stamp == s + 1) continue;
        stamp = s + 1;
        m.genes.push_back(it->second);
      }
    }
  });
}

void keepGeneSetsBySize(const std::vector<MatchedGeneSet>& matched, const SetSizeLimits& limits,
                        KeptGeneSets& kept) {
  kept = KeptGeneSets();
  for (std::size_t s = 0; s < matched.size(); ++s) {
    // The size is that of the matched genes, not of the members listed, and both limits are
    // inclusive: 5 and 500 are kept under the defaults.
    const auto size = static_cast<std::int64_t>(matched[s].genes.size());
    if (size < limits.minimum)
      ++kept.tooSmall;
    else if (size > limits.maximum)
      ++kept.tooLarge;
    else
      kept.kept.push_back(s);
  }
}

void countMemberMatches(const std::vector<GeneSetEntry>& sets, const std::vector<MatchedGeneSet>& matched,
                        std::size_t geneCount, const IdentifierRules& rules, std::vector<MemberMatchCount>& counts) {
  counts.clear();
  // A matched member is counted once per file by its gene's stamp; unmatched
  // ones, fewer as a rule, by a set of their keys.
  std::vector<std::size_t> stampOfGene(geneCount + 1, 0);
  std::unordered_set<std::string> unmatchedSeen;
  for (std::size_t s = 0; s < sets.size(); ++s) {
    const GeneSetEntry& set = sets[s];
    // A new tally begins whenever the source changes, so the sets of one file must stand together
    // in the list.
    if (counts.empty() || counts.back().source != set.source) {
      counts.push_back(MemberMatchCount());
      counts.back().source = set.source;
      unmatchedSeen.clear();
    }
    MemberMatchCount& c = counts.back();
    // The stamp grows with each tally, which makes the previous file's marks stale without a
    // reset. Sets {TP53, FOO} and {TP53, BAR} of one file, with only TP53 in the table, give 3
    // distinct members and 1 matched.
    const std::size_t stamp = counts.size();
    for (const int gene : matched[s].genes) {
      std::size_t& seen = stampOfGene[static_cast<std::size_t>(gene)];
      if (seen == stamp) continue;
      seen = stamp;
      ++c.distinctMembers;
      ++c.matchedMembers;
    }
    for (const std::string& member : matched[s].unmatched)
      if (unmatchedSeen.insert(matchKeyOf(member, rules)).second) {
        ++c.distinctMembers;
        // Only the sample is capped; the count of distinct members goes on.
        if (c.unmatchedSample.size() < 2000) c.unmatchedSample.push_back(member);
      }
  }
}
