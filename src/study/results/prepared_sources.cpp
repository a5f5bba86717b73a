/*
 * Gathers a study's names, design, members and results into one ResultSources. A PreparedStudy
 * takes two calls: startPreparedSources resets the object and fills what needs no results, then
 * finishPreparedSources adds the results and members. A ranked study gets everything from
 * fillRankedSources. The sources hold the address of the results, which must therefore outlive
 * them.
 */
#include "study/results/prepared_sources.h"

#include "engine/run_record_file.h"

namespace {

// The kept sets' members as the run scored them: positions among the
// analysed genes, a gene listed twice kept twice.
void fillMembers(const std::vector<MatchedGeneSet>& matched, const KeptGeneSets& kept, const StudyResults& results,
                 std::size_t geneCount, ResultSources& sources) {
  // Inverts analysedGenes, with 0 for a gene that was not analysed: if it holds 2 and 5, gene 5
  // gets position 2, and gene 3 keeps 0 and is skipped below.
  std::vector<int> positionOfGene(geneCount, 0);
  for (std::size_t k = 0; k < results.analysedGenes.size(); ++k)
    positionOfGene[static_cast<std::size_t>(results.analysedGenes[k] - 1)] = static_cast<int>(k + 1);
  // Set i's members run from memberOffsets[i] up to memberOffsets[i + 1]; equal offsets mean an
  // empty set. The sets follow kept.kept, the same order as in fillSetNames.
  sources.memberOffsets.assign(1, 0);
  sources.members.clear();
  for (const std::size_t set : kept.kept) {
    for (const int g : matched[set].genes)
      if (const int position = positionOfGene[static_cast<std::size_t>(g - 1)]; position > 0)
        sources.members.push_back(position);
    sources.memberOffsets.push_back(sources.members.size());
  }
}

void fillSetNames(const std::vector<GeneSetEntry>& geneSets, const KeptGeneSets& kept, ResultSources& sources) {
  sources.sets.clear();
  for (const std::size_t set : kept.kept)
    sources.sets.push_back({geneSets[set].name, geneSets[set].source, geneSets[set].description});
}

}  // namespace

void startPreparedSources(const PreparedStudy& prepared, int threads, ResultSources& sources) {
  sources = ResultSources{};
  const StudyRecords& engine = prepared.engine;
  // A design name that is not recognised is treated as two-class.
  if (!resultDesignOfName(designName(engine.data, engine.settings), sources.design))
    sources.design = ResultDesign::twoClass;
  sources.classNames = prepared.design.classNames;
  sources.geneIdentifiers = prepared.table.geneIds;
  fillSetNames(prepared.geneSets, prepared.kept, sources);
  // Takes the design and class names from the sources, so both must be set before this call.
  computeGeneMeans(engine.data, sources.design, sources.classNames, threads, sources.means);
  const CountedGenes& counted = prepared.counted;
  sources.countStudy = counted.used;
  // Without counts there was no count filter, and leftOut stays empty.
  if (!counted.used) return;
  for (std::size_t g = 0; g < counted.reasons.size(); ++g)
    if (counted.reasons[g] != CountFilterReason::kept)
      sources.leftOut.push_back({counted.tableGeneIds[g], countFilterReasonText(counted.reasons[g])});
}

void finishPreparedSources(const PreparedStudy& prepared, const StudyResults& results, ResultSources& sources) {
  sources.results = &results;
  fillMembers(prepared.matched, prepared.kept, results, prepared.table.geneIds.size(), sources);
}

void fillRankedSources(const PreparedRankedStudy& prepared, const StudyResults& results, ResultSources& sources) {
  sources = ResultSources{};
  sources.results = &results;
  // A table without a statistic column has no sign to report, hence the unsigned design.
  sources.design =
      prepared.table.statisticColumnName.empty() ? ResultDesign::geneTableUnsigned : ResultDesign::geneTable;
  sources.geneIdentifiers = prepared.table.geneIds;
  fillSetNames(prepared.geneSets, prepared.kept, sources);
  fillMembers(prepared.matched, prepared.kept, results, prepared.table.geneIds.size(), sources);
}
