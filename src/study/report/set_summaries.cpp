// What the report works out from a gathered study before it writes: one
// call, so that every caller of gatherReportStudy gets the same tables,
// and those the one builder of the result tables makes.
#include <utility>

#include "study/report/report_study.h"
#include "study/report/study_contrast.h"
#include "study/results/result_tables.h"

bool statisticHasSign(const std::string& design) {
  ResultDesign kind;
  return resultDesignOfName(design, kind) && statisticHasSign(kind);
}

int differenceColumn(const ReportStudy& study) {
  if (study.design != "two-class" && study.design != "paired") return -1;
  const std::size_t columns = study.sources.means.names.size();
  return columns == 0 ? -1 : static_cast<int>(columns) - 1;
}

namespace {

// The page's rows are the tables' rows: DEGs.txt's rows in the tables'
// order, with the builder's q-values, directions and ordered members.
void layOutRows(ReportStudy& study) {
  const ResultTables& tables = study.tables;
  const std::size_t N = tables.listing.setOfRow.size();
  std::vector<std::size_t> rowOfSet(study.results.sets.pLS.size(), 0);
  for (std::size_t r = 0; r < study.table.size(); ++r)
    rowOfSet[static_cast<std::size_t>(study.table[r].index - 1)] = r;
  std::vector<GeneSetTableRow> rows;
  rows.reserve(N);
  for (const std::size_t s : tables.listing.setOfRow) rows.push_back(std::move(study.table[rowOfSet[s]]));
  study.table = std::move(rows);
  study.listOrder.resize(N);
  for (std::size_t k = 0; k < N; ++k) study.listOrder[k] = k;
  study.pLSExact = tables.sets.pLSExact;
  study.pKSExact = tables.sets.pKSExact;
  study.qLS = tables.sets.qLS;
  study.qKS = tables.sets.qKS;
  study.qLSRandomSets = tables.sets.qLSRandomSets;
  study.qKSRandomSets = tables.sets.qKSRandomSets;
  study.direction = tables.listing.direction;
  study.memberOffsets = tables.listing.memberOffsets;
  study.orderedMembers = tables.listing.orderedMembers;
  study.ksCount = tables.listing.ksCount;
  study.qValue.clear();
  for (const int gene : study.geneOfPosition) study.qValue.push_back(tables.genes.q[static_cast<std::size_t>(gene - 1)]);
}

}  // namespace

void describeSetResults(ReportStudy& study, int threads) {
  study.sources.results = &study.results;
  buildResultTables(study.sources, threads, study.tables);
  layOutRows(study);
  describeContrast(study, study.contrast);
}
