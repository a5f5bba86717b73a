#include "study/results/prepared_sources.h"

#include <utility>

ResultDesign resultDesignOf(DesignKind kind) {
  switch (kind) {
    case DesignKind::twoClass: return ResultDesign::twoClass;
    case DesignKind::multiClass: return ResultDesign::multiClass;
    case DesignKind::paired: return ResultDesign::paired;
    case DesignKind::survival: return ResultDesign::survival;
  }
  return ResultDesign::twoClass;
}

void computePreparedMeans(const PreparedStudy& prepared, int threads, GeneMeans& means) {
  computeGeneMeans(prepared.engine.data, resultDesignOf(prepared.kind), prepared.design.classNames, threads, means);
}

namespace {

// The kept sets' names and their members as the run scored them: positions
// among the analysed genes, a gene listed twice kept twice.
void fillSetSources(const std::vector<GeneSetEntry>& geneSets, const std::vector<MatchedGeneSet>& matched,
                    const KeptGeneSets& kept, const StudyResults& results, std::size_t geneCount,
                    ResultSources& sources) {
  std::vector<int> positionOfGene(geneCount, 0);
  for (std::size_t k = 0; k < results.analysedGenes.size(); ++k)
    positionOfGene[static_cast<std::size_t>(results.analysedGenes[k] - 1)] = static_cast<int>(k + 1);
  sources.memberOffsets.assign(1, 0);
  for (std::size_t s = 0; s < kept.kept.size(); ++s) {
    const GeneSetEntry& entry = geneSets[kept.kept[s]];
    sources.sets.push_back({entry.name, entry.source, entry.description});
    for (const int g : matched[kept.kept[s]].genes)
      if (const int position = positionOfGene[static_cast<std::size_t>(g - 1)]; position > 0)
        sources.members.push_back(position);
    sources.memberOffsets.push_back(sources.members.size());
  }
}

}  // namespace

void fillPreparedSources(const PreparedStudy& prepared, const StudyResults& results, GeneMeans& means,
                         ResultSources& sources) {
  sources = ResultSources{};
  sources.results = &results;
  sources.design = resultDesignOf(prepared.kind);
  sources.classNames = prepared.design.classNames;
  sources.geneIdentifiers = prepared.table.geneIds;
  fillSetSources(prepared.geneSets, prepared.matched, prepared.kept, results, prepared.table.geneIds.size(), sources);
  sources.means = std::move(means);
  const CountedGenes& counted = prepared.counted;
  sources.countStudy = counted.used;
  if (!counted.used) return;
  for (std::size_t g = 0; g < counted.reasons.size(); ++g)
    if (counted.reasons[g] != CountFilterReason::kept)
      sources.leftOut.push_back({counted.tableGeneIds[g], countFilterReasonText(counted.reasons[g])});
}

void fillRankedSources(const PreparedRankedStudy& prepared, const StudyResults& results, ResultSources& sources) {
  sources = ResultSources{};
  sources.results = &results;
  sources.design =
      prepared.table.statisticColumnName.empty() ? ResultDesign::geneTableUnsigned : ResultDesign::geneTable;
  sources.geneIdentifiers = prepared.table.geneIds;
  fillSetSources(prepared.geneSets, prepared.matched, prepared.kept, results, prepared.table.geneIds.size(), sources);
}
