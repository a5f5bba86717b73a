/*
 * Builds the gene table, the set table and the listing behind it from one run's results. The genes
 * come first and stand alone; then the sets' order is fixed, and each later step walks the rows in
 * that order and looks up the run's own arrays through `setOfRow`. Members are handled as
 * positions among the analysed genes, counted from 1, and become gene identifiers only when names
 * are written. Work on rows runs in parallel into slots sized beforehand, while columns that grow
 * by appending are filled on one thread.
 */
#include "study/results/result_tables.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>

#include "core/parallel_loops.h"
#include "core/partial_rank.h"
#include "study/results/bh_qvalues.h"
#include "study/results/leading_genes.h"
#include "study/results/number_text.h"
#include "study/results/set_direction.h"
#include "study/results/set_order.h"

namespace {

constexpr double kNotAvailable = std::numeric_limits<double>::quiet_NaN();

// The double DEGs.txt's text of `value` denotes: results.tsv shows that text.
double asTheSetTableWritesIt(double value) { return std::strtod(setTableNumberText(value).c_str(), nullptr); }

// Means are descriptive: genes.tsv gives ten significant digits.
double asTheGeneTableWritesIt(double value) {
  // NaN marks a missing mean and has no digits to round, so it passes through as it is.
  if (!std::isfinite(value)) return value;
  std::string text;
  appendSignificantDigits(text, value, 10);
  return std::strtod(text.c_str(), nullptr);
}

// Every column's values on one loop of the threads.
void roundMeansAsWritten(int threads, std::vector<std::vector<double>>& columns) {
  // The columns are laid end to end as one range to share out: two columns of 3 values give starts
  // 0, 3, 6, and k = 4 is entry 1 of column 1.
  std::vector<std::int64_t> starts{0};
  for (const std::vector<double>& column : columns) starts.push_back(starts.back() + static_cast<std::int64_t>(column.size()));
  parallelFor(starts.back(), threads, [&](std::int64_t begin, std::int64_t end, int) {
    // A range may begin inside any column. upper_bound finds the first start beyond `begin`, and
    // the column before it holds the value: begin = 3 with starts 0, 3, 6 gives column 1.
    std::size_t c = static_cast<std::size_t>(std::upper_bound(starts.begin(), starts.end(), begin) - starts.begin()) - 1;
    for (std::int64_t k = begin; k < end; ++k) {
      while (k >= starts[c + 1]) ++c;
      double& value = columns[c][static_cast<std::size_t>(k - starts[c])];
      value = asTheGeneTableWritesIt(value);
    }
  });
}

void qValuesOf(const std::vector<double>& p, std::vector<double>& q) {
  q.resize(p.size());
  computeBhQValues(p.data(), p.size(), q.data());
}

void fillGeneTable(const ResultSources& sources, int threads, GeneTable& genes) {
  const StudyResults& results = *sources.results;
  const std::size_t G0 = sources.geneIdentifiers.size();
  genes = GeneTable{};
  genes.number.resize(G0);
  for (std::size_t g = 0; g < G0; ++g) genes.number[g] = static_cast<int>(g + 1);
  genes.identifier = sources.geneIdentifiers;
  // NaN everywhere first, as only analysed genes are written below.
  genes.statistic.assign(G0, kNotAvailable);
  genes.p.assign(G0, kNotAvailable);
  genes.q.assign(G0, kNotAvailable);
  // A gene's p beyond a double enters as its bound, as genes.tsv writes it.
  std::vector<double> p, q;
  // The q-values are worked out over the analysed genes alone, so genes without a p do not count
  // towards the number of tests.
  for (const double v : results.genes.pValue) p.push_back(pForQValues(v, true));
  qValuesOf(p, q);
  for (std::size_t k = 0; k < results.analysedGenes.size(); ++k) {
    // Gene numbers count from 1. With analysed genes 1 and 4, the second result goes to index 3,
    // and indices 1 and 2 keep their NaN.
    const std::size_t g = static_cast<std::size_t>(results.analysedGenes[k] - 1);
    genes.statistic[g] = results.genes.statistic[k];
    genes.p[g] = results.genes.pValue[k];
    genes.q[g] = q[k];
  }
  genes.meanNames = sources.means.names;
  genes.means = sources.means.columns;
  // Rounds the table's copy only. The means in `sources` stay unrounded, and the sets' directions
  // are worked out from those.
  roundMeansAsWritten(threads, genes.means);
  // For other studies `filtered` stays empty, which tells them apart from a count study that left
  // no gene out.
  if (!sources.countStudy) return;
  // The genes the count filter left out, after the study's own.
  genes.filtered.assign(G0, "");
  // Every column grows by one entry per gene here; a column passed over would no longer line up
  // with the identifiers.
  for (const LeftOutGene& gene : sources.leftOut) {
    genes.number.push_back(0);
    genes.identifier.push_back(gene.identifier);
    for (std::vector<double>* column : {&genes.statistic, &genes.p, &genes.q}) column->push_back(kNotAvailable);
    for (std::vector<double>& column : genes.means) column.push_back(kNotAvailable);
    genes.filtered.push_back(gene.reason);
  }
}

// A set's p as results.tsv shows it: DEGs.txt's rounding of the run's p,
// except in an exact run, whose tails the report shows in full (rounded,
// one below 5e-9 would read 0).
double pOfTheSetTable(const StudyResults& results, double p, double exactTail) {
  return results.nullMode == GeneSetNullMode::exact ? exactTail : asTheSetTableWritesIt(p);
}

// The sets as the report lists them, each an index into the run's sets:
// the engine's rank order, then by the table's p, the exact tail, the
// statistic (set_order.h).
void listOrderOf(const ResultSources& sources, std::vector<std::size_t>& setOfRow) {
  const StudyResults& results = *sources.results;
  std::vector<std::size_t> engineOrder = sources.engineOrder;
  if (engineOrder.empty()) {
    const int N = static_cast<int>(results.sets.pLS.size());
    std::vector<int> rank(static_cast<std::size_t>(N));
    // partialRank is asked for all N sets and gives set numbers counted from 1, hence the r - 1
    // below.
    partialRank(results.sets.pLS.data(), N, rank.data(), N);
    for (const int r : rank) engineOrder.push_back(static_cast<std::size_t>(r - 1));
  }
  const std::size_t N = engineOrder.size();
  // The keys are laid out by engine row, not by set, because rankSetKeys settles its last ties by
  // the smaller row, which must mean the engine's order.
  std::vector<double> p(N), pExact(N), statistic(N);
  for (std::size_t r = 0; r < N; ++r) {
    const std::size_t s = engineOrder[r];
    // Rounding can make two different p-values equal here; the unrounded exact tail then decides
    // between them.
    p[r] = pOfTheSetTable(results, results.sets.pLS[s], results.exact.pLS[s]);
    pExact[r] = results.exact.pLS[s];
    statistic[r] = asTheSetTableWritesIt(results.sets.statLS[s]);
  }
  std::vector<std::size_t> order;
  rankSetKeys({p.data(), pExact.data(), statistic.data(), N}, order);
  setOfRow.resize(N);
  // Goes back from engine rows to sets: engine order 2, 0, 1 with order 1, 0, 2 gives sets 0, 2,
  // 1.
  for (std::size_t k = 0; k < N; ++k) setOfRow[k] = engineOrder[order[k]];
}

// The genes' side of the direction columns, per position: the difference,
// or for several classes the class means (unrounded).
SetDirectionGenes directionGenesOf(const ResultSources& sources, std::vector<double>& difference,
                                   std::vector<double>& classMeans) {
  const StudyResults& results = *sources.results;
  const std::vector<std::vector<double>>& columns = sources.means.columns;
  const bool hasDifference =
      (sources.design == ResultDesign::twoClass || sources.design == ResultDesign::paired) && !columns.empty();
  const std::size_t C = sources.classNames.size();
  // Asks for exactly one mean column per class, since the loop below reads columns[c] for each
  // class.
  const bool classes = sources.design == ResultDesign::multiClass && C > 0 && columns.size() == C;
  difference.clear();
  classMeans.clear();
  // The difference is the last column in both designs: the third for two classes, the only one for
  // pairs.
  if (hasDifference)
    for (const int g : results.analysedGenes) difference.push_back(columns.back()[static_cast<std::size_t>(g - 1)]);
  // Stored position by position, C means each, which is how describeClasses steps through them.
  if (classes)
    for (const int g : results.analysedGenes)
      for (std::size_t c = 0; c < C; ++c) classMeans.push_back(columns[c][static_cast<std::size_t>(g - 1)]);
  // The record only points into `difference`, `classMeans` and `sources`, so the caller must keep
  // them alive and unchanged while using it.
  SetDirectionGenes out;
  out.statistic = results.genes.statistic.data();
  out.difference = hasDifference ? difference.data() : nullptr;
  out.hasSign = statisticHasSign(sources.design);
  out.survival = sources.design == ResultDesign::survival;
  out.classMeans = classes ? classMeans.data() : nullptr;
  out.classCount = classes ? C : 0;
  out.classNames = sources.classNames.data();
  return out;
}

// Two steps, both counted from 1: a position gives the gene number through `analysedGenes`, and
// that number gives the identifier.
std::vector<std::string> geneNamesOf(const ResultSources& sources, const std::vector<int>& positions) {
  std::vector<std::string> names;
  for (const int position : positions)
    names.push_back(sources.geneIdentifiers[static_cast<std::size_t>(
        sources.results->analysedGenes[static_cast<std::size_t>(position - 1)] - 1)]);
  return names;
}

// The set's members from the smallest p up into the listing, its distinct
// members and its distinct leading ones (up to the KS point).
void orderMembersOfRow(const ResultSources& sources, std::size_t row, SetListing& listing,
                       std::vector<int>& distinct, std::vector<int>& leading) {
  const std::size_t s = listing.setOfRow[row];
  const double* pValue = sources.results->genes.pValue.data();
  const int m = static_cast<int>(sources.memberOffsets[s + 1] - sources.memberOffsets[s]);
  std::vector<int> ordered;
  orderMembersByPValue(pValue, sources.members.data() + sources.memberOffsets[s], m, ordered);
  // The KS point is found with repeated genes still in place, so `ksCount` counts repeats. Ordered
  // members 5, 5, 8 with a count of 2 give one leading gene, 5.
  const KsPoint point = findKsPoint(pValue, ordered.data(), m);
  listing.ksCount[row] = point.count;
  std::copy(ordered.begin(), ordered.end(),
            listing.orderedMembers.begin() + static_cast<std::ptrdiff_t>(listing.memberOffsets[row]));
  distinct.clear();
  leading.clear();
  // A gene listed twice sits twice, side by side, in the ordered members.
  for (int k = 0; k < m; ++k) {
    const int position = ordered[static_cast<std::size_t>(k)];
    // Comparing with the last one kept is enough, as equal positions are neighbours. The first
    // copy decides whether the gene is leading.
    if (!distinct.empty() && distinct.back() == position) continue;
    distinct.push_back(position);
    if (k < point.count) leading.push_back(position);
  }
}

void fillSetRows(const ResultSources& sources, int threads, ResultTables& tables) {
  const StudyResults& results = *sources.results;
  SetTable& sets = tables.sets;
  SetListing& listing = tables.listing;
  const std::size_t N = listing.setOfRow.size();
  std::vector<double> difference, classMeans;
  const SetDirectionGenes directionGenes = directionGenesOf(sources, difference, classMeans);
  sets.hasSign = directionGenes.hasSign;
  sets.hasClasses = sources.design == ResultDesign::multiClass;
  // The name is set under the same condition as the values appended at the end, so a named column
  // has one value per row.
  if (directionGenes.difference != nullptr) sets.meanDifferenceName = "mean_" + sources.means.names.back();
  for (std::size_t row = 0; row < N; ++row) {
    const std::size_t s = listing.setOfRow[row];
    const SetNaming& naming = sources.sets[s];
    sets.rank.push_back(static_cast<int>(row) + 1);
    sets.number.push_back(static_cast<int>(s) + results.firstSet);
    sets.name.push_back(naming.name);
    sets.source.push_back(naming.source);
    sets.description.push_back(naming.description);
    sets.size.push_back(results.setSizes[s]);
    sets.statLS.push_back(asTheSetTableWritesIt(results.sets.statLS[s]));
    sets.pLS.push_back(pOfTheSetTable(results, results.sets.pLS[s], results.exact.pLS[s]));
    sets.statKS.push_back(asTheSetTableWritesIt(results.sets.statKS[s]));
    sets.pKS.push_back(pOfTheSetTable(results, results.sets.pKS[s], results.exact.pKS[s]));
    sets.pLSExact.push_back(results.exact.pLS[s]);
    sets.pKSExact.push_back(results.exact.pKS[s]);
    // Running sum in row order, not set order: rows of 3 and 5 members give offsets 0, 3, 8.
    listing.memberOffsets[row + 1] =
        listing.memberOffsets[row] + (sources.memberOffsets[s + 1] - sources.memberOffsets[s]);
  }
  // All slots are sized before the threads start. Each row then writes only its own entries and
  // its own slice of `orderedMembers`, so no lock is needed.
  listing.orderedMembers.resize(listing.memberOffsets[N]);
  listing.ksCount.assign(N, 0);
  listing.direction.assign(N, SetDirection{});
  sets.leadingCount.assign(N, 0);
  sets.leadingGenes.assign(N, {});
  sets.leadingUp.assign(N, {});
  sets.leadingDown.assign(N, {});
  parallelFor(static_cast<std::int64_t>(N), threads, [&](std::int64_t begin, std::int64_t end, int) {
    // Kept outside the loop to reuse their memory; orderMembersOfRow clears both for each row.
    std::vector<int> distinct, leading;
    for (std::int64_t r = begin; r < end; ++r) {
      const std::size_t row = static_cast<std::size_t>(r);
      orderMembersOfRow(sources, row, listing, distinct, leading);
      SetDirection& direction = listing.direction[row];
      describeSetDirection(directionGenes, distinct, leading, direction);
      sets.leadingCount[row] = static_cast<int>(leading.size());
      sets.leadingGenes[row] = geneNamesOf(sources, leading);
      sets.leadingUp[row] = geneNamesOf(sources, direction.leadingUp);
      sets.leadingDown[row] = geneNamesOf(sources, direction.leadingDown);
    }
  });
  // Appended after the threads are done, so that the values stand in row order.
  for (const SetDirection& direction : listing.direction) {
    sets.direction.push_back(direction.direction);
    sets.meanStatistic.push_back(direction.meanStatistic);
    sets.up.push_back(direction.up);
    sets.down.push_back(direction.down);
    if (directionGenes.difference != nullptr) sets.meanDifference.push_back(direction.meanDifference);
    if (sets.hasClasses) sets.classSpread.push_back(direction.classSpread);
  }
}

// The q-values of the p-values beside them (an exact tail beyond a double
// as its bound); after a permutation run the random-set p-values kept
// beside, as GeneSetNull.txt holds them, with q-values of their own.
void fillSetQValues(const ResultSources& sources, ResultTables& tables) {
  const StudyResults& results = *sources.results;
  SetTable& sets = tables.sets;
  const bool exactRun = results.nullMode == GeneSetNullMode::exact;
  sets.pAreExactTails = exactRun;
  std::vector<double> p;
  // Takes the p-values as the table shows them, so outside an exact run the q-values follow from
  // the rounded p.
  for (const double v : sets.pLS) p.push_back(pForQValues(v, exactRun));
  qValuesOf(p, sets.qLS);
  p.clear();
  for (const double v : sets.pKS) p.push_back(pForQValues(v, exactRun));
  qValuesOf(p, sets.qKS);
  const GeneSetNullRecord& beside = results.permutation;
  const std::size_t N = tables.listing.setOfRow.size();
  // Both columns must have one value per listed set, as they are indexed by set below.
  sets.hasRandomSets = results.nullMode == GeneSetNullMode::permutation && beside.randomSetNull != "none" &&
                       beside.randomSetPLS.size() == N && beside.randomSetPKS.size() == N;
  if (!sets.hasRandomSets) return;
  // The record is in the run's set order and the table in listing order, so each row reads entry s
  // and not its own row number.
  for (const std::size_t s : tables.listing.setOfRow) {
    sets.pLSRandomSets.push_back(beside.randomSetPLS[s]);
    sets.pKSRandomSets.push_back(beside.randomSetPKS[s]);
  }
  qValuesOf(sets.pLSRandomSets, sets.qLSRandomSets);
  qValuesOf(sets.pKSRandomSets, sets.qKSRandomSets);
}

}  // namespace

void buildResultTables(const ResultSources& sources, int threads, ResultTables& tables) {
  // The steps below append to many columns, so old rows would remain without this reset.
  tables = ResultTables{};
  fillGeneTable(sources, threads, tables.genes);
  listOrderOf(sources, tables.listing.setOfRow);
  // fillSetRows adds each row's member count to the offset before it, so the first 0 must be in
  // place.
  tables.listing.memberOffsets.assign(tables.listing.setOfRow.size() + 1, 0);
  fillSetRows(sources, threads, tables);
  // Comes last because it reads the p columns that fillSetRows has filled.
  fillSetQValues(sources, tables);
}
