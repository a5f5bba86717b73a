/*
 * Turns a run still held in memory into the ReportStudy that the page and tables are made from.
 * describeRecordsBeforeTheRun copies the settings and design first; fillReportStudyOfRun then
 * joins them with the run's results and names. Set statistics and the variance fit pass through
 * their written text and are parsed back, so the report works on the written precision. Vectors
 * are moved out of the run along the way, the results last.
 */
#include "study/report/report_of_run.h"

#include <cstdlib>
#include <utility>

#include "core/partial_rank.h"
#include "study/results/number_text.h"
#include "engine/result_writers.h"
#include "study/tsv_field.h"

namespace {

// A set statistic as DEGs.txt holds it: its text and the double it denotes.
void setTableNumber(double value, std::string& text, double& read) {
  // The double is parsed from the text, so it carries the text's rounding and not the engine's
  // full value.
  text = setTableNumberText(value);
  read = std::strtod(text.c_str(), nullptr);
}

// DEGs.txt's rows as the run ranks them; an exact run's rows hold its
// tails in full.
void fillSetTable(const StudyResults& results, ReportStudy& study) {
  const int N = static_cast<int>(results.sets.pLS.size());
  std::vector<int> rank(static_cast<std::size_t>(N));
  // Ranking N of N gives the full order; the entries are 1-based set numbers, hence r - 1 below.
  partialRank(results.sets.pLS.data(), N, rank.data(), N);
  for (const int r : rank) {
    const std::size_t s = static_cast<std::size_t>(r - 1);
    GeneSetTableRow row;
    row.index = r;
    row.size = results.setSizes[s];
    setTableNumber(results.sets.statLS[s], row.statLSText, row.statLS);
    setTableNumber(results.sets.pLS[s], row.pLSText, row.pLS);
    setTableNumber(results.sets.statKS[s], row.statKSText, row.statKS);
    setTableNumber(results.sets.pKS[s], row.pKSText, row.pKS);
    // Just the doubles are replaced here; the two texts keep the table's rounding.
    if (study.exactRun) {
      row.pLS = results.exact.pLS[s];
      row.pKS = results.exact.pKS[s];
    }
    study.table.push_back(row);
    study.sources.engineOrder.push_back(s);
  }
}

// The names as the folder's listings carry them.
void fillNames(const ResultSources& sources, ReportStudy& study) {
  for (const std::string& identifier : sources.geneIdentifiers) study.geneIdentifiers.push_back(tsvField(identifier));
  for (const SetNaming& set : sources.sets)
    study.sets.push_back({tsvField(set.name), tsvField(set.source), tsvField(set.description)});
  study.countStudy = sources.countStudy;
  for (const LeftOutGene& gene : sources.leftOut) study.filteredGenes.push_back({tsvField(gene.identifier), gene.reason});
}

}  // namespace

void describeRecordsBeforeTheRun(const StudyRecords& records, RunOfStudy& run) {
  run.settings = records.settings;
  run.paired = records.data.paired;
  run.classSizes = records.data.classSizes;
  run.arrayCount = records.data.arrayCount;
}

void fillReportStudyOfRun(RunOfStudy& run, const std::string& folder, ReportStudy& study) {
  study = ReportStudy{};
  study.folder = folder;
  study.settings = run.settings;
  study.design = resultDesignName(run.sources.design);
  study.paired = run.paired;
  study.classSizes = run.classSizes;
  study.arrayCount = run.arrayCount;
  study.classNames = run.sources.design == ResultDesign::survival ? std::vector<std::string>{"censored", "event"}
                                                                   : run.sources.classNames;
  const StudyResults& results = run.results;
  study.genesInFile = results.genesRead;
  fillNames(run.sources, study);
  study.countSamples = std::move(run.countSamples);
  study.normFactors = std::move(run.normFactors);
  parseRegparText(regparText(results.fit), study.varianceModel);
  study.permutationNull = results.nullMode == GeneSetNullMode::permutation;
  study.geneSetNull = results.permutation;
  study.run = results.record;
  study.seedKnown = true;
  study.seed = results.record.seed;
  study.exactRun = results.nullMode == GeneSetNullMode::exact;
  study.nullMode = results.nullMode;
  study.geneOfPosition = results.analysedGenes;
  study.genesAnalysed = static_cast<int>(results.analysedGenes.size());
  // Both directions are 1-based and 0 marks a gene not analysed: with geneOfPosition 3, 5,
  // positionOfGene[2] is 1 and positionOfGene[4] is 2.
  study.positionOfGene.assign(static_cast<std::size_t>(study.genesInFile), 0);
  for (std::size_t k = 0; k < study.geneOfPosition.size(); ++k)
    study.positionOfGene[static_cast<std::size_t>(study.geneOfPosition[k] - 1)] = static_cast<int>(k + 1);
  study.statistic = results.genes.statistic;
  study.pValue = results.genes.pValue;
  study.setCount = results.setCount;
  study.sources = std::move(run.sources);
  // fillSetTable appends to this vector, so it is emptied after the move above has overwritten
  // sources and before the table is filled.
  study.sources.engineOrder.clear();
  fillSetTable(results, study);
  if (run.data.logRatios) {
    study.data = std::move(run.data);
    study.dataByPosition = true;
  }
  // This move stays last because `results` above is a reference to run.results.
  study.results = std::move(run.results);
}
