#include "study/results/result_tables.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>

#include "study/results/bh_qvalues.h"
#include "study/results/leading_genes.h"
#include "study/results/set_direction.h"
#include "study/results/set_order.h"
#include "study/results/set_qvalues.h"
#include "core/sample_moments.h"
#include "core/missing_values.h"
#include "core/parallel_loops.h"
#include "core/partial_rank.h"
#include "engine/output_format.h"

namespace {

constexpr double kNotAvailable = std::numeric_limits<double>::quiet_NaN();

// The double DEGs.txt's text of `value` denotes: results.tsv shows that text.
double asTheSetTableWritesIt(double value) {
  std::string text;
  appendFixed(text, value, 15, 8);
  return std::strtod(text.c_str(), nullptr);
}

// Means are descriptive: genes.tsv gives ten significant digits.
double asTheGeneTableWritesIt(double value) {
  if (std::isnan(value)) return value;
  char text[32];
  std::snprintf(text, sizeof text, "%.10g", value);
  return std::strtod(text, nullptr);
}

void qValuesOf(const std::vector<double>& p, std::vector<double>& q) {
  q.resize(p.size());
  computeBhQValues(p.data(), p.size(), q.data());
}

}  // namespace

void computeGeneMeans(const PreparedStudy& prepared, int threads, GeneTable& genes) {
  const ExpressionData& data = prepared.engine.data;
  const DesignKind kind = prepared.kind;
  const std::vector<std::string>& classNames = prepared.design.classNames;
  genes.meanNames.clear();
  genes.means.clear();
  if (kind == DesignKind::survival) return;
  const bool paired = kind == DesignKind::paired;
  // The report's names: two classes and pairs name their difference alike,
  // class 1 minus class 2.
  const std::string difference =
      classNames.size() == 2 ? "difference_" + classNames[0] + "_minus_" + classNames[1] : "";
  if (paired) {
    genes.meanNames.push_back(difference);
  } else {
    for (const std::string& name : classNames) genes.meanNames.push_back("mean_" + name);
    if (classNames.size() == 2) genes.meanNames.push_back(difference);
  }
  const std::size_t classes = paired ? 1 : classNames.size();
  const std::size_t G0 = static_cast<std::size_t>(data.nspot);
  const std::size_t A = static_cast<std::size_t>(data.arrayCount);
  genes.means.assign(genes.meanNames.size(), std::vector<double>(G0, kNotAvailable));
  const double* matrix = data.logRatios.get();
  parallelFor(static_cast<std::int64_t>(G0), threads, [&](std::int64_t begin, std::int64_t end, int) {
    std::vector<double> sum(classes), mean(classes);
    std::vector<int> count(classes);
    for (std::int64_t g = begin; g < end; ++g) {
      measureClassMeans(matrix + static_cast<std::size_t>(g) * A, static_cast<int>(A), data.classLabels.data(),
                        paired, static_cast<int>(classes), sum.data(), count.data(), mean.data());
      const std::size_t gi = static_cast<std::size_t>(g);
      for (std::size_t c = 0; c < classes; ++c) genes.means[c][gi] = count[c] > 0 ? mean[c] : kNotAvailable;
      if (genes.means.size() == classes + 1) genes.means[classes][gi] = genes.means[0][gi] - genes.means[1][gi];
      for (std::vector<double>& column : genes.means) column[gi] = asTheGeneTableWritesIt(column[gi]);
    }
  });
}

namespace {

void fillGeneColumns(const PreparedStudy& prepared, const StudyResults& results, GeneTable& genes,
                     std::vector<int>& positionOfGene) {
  const std::size_t G0 = prepared.table.geneIds.size();
  genes.number.resize(G0);
  genes.identifier = prepared.table.geneIds;
  genes.statistic.assign(G0, kNotAvailable);
  genes.p.assign(G0, kNotAvailable);
  genes.q.assign(G0, kNotAvailable);
  std::vector<double> p, q;
  for (const double v : results.genes.pValue) p.push_back(pForQValues(v, true));
  qValuesOf(p, q);
  positionOfGene.assign(G0, 0);
  for (std::size_t k = 0; k < results.analysedGenes.size(); ++k) {
    const std::size_t g = static_cast<std::size_t>(results.analysedGenes[k] - 1);
    positionOfGene[g] = static_cast<int>(k + 1);
    genes.statistic[g] = results.genes.statistic[k];
    genes.p[g] = results.genes.pValue[k];
    genes.q[g] = q[k];
  }
  for (std::size_t g = 0; g < G0; ++g) genes.number[g] = static_cast<int>(g + 1);
}

// The analysed members of set `s` (positions) as the engine scores them, a
// gene listed twice kept twice.
void membersOf(const PreparedStudy& prepared, const std::vector<int>& positionOfGene, std::size_t s,
               std::vector<int>& members) {
  members.clear();
  for (const int g : prepared.matched[prepared.kept.kept[s]].genes)
    if (const int position = positionOfGene[static_cast<std::size_t>(g - 1)]; position > 0) members.push_back(position);
}

// The distinct members of a set from the smallest p up, and the distinct
// leading ones among them (up to the KS point).
void distinctMembersOf(const StudyResults& results, const std::vector<int>& members, std::vector<int>& distinct,
                       std::vector<int>& leading) {
  std::vector<int> ordered;
  const int m = static_cast<int>(members.size());
  orderMembersByPValue(results.genes.pValue.data(), members.data(), m, ordered);
  const KsPoint point = findKsPoint(results.genes.pValue.data(), ordered.data(), m);
  distinct.clear();
  leading.clear();
  // A gene listed twice sits twice, side by side, in the ordered members.
  for (int k = 0; k < m; ++k) {
    const int position = ordered[static_cast<std::size_t>(k)];
    if (!distinct.empty() && distinct.back() == position) continue;
    distinct.push_back(position);
    if (k < point.count) leading.push_back(position);
  }
}

std::vector<std::string> geneNamesOf(const PreparedStudy& prepared, const StudyResults& results,
                                     const std::vector<int>& positions) {
  std::vector<std::string> names;
  for (const int position : positions)
    names.push_back(prepared.table.geneIds[static_cast<std::size_t>(
        results.analysedGenes[static_cast<std::size_t>(position - 1)] - 1)]);
  return names;
}

// A set's p as results.tsv shows it: DEGs.txt's rounding of the run's p,
// except in an exact run, whose tails the report shows in full (rounded,
// one below 5e-9 would read 0).
double pOfTheSetTable(const StudyResults& results, double p, double exactTail) {
  return results.nullMode == GeneSetNullMode::exact ? exactTail : asTheSetTableWritesIt(p);
}

// The sets in the engine's rank order, then as the report lists them.
void listOrderOf(const StudyResults& results, const ExactTails& exact, std::vector<std::size_t>& setOfRow,
                 std::vector<std::size_t>& order) {
  const int N = static_cast<int>(results.sets.pLS.size());
  std::vector<int> rank(static_cast<std::size_t>(N));
  partialRank(results.sets.pLS.data(), N, rank.data(), N);
  setOfRow.resize(rank.size());
  std::vector<double> p(rank.size()), pExact(rank.size()), statistic(rank.size());
  for (std::size_t r = 0; r < rank.size(); ++r) {
    const std::size_t s = static_cast<std::size_t>(rank[r] - 1);
    setOfRow[r] = s;
    p[r] = pOfTheSetTable(results, results.sets.pLS[s], exact.pLS[s]);
    pExact[r] = exact.pLS[s];
    statistic[r] = asTheSetTableWritesIt(results.sets.statLS[s]);
  }
  rankSetKeys({p.data(), pExact.data(), statistic.data(), rank.size()}, order);
}

// The genes' side of the direction columns, per position: the difference,
// or for several classes the class means (mean_<class> columns first).
SetDirectionGenes directionGenesOf(const PreparedStudy& prepared, const StudyResults& results,
                                   const GeneTable& genes, std::vector<double>& difference,
                                   std::vector<double>& classMeans) {
  const bool hasDifference = (prepared.kind == DesignKind::twoClass || prepared.kind == DesignKind::paired) &&
                             !genes.means.empty();
  const std::vector<std::string>& classNames = prepared.design.classNames;
  const bool classes = prepared.kind == DesignKind::multiClass && !classNames.empty() &&
                       genes.means.size() >= classNames.size();
  difference.clear();
  classMeans.clear();
  if (hasDifference)
    for (const int g : results.analysedGenes) difference.push_back(genes.means.back()[static_cast<std::size_t>(g - 1)]);
  if (classes)
    for (const int g : results.analysedGenes)
      for (std::size_t c = 0; c < classNames.size(); ++c)
        classMeans.push_back(genes.means[c][static_cast<std::size_t>(g - 1)]);
  SetDirectionGenes out;
  out.statistic = results.genes.statistic.data();
  out.difference = hasDifference ? difference.data() : nullptr;
  out.hasSign = prepared.kind != DesignKind::multiClass;
  out.survival = prepared.kind == DesignKind::survival;
  out.classMeans = classes ? classMeans.data() : nullptr;
  out.classCount = classes ? classNames.size() : 0;
  out.classNames = classNames.data();
  return out;
}

}  // namespace

namespace {

// The genes the count filter left out, after the study's own.
void appendFilteredGenes(const CountedGenes& counted, GeneTable& genes) {
  if (!counted.used) return;
  genes.filtered.assign(genes.number.size(), "");
  for (std::size_t g = 0; g < counted.reasons.size(); ++g) {
    if (counted.reasons[g] == CountFilterReason::kept) continue;
    genes.number.push_back(0);
    genes.identifier.push_back(counted.tableGeneIds[g]);
    for (std::vector<double>* column : {&genes.statistic, &genes.p, &genes.q}) column->push_back(kNotAvailable);
    for (std::vector<double>& column : genes.means) column.push_back(kNotAvailable);
    genes.filtered.push_back(countFilterReasonText(counted.reasons[g]));
  }
}

}  // namespace

void fillResultTables(const PreparedStudy& prepared, const StudyResults& results, SetTable& sets,
                      GeneTable& genes) {
  std::vector<int> positionOfGene;
  fillGeneColumns(prepared, results, genes, positionOfGene);
  // The exact tails as the run kept them: nothing here computes a null.
  const ExactTails& exact = results.exact;
  std::vector<std::size_t> setOfRow, order;
  listOrderOf(results, exact, setOfRow, order);
  std::vector<double> difference, classMeans;
  const SetDirectionGenes directionGenes = directionGenesOf(prepared, results, genes, difference, classMeans);

  sets = SetTable{};
  sets.hasSign = directionGenes.hasSign;
  sets.hasClasses = directionGenes.classMeans != nullptr;
  if (directionGenes.difference != nullptr) sets.meanDifferenceName = "mean_" + genes.meanNames.back();
  std::vector<int> members, distinct, leading;
  SetDirection direction;
  for (std::size_t listed = 0; listed < order.size(); ++listed) {
    const std::size_t s = setOfRow[order[listed]];
    const GeneSetEntry& entry = prepared.geneSets[prepared.kept.kept[s]];
    sets.rank.push_back(static_cast<int>(listed) + 1);
    sets.number.push_back(static_cast<int>(s) + results.firstSet);
    sets.name.push_back(entry.name);
    sets.source.push_back(entry.source);
    sets.description.push_back(entry.description);
    sets.size.push_back(results.setSizes[s]);
    sets.statLS.push_back(asTheSetTableWritesIt(results.sets.statLS[s]));
    sets.pLS.push_back(pOfTheSetTable(results, results.sets.pLS[s], exact.pLS[s]));
    sets.statKS.push_back(asTheSetTableWritesIt(results.sets.statKS[s]));
    sets.pKS.push_back(pOfTheSetTable(results, results.sets.pKS[s], exact.pKS[s]));
    sets.pLSExact.push_back(exact.pLS[s]);
    sets.pKSExact.push_back(exact.pKS[s]);
    membersOf(prepared, positionOfGene, s, members);
    distinctMembersOf(results, members, distinct, leading);
    sets.leadingCount.push_back(static_cast<int>(leading.size()));
    sets.leadingGenes.push_back(geneNamesOf(prepared, results, leading));
    describeSetDirection(directionGenes, distinct, leading, direction);
    sets.direction.push_back(direction.direction);
    sets.meanStatistic.push_back(direction.meanStatistic);
    sets.up.push_back(direction.up);
    sets.down.push_back(direction.down);
    if (directionGenes.difference != nullptr) sets.meanDifference.push_back(direction.meanDifference);
    if (sets.hasClasses) sets.classSpread.push_back(direction.classSpread);
    sets.leadingUp.push_back(geneNamesOf(prepared, results, direction.leadingUp));
    sets.leadingDown.push_back(geneNamesOf(prepared, results, direction.leadingDown));
  }
  // After a permutation run the random-set p-values kept beside, as
  // GeneSetNull.txt writes them (eight decimals), with q-values of their own.
  const GeneSetNullRecord& beside = results.permutation;
  sets.hasRandomSets = results.nullMode == GeneSetNullMode::permutation && beside.randomSetNull != "none" &&
                       beside.randomSetPLS.size() == setOfRow.size();
  if (sets.hasRandomSets) {
    for (const std::size_t listed : order) {
      const std::size_t s = setOfRow[listed];
      sets.pLSRandomSets.push_back(asTheSetTableWritesIt(beside.randomSetPLS[s]));
      sets.pKSRandomSets.push_back(asTheSetTableWritesIt(beside.randomSetPKS[s]));
    }
    qValuesOf(sets.pLSRandomSets, sets.qLSRandomSets);
    qValuesOf(sets.pKSRandomSets, sets.qKSRandomSets);
  }
  // The report's q-values: those of the p-values beside them (an exact
  // tail beyond a double as its bound).
  const bool exactRun = results.nullMode == GeneSetNullMode::exact;
  std::vector<double> p;
  for (const double v : sets.pLS) p.push_back(pForQValues(v, exactRun));
  qValuesOf(p, sets.qLS);
  p.clear();
  for (const double v : sets.pKS) p.push_back(pForQValues(v, exactRun));
  qValuesOf(p, sets.qKS);
  appendFilteredGenes(prepared.counted, genes);
}
