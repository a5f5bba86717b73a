/*
 * Builds the whole report as one HTML string from a study that has already been read and scored;
 * nothing is written to disk here. reportPageHtml first derives a PageContext (length of the top
 * list, alpha, gene ranks), which the section builders share read-only, and then appends their
 * output in page order. Two set numberings run through the code: a rank is a place in
 * study.listOrder, and the value found there, r, indexes the table, the directions and the
 * q-values. Gene positions and set indexes are 1-based, hence the many subtractions of 1. Plot,
 * tables and panels link to each other through the ids from anchorOf.
 */
#include "app/report/report_page.h"

#include "app/report/null_description.h"

#include <algorithm>
#include <cstdio>

#include "app/report/report_tables.h"
#include "app/report/set_direction.h"
#include "app/report/set_views.h"
#include "app/report/svg_plots.h"
#include "app/report/text_escaping.h"
#include "engine/folder_contract.h"

namespace {

// The sheet goes inline into the page's head, so the page needs no second file for it. Its class
// names and ids are repeated as plain text in the markup built below, so a rename has to be made
// in both places. The narrow-screen rule picks the gene set's name as the second cell of a row,
// which ties it to the column order of tableHead.
const char* const kStyle = R"CSS(
body{font-family:system-ui,-apple-system,"Segoe UI",Roboto,"Helvetica Neue",Arial,sans-serif;
  color:#1d2330;background:#fff;margin:0 auto;max-width:1320px;padding:16px 24px 48px;line-height:1.4}
h1{font-size:1.6em;margin:.4em 0 .1em}h2{font-size:1.25em;margin:1.6em 0 .5em;border-bottom:1px solid #d5dae3}
h3{font-size:1.08em;margin:0 0 .3em}.sub{color:#5a6375;margin:0 0 1em}
dl.facts{display:grid;grid-template-columns:max-content auto;gap:2px 18px;margin:0}
dl.facts dt{color:#5a6375}dl.facts dd{margin:0}
.plots{display:flex;flex-wrap:wrap;gap:24px;align-items:flex-start}
figure{margin:0}figcaption{color:#5a6375;font-size:.9em;max-width:480px}
svg.plot{font-size:12px;background:#fbfcfe;border:1px solid #e3e7ee}
svg.plot .axes path{stroke:#39404d;fill:none}svg.plot text{fill:#39404d}
svg.plot .title{font-size:13px;font-weight:600}
svg.plot .bars rect{fill:#5b84c4}svg.plot .reference{stroke:#8a93a3;stroke-dasharray:4 3;fill:none}
svg.plot .note{font-size:11px;fill:#5a6375}svg.plot .band{fill:#eef1f6}
svg.plot .dots circle{fill:#5b84c4;fill-opacity:.45}
svg.plot .top circle{fill:#d9534f;fill-opacity:.85;stroke:#8c2320}
svg.plot .ecdf{fill:none;stroke:#2b5c9e;stroke-width:1.6}
svg.plot .ks{stroke:#c0392b;stroke-width:2;fill:#c0392b}
table{border-collapse:collapse;font-size:.9em}th,td{padding:3px 6px;text-align:left;vertical-align:top}
th{background:#eef1f6;position:sticky;top:0}tbody tr:nth-child(even){background:#f7f8fb}
td.n{text-align:right;font-variant-numeric:tabular-nums;white-space:nowrap}
section.set{border:1px solid #d5dae3;border-radius:6px;padding:12px 16px;margin:16px 0}
section.set .body{display:flex;flex-wrap:wrap;gap:20px}
section.set .genes{margin-top:8px}.lead{font-weight:600}
p.leading{word-break:break-word}details summary{cursor:pointer;color:#2b5c9e}
a{color:#2b5c9e}.back{font-size:.85em}
body{overflow-wrap:anywhere}svg.plot{max-width:100%;height:auto}
.scroll{overflow-x:auto;max-width:100%;margin:.4em 0}.scroll table{overflow-wrap:normal}
.up{color:#b2182b}.down{color:#2166ac}.dir{font-weight:600;white-space:nowrap}
dl.glossary dt{font-weight:600}th .small{display:block;font-weight:400;font-size:.85em}dl.glossary dd{margin:0 0 .5em 1.2em}
section.set .facts-line{margin:.3em 0}figure.barcode{margin:4px 0 12px}section.set figure{max-width:100%}
@media (max-width:640px){body{padding:8px 10px 32px}dl.facts{grid-template-columns:1fr}
  dl.facts dd{margin-bottom:.4em}section.set{padding:8px}
  #top-sets td:nth-child(2),#significant-sets td:nth-child(2){min-width:7em;max-width:9em;overflow-wrap:anywhere}}
)CSS";

// The seed as the run recorded it, with how to repeat the run.
std::string seedText(const ReportStudy& study) {
  // Without a recorded seed the settings are all there is to go by: a nonzero internalRandomSeed
  // means the constant kFixedSeed, and 0 means a clock seed whose value cannot be given.
  if (!study.seedKnown)
    return study.settings.internalRandomSeed != 0 ? "fixed, " + std::to_string(kFixedSeed) : std::string("from the clock (not recorded)");
  const std::string n = std::to_string(study.seed.seed);
  switch (study.seed.source) {
    case SeedSource::fixed: return n + " (fixed)";
    case SeedSource::given: return n + " (given with --seed)";
    case SeedSource::clock: return n + " (drawn from the clock; gsengine FOLDER --seed " + n + " repeats the run)";
  }
  // Reached when the source is none of the three cases above; the bare number is still worth
  // showing.
  return n;
}

// Both parts are escaped here, so callers pass plain text. Markup or an entity such as &middot; in
// the value would show up literally on the page.
std::string fact(const std::string& term, const std::string& value) {
  return "<dt>" + htmlEscaped(term) + "</dt><dd>" + htmlEscaped(value) + "</dd>";
}

// A set's q-value, of the exact tails: no resolution of random sets bounds it.
std::string setQText(double, double q, double) { return pageProbabilityText(q); }

// Three decimals, so 2.34567 reads 2.346. snprintf cuts a text too long for the buffer and does
// not run past its end.
std::string statText(double v) {
  char b[32];
  std::snprintf(b, sizeof b, "%.3f", v);
  return b;
}

// Three significant digits, so 0.012345 reads 0.0123 and 1234.5 reads 1.23e+03. NaN is the one
// value that differs from itself, and it becomes NA.
std::string numberText(double v) {
  if (v != v) return "NA";
  char b[32];
  std::snprintf(b, sizeof b, "%.3g", v);
  return b;
}

// The class index c is 0-based, but the fallback name counts from 1: with no names known, c = 1
// gives "class2".
std::string className(const ReportStudy& study, std::size_t c) {
  return c < study.classNames.size() ? study.classNames[c] : "class" + std::to_string(c + 1);
}

// What the page knows beyond the study: the list's length, alpha, each
// gene's rank by its statistic.
struct PageContext {
  std::size_t top = 0;
  double alpha = 0.05;
  std::vector<std::size_t> significant;  // list positions past the top with qLS or qKS <= alpha
  std::vector<int> rankOfPosition;       // per position, 0-based, largest statistic first
  // Genes with a statistic strictly above 0. As ranks run from the largest statistic down, these
  // genes hold the ranks 0 to positiveCount - 1, which tells the barcode where the sign changes.
  int positiveCount = 0;
};

// Here r is a table row, not a rank in the list. Either q-value is enough and the bound itself
// counts: with alpha 0.05, a set with qLS 0.2 and qKS 0.05 is significant. A NaN compares false
// and so does not qualify by itself.
bool isSignificant(const ReportStudy& study, std::size_t r, double alpha) {
  return study.qLS[r] <= alpha || study.qKS[r] <= alpha;
}

// The anchor a listed set links to: its panel in the top list, else its row.
std::string anchorOf(const PageContext& page, std::size_t rank) {
  // The rank is 0-based and the id 1-based: with a top list of 50, rank 49 gives "set-50" and rank
  // 50 gives "row-51". A "row-" id exists on the page only for ranks in page.significant, so a
  // caller that makes a link must check that first.
  return (rank < page.top ? "set-" : "row-") + std::to_string(rank + 1);
}

// %g drops trailing zeros, so 0.050 reads 0.05, and keeps at most six significant digits.
std::string alphaText(double alpha) {
  char b[32];
  std::snprintf(b, sizeof b, "%g", alpha);
  return b;
}

// Each library's TMM factor, for a study of read counts.
std::string countNormalisationText(const ReportStudy& study) {
  std::string text = "TMM; the genes tested on their log2-CPM (prior count 2)";
  if (study.normFactors.empty()) return text;
  // Beyond a few dozen libraries a list is no longer read: their range.
  const std::size_t listedAtMost = 24;
  char factor[64];
  // From 25 libraries on, the smallest and largest factor stand for the list. Dereferencing the
  // two iterators needs a non-empty vector, which the early return above ensures.
  if (study.normFactors.size() > listedAtMost) {
    const auto [low, high] = std::minmax_element(study.normFactors.begin(), study.normFactors.end());
    std::snprintf(factor, sizeof factor, "%.4g to %.4g", *low, *high);
    return text + ". Factors of the " + std::to_string(study.normFactors.size()) + " libraries from " + factor +
           " (run.json lists each)";
  }
  text += ". Factors: ";
  // normFactors and countSamples run in parallel: entry j of both belongs to the same library, so
  // countSamples must be at least as long.
  for (std::size_t j = 0; j < study.normFactors.size(); ++j) {
    std::snprintf(factor, sizeof factor, "%.4g", study.normFactors[j]);
    text += (j > 0 ? ", " : "") + study.countSamples[j] + " " + factor;
  }
  return text;
}

std::string studySection(const ReportStudy& study, const ReportOptions& options, const PageContext& page) {
  std::string s = "<h2>Study and settings</h2><dl class=\"facts\">";
  s += fact("folder", study.folder);
  s += fact("design", study.design);
  s += fact("contrast", study.contrast.summary);
  s += fact("gene statistic", study.contrast.statisticMeaning);
  std::string arrays = std::to_string(study.arrayCount);
  // In the paired design arrayCount is shown as a number of pairs, such as "12 pairs". Otherwise
  // the total is followed by the class sizes, such as "10 (control 4, treated 6)".
  if (study.design == "paired") {
    arrays += " pairs";
  } else {
    arrays += " (";
    for (std::size_t c = 0; c < study.classSizes.size(); ++c) {
      if (c > 0) arrays += ", ";
      arrays += className(study, c) + " " + std::to_string(study.classSizes[c]);
    }
    arrays += ")";
  }
  s += fact(study.design == "paired" ? "arrays" : "arrays by class", arrays);
  // For read counts, genesInFile is the number left after the count filter, so the size of the
  // original table is the sum with the filtered genes: 12000 kept and 3000 filtered make 15000 in
  // the table. In the other branch genesInFile is the table itself.
  if (study.countStudy) {
    s += fact("genes", std::to_string(study.genesInFile + static_cast<int>(study.filteredGenes.size())) +
                           " in the table of read counts, " + std::to_string(study.genesInFile) + " kept by the count filter (" +
                           std::to_string(study.filteredGenes.size()) + " left out: genes.tsv says why), " +
                           std::to_string(study.genesAnalysed) + " analysed");
    s += fact("normalisation", countNormalisationText(study));
  } else {
    s += fact("genes", std::to_string(study.genesInFile) + " in the table, " +
                           std::to_string(study.genesAnalysed) + " analysed");
  }
  s += fact("gene sets scored", std::to_string(study.setCount));
  const RunSettings& rs = study.settings;
  // Three endings are possible: not asked for, asked for and used with its fitted parameters, or
  // asked for and dropped. The parameters are inserted as the texts the study holds, so no
  // rounding happens here.
  std::string model = rs.randomizedVarianceModel == 1 ? "asked for, " : "not asked for";
  if (rs.randomizedVarianceModel == 1)
    model += study.varianceModel.used
                 ? "used: a = " + study.varianceModel.aText + ", b = " + study.varianceModel.bText +
                       ", KSstat = " + study.varianceModel.KSstatText
                 : "not used (the fit failed or KSstat exceeded 0.05)";
  s += fact("variance model", model);
  // An exact run is tested first, because neither null sentence would describe it. Otherwise the
  // record's address is passed only for a permutation run; a null pointer selects the random-set
  // wording.
  if (study.exactRun)
    s += fact("gene set p-values", "exact: the null tails computed, no random gene sets");
  else
    s += fact("gene set p-values",
              geneSetNullSentence(rs.linearApproximation, study.permutationNull ? &study.geneSetNull : nullptr));
  if (study.permutationNull && !study.geneSetNull.warning.empty())
    s += fact("gene set p-values: warning", study.geneSetNull.warning.substr(study.geneSetNull.warning.find(':') + 2));
  s += fact("random seed", seedText(study));
  s += fact("alpha", alphaText(page.alpha) + ": every gene set with qLS or qKS at or below it is listed on this page");
  // A thread count of 0 or less means that the run left none to show.
  s += fact("engine threads",
            options.engineThreads > 0 ? std::to_string(options.engineThreads) : "not recorded");
  s += fact("engine version", GSENGINE_VERSION);
  return s + "</dl>";
}

// The bound is inclusive, as in isSignificant, so the counts in the captions agree with the sets
// listed. LS and KS are counted separately there: a set that passes both is in both counts, and
// their sum can exceed the number of sets listed.
std::size_t countAtMost(const std::vector<double>& q, double bound) {
  return static_cast<std::size_t>(std::count_if(q.begin(), q.end(), [bound](double v) { return v <= bound; }));
}

// The direction word serves both as the cell's text and as its CSS class, which gives the colour.
// It goes in unescaped, so it has to stay one of the plain words. After "none" has returned,
// whatever is not "up" gets the downward arrow.
std::string directionCell(const SetDirection& d) {
  if (d.direction == "none") return "<td>none</td>";
  return "<td class=\"dir " + d.direction + "\">" + d.direction + (d.direction == "up" ? " &#9650;" : " &#9660;") + "</td>";
}

std::string plotSection(const ReportStudy& study, const PageContext& page) {
  std::string s = "<h2>Overview</h2><div class=\"plots\"><figure>";
  s += pValueHistogramSvg(study.pValue);
  s += "<figcaption>p-values of the " + std::to_string(study.genesAnalysed) +
       " analysed genes; " + std::to_string(countAtMost(study.qValue, 0.05)) +
       " have a BH q-value of 0.05 or less. Without any effect the bars would lie near the dashed line.</figcaption></figure><figure>";
  std::vector<ScatterPoint> points(study.listOrder.size());
  bool anyZero = false;
  for (std::size_t rank = 0; rank < study.listOrder.size(); ++rank) {
    // From rank to table row r, and from the row to its set: row.index is 1-based, so index 7
    // reads sets[6]. The direction and the q-values are indexed by r, not by rank or row.index.
    const std::size_t r = study.listOrder[rank];
    const GeneSetTableRow& row = study.table[r];
    ScatterPoint& point = points[rank];
    point.pLS = row.pLS;
    point.pKS = row.pKS;
    point.size = row.size;
    // Remembers whether some point has a p-value of exactly 0, so that the caption mentions the
    // shaded band only when a point lies in it.
    anyZero = anyZero || row.pLS == 0.0 || row.pKS == 0.0;
    point.highlighted = rank < page.top;
    // A link is set only where the page has a target: a panel for the top sets, a table row for
    // the further significant ones. The remaining points get no anchor, since theirs would lead
    // nowhere.
    if (rank < page.top || isSignificant(study, r, page.alpha)) point.anchor = anchorOf(page, rank);
    const std::string direction = study.direction[r].direction;
    // Gives a label such as "#3 NAME (42 genes, up)"; the direction is left off when it is "none".
    point.label = '#';
    point.label += std::to_string(rank + 1) + " " + study.sets[static_cast<std::size_t>(row.index - 1)].name +
                  " (" + std::to_string(row.size) + " genes" + (direction == "none" ? "" : ", " + direction) + ")";
  }
  s += setScatterSvg(points);
  s += "<figcaption>All " + std::to_string(study.table.size()) +
       " gene sets, point area proportional to the set's size; the " + std::to_string(page.top) +
       " sets of the top table in red. Hover over a point for its set, click it for the set's panel or row. " +
       std::to_string(countAtMost(study.qLS, page.alpha)) + " sets have qLS and " +
       std::to_string(countAtMost(study.qKS, page.alpha)) + " have qKS at or below alpha = " + alphaText(page.alpha) +
       ". A p-value of 0 means that no random set reached the observed "
       "statistic: it is shown as &lt; 1e-5 (the resolution of 100000 random sets)" +
       (anyZero ? ", drawn in the shaded band beyond 5." : ".") + "</figcaption></figure></div>";
  return s;
}

// The entries for up / down and for the mean difference appear under the same conditions as their
// columns in tableHead. A change to one condition has to be made in both, or a column goes
// unexplained.
std::string glossary(const ReportStudy& study) {
  const std::string& difference = study.contrast.difference;
  std::string s = "<h2>What the columns mean</h2><dl class=\"glossary\">";
  // The lambda appends to s through a reference and escapes both parts, so the entries are written
  // as plain text, with a bare < or & where needed.
  auto entry = [&s](const std::string& term, const std::string& text) {
    s += "<dt>" + htmlEscaped(term) + "</dt><dd>" + htmlEscaped(text) + "</dd>";
  };
  entry("statistic (of a gene)", study.contrast.statisticMeaning);
  entry("direction", statisticHasSign(study.design)
                         ? "up or down: the sign of the mean of the members' gene statistics. A set whose members "
                           "move both ways can score as well as one that moves one way; up and down tell them apart."
                         : "none: this design's statistic has no sign.");
  if (statisticHasSign(study.design))
    entry("up / down", "how many of the set's members have a gene statistic above / below 0.");
  if (!difference.empty())
    entry("mean difference " + difference,
          std::string("the mean over the set's members of each gene's ") +
              (study.design == "paired" ? "mean within-pair difference " : "difference of class means ") + difference +
              ", in the units of the expression table (for log2 values, 1 is a twofold change).");
  entry("statLS", "the LS statistic: the mean of -ln p over the set's members. Large when its members have small "
                  "p-values, whichever way they move.");
  entry("pLS", "the share of random gene sets of the same size whose LS statistic reaches the set's.");
  entry("statKS", "the KS statistic: the largest distance by which the share of members with a p-value at or "
                  "below p exceeds p itself. Large when some of the members have very small p-values.");
  entry("pKS", "the share of random gene sets of the same size whose KS statistic reaches the set's.");
  entry("pLS exact, pKS exact", "the same shares computed instead of sampled: the probability that a random set "
                                "of the set's size reaches its statistic, however small.");
  entry("qLS, qKS", "Benjamini-Hochberg q-values of pLS exact and pKS exact over all scored sets: the false "
                    "discovery rate of the list down to this set.");
  entry("leading genes", "the members up to the KS point, where the share of members with small p-values lies "
                         "furthest above chance; shown by the sign of their statistic.");
  entry("order", "by pLS; sets with equal pLS (0 is shared by every set that no random set reached) by pLS exact, "
                 "then by the larger statLS.");
  return s + "</dl>";
}

// The columns people read first (name, direction, p and q) come first, so
// that a phone shows them before the box has to scroll.
std::string tableHead(const ReportStudy& study) {
  // setRow must emit its cells in this order and under the same two conditions, or the values
  // slide under the wrong headings. With a signed statistic and a difference there are 16 columns;
  // with neither there are 13.
  std::string s = "<thead><tr><th>rank</th><th>gene set</th><th>direction</th><th>pLS</th><th>qLS</th>"
                  "<th>pKS</th><th>qKS</th><th>size</th>";
  if (statisticHasSign(study.design)) s += "<th>up</th><th>down</th>";
  if (!study.contrast.difference.empty())
    s += "<th>mean difference <span class=\"small\">" + htmlEscaped(study.contrast.difference) + "</span></th>";
  s += "<th>statLS</th><th>statKS</th><th>pLS exact</th><th>pKS exact</th>";
  s += statisticHasSign(study.design) ? "<th>leading genes up / down</th>" : "<th>leading genes</th>";
  return s + "</tr></thead>";
}

// The result is already escaped HTML, so it must not be escaped again. Positions are the 1-based
// ones that geneLabel takes, and an empty list reads "none" so that a cell or sentence is not left
// blank.
std::string geneNames(const ReportStudy& study, const std::vector<int>& positions) {
  std::string s;
  for (std::size_t k = 0; k < positions.size(); ++k) s += (k > 0 ? ", " : "") + htmlEscaped(geneLabel(study, positions[k]));
  return s.empty() ? "none" : s;
}

// Writes one row for either table. The rank decides the linking, and withGenes decides whether the
// last cell names the leading genes or counts them.
std::string setRow(const ReportStudy& study, const PageContext& page, std::size_t rank, bool withGenes) {
  const std::size_t r = study.listOrder[rank];
  const GeneSetTableRow& row = study.table[r];
  const SetDescription& set = study.sets[static_cast<std::size_t>(row.index - 1)];
  const SetDirection& d = study.direction[r];
  // A top set's id belongs to its panel, so its row has none and links there instead. A further
  // set has no panel: the row itself carries the id that the scatter plot links to, and the set's
  // source goes into a tooltip.
  std::string s = rank < page.top ? "<tr>" : "<tr id=\"" + anchorOf(page, rank) + "\">";
  s += "<td class=\"n\">" + std::to_string(rank + 1) + "</td><td>";
  s += rank < page.top ? "<a href=\"#" + anchorOf(page, rank) + "\">" + htmlEscaped(set.name) + "</a>"
                       : "<span title=\"" + htmlEscaped(set.source) + "\">" + htmlEscaped(set.name) + "</span>";
  s += "</td>" + directionCell(d) + "<td class=\"n\">" + htmlEscaped(pageProbabilityText(row.pLS)) +
       "</td><td class=\"n\">" + htmlEscaped(setQText(row.pLS, study.qLS[r], study.qLSBound[r])) +
       "</td><td class=\"n\">" + htmlEscaped(pageProbabilityText(row.pKS)) + "</td><td class=\"n\">" +
       htmlEscaped(setQText(row.pKS, study.qKS[r], study.qKSBound[r])) + "</td><td class=\"n\">" +
       std::to_string(row.size) + "</td>";
  // These two conditions mirror tableHead; a cell added or dropped here needs the same change
  // there.
  if (statisticHasSign(study.design))
    s += "<td class=\"n count\">" + std::to_string(d.up) + "</td><td class=\"n count\">" + std::to_string(d.down) + "</td>";
  if (!study.contrast.difference.empty()) s += "<td class=\"n\">" + numberText(d.meanDifference) + "</td>";
  s += "<td class=\"n\">" + statText(row.statLS) + "</td><td class=\"n\">" + statText(row.statKS) + "</td>";
  s += "<td class=\"n\">" + htmlEscaped(pageProbabilityText(study.pLSExact[r])) + "</td><td class=\"n\">" +
       htmlEscaped(pageProbabilityText(study.pKSExact[r])) + "</td>";
  // With a signed statistic, the SetDirection already holds the leading genes split into up and
  // down. Without a sign there is no such split to use, so the undivided list is fetched for this
  // row.
  const bool hasSign = statisticHasSign(study.design);
  std::vector<int> leading;
  if (!hasSign) leadingMembers(study, r, leading);
  // One of four forms fills the last cell: names split by sign, plain names, counts split by sign
  // such as "3 / 1", or a single count.
  if (withGenes && hasSign)
    s += "<td><span class=\"up\">" + geneNames(study, d.leadingUp) + "</span> / <span class=\"down\">" +
         geneNames(study, d.leadingDown) + "</span></td>";
  else if (withGenes)
    s += "<td>" + geneNames(study, leading) + "</td>";
  else if (hasSign)
    s += "<td class=\"n count\">" + std::to_string(d.leadingUp.size()) + " / " + std::to_string(d.leadingDown.size()) + "</td>";
  else
    s += "<td class=\"n count\">" + std::to_string(leading.size()) + "</td>";
  return s + "</tr>";
}

// The table's id is the target of the "back to the table" link in the panels and is also used by
// the narrow-screen style. A top length of 0 leaves a table with a head and no rows.
std::string topTable(const ReportStudy& study, const PageContext& page) {
  std::string s = "<h2>Top " + std::to_string(page.top) + " of " + std::to_string(study.table.size()) +
                  " gene sets, by pLS</h2><div class=\"scroll\"><table id=\"top-sets\">" + tableHead(study) + "<tbody>";
  // The top rows show only counts of leading genes, since the names stand in the panel that each
  // row links to.
  for (std::size_t rank = 0; rank < page.top; ++rank) s += setRow(study, page, rank, false);
  return s + "</tbody></table></div>";
}

std::string significantTable(const ReportStudy& study, const PageContext& page) {
  std::string s = "<h2>Further sets with qLS or qKS at or below " + alphaText(page.alpha) + "</h2><p class=\"sub\">";
  // page.significant holds every rank past the top list that passes alpha. When it is empty, any
  // passing set must be in the top table, which is what the sentence says.
  if (page.significant.empty())
    return s + "Every set with qLS or qKS at or below alpha = " + alphaText(page.alpha) + " is in the top table.</p>";
  s += std::to_string(page.significant.size()) + " more sets beyond the top " + std::to_string(page.top) +
       " have qLS or qKS at or below alpha = " + alphaText(page.alpha) + ".</p><div class=\"scroll\"><table id=\"significant-sets\">" +
       tableHead(study) + "<tbody>";
  // These sets have no panel, so their rows spell out the leading genes.
  for (const std::size_t rank : page.significant) s += setRow(study, page, rank, true);
  return s + "</tbody></table></div>";
}

// The leading genes of a panel's heat map: at most 40, from the smallest p
// up, then grouped up before down.
void heatMapRows(const ReportStudy& study, const SetDirection& d, const LeadingValues& values, HeatMapInput& in) {
  // The two lists are joined so that the limit falls on p-values across both signs. Positions are
  // 1-based, hence the subtraction in both comparisons.
  std::vector<int> leading(d.leadingUp);
  leading.insert(leading.end(), d.leadingDown.begin(), d.leadingDown.end());
  std::stable_sort(leading.begin(), leading.end(), [&](int x, int y) {
    return study.pValue[static_cast<std::size_t>(x - 1)] < study.pValue[static_cast<std::size_t>(y - 1)];
  });
  // The cut has to come after the sort by p-value and before the grouping by sign. Cutting after
  // the grouping would keep up genes at the expense of down genes with smaller p-values.
  if (leading.size() > 40) leading.resize(40);
  // This comparison only separates the signs; being stable, the sort keeps the p-value order
  // within each group. Genes in p order with signs -, +, -, + end up as second, fourth, first,
  // third. A statistic of exactly 0 goes with the up genes, as it does in rowSign below.
  std::stable_sort(leading.begin(), leading.end(), [&](int x, int y) {
    return study.statistic[static_cast<std::size_t>(x - 1)] >= 0 && study.statistic[static_cast<std::size_t>(y - 1)] < 0;
  });
  const std::size_t A = static_cast<std::size_t>(values.arrayCount);
  in.columns = A;
  // Columns of a paired study are labelled with the contrast's difference, and their rows stay
  // uncentred so that 0 keeps its meaning. In the other designs the rows are centred.
  in.centreRows = study.design != "paired";
  // arrayOrder sets the order of the columns. Group, name and, further down, each row's values are
  // appended by walking this same order, which is what keeps them aligned. An array index a is
  // 0-based, while the class stored for it is 1-based.
  for (const int a : values.arrayOrder) {
    const std::size_t c = static_cast<std::size_t>(values.classOfArray[static_cast<std::size_t>(a)] - 1);
    in.columnGroup.push_back(study.design == "paired" ? "pairs, " + study.contrast.difference
                             : study.design == "survival" ? "by survival time, shortest first"
                                                          : className(study, c));
    // A missing array name becomes an empty text and is not skipped, so that columnName stays as
    // long as columnGroup.
    in.columnName.push_back(static_cast<std::size_t>(a) < study.contrast.arrayNames.size()
                                ? study.contrast.arrayNames[static_cast<std::size_t>(a)] : "");
  }
  for (const int position : leading) {
    // The lookup goes by gene number, not by analysed position, so geneOfPosition translates
    // first. A negative row means there are no values for this gene; it is skipped before anything
    // is pushed, which keeps rowNames, rowSign and values in step.
    const int row = leadingValuesRow(values, study.geneOfPosition[static_cast<std::size_t>(position - 1)]);
    if (row < 0) continue;
    in.rowNames.push_back(geneLabel(study, position));
    in.rowSign.push_back(study.statistic[static_cast<std::size_t>(position - 1)] < 0 ? -1 : 1);
    // The source is stored row by row with A values each: with 10 arrays, row 2 and array 3 are
    // element 23. The copies go out in display order, so the heat map needs no reordering.
    for (const int a : values.arrayOrder)
      in.values.push_back(values.values[static_cast<std::size_t>(row) * A + static_cast<std::size_t>(a)]);
  }
}

// Places the set's members on the scale of all analysed genes by looking up each 1-based position
// in page.rankOfPosition. The leading genes are passed a second time as their own list, so that
// the drawing can set them apart.
std::string barcodeOf(const ReportStudy& study, const PageContext& page, std::size_t r) {
  BarcodeInput in;
  in.geneCount = study.genesAnalysed;
  in.positiveCount = page.positiveCount;
  std::vector<int> members, leading;
  distinctMembers(study, r, members);
  leadingMembers(study, r, leading);
  for (const int p : members) in.memberRanks.push_back(page.rankOfPosition[static_cast<std::size_t>(p - 1)]);
  for (const int p : leading) in.leadingRanks.push_back(page.rankOfPosition[static_cast<std::size_t>(p - 1)]);
  // Rank 0 is the largest statistic, so firstEnd must name what a large positive value means:
  // higher in the first class, a higher hazard, or a large F. Swapping the two labels would
  // reverse the reading of the plot.
  if (study.design == "two-class" || study.design == "paired") {
    in.firstEnd = "higher in " + className(study, 0);
    in.lastEnd = "higher in " + className(study, 1);
  } else if (study.design == "survival") {
    in.firstEnd = "higher hazard";
    in.lastEnd = "lower hazard";
  } else {
    in.firstEnd = "largest F";
    in.lastEnd = "smallest F";
  }
  return memberBarcodeSvg(in);
}

// The caller passes the number of distinct members, the base for "6 of 10 members above 0". Above
// and below need not add up to it, since a statistic of exactly 0 is neither.
std::string directionLine(const ReportStudy& study, const SetDirection& d, std::size_t members) {
  std::string s = "<p class=\"facts-line\">";
  if (statisticHasSign(study.design))
    s += "direction <span class=\"dir " + d.direction + "\">" + d.direction + "</span>: mean gene statistic " +
         statText(d.meanStatistic) + "; " + std::to_string(d.up) + " of " + std::to_string(members) +
         " members above 0, " + std::to_string(d.down) + " below";
  else
    s += "no direction (the F statistic has no sign); mean gene statistic " + statText(d.meanStatistic);
  // This part depends on the contrast, not on the sign, and is tested separately. numberText turns
  // a mean that is NaN into NA.
  if (!study.contrast.difference.empty())
    s += "; mean difference " + htmlEscaped(study.contrast.difference) + ": <b>" + numberText(d.meanDifference) +
         "</b> in the expression table's units";
  return s + ".</p>";
}

std::string memberTable(const ReportStudy& study, const std::vector<int>& members, std::size_t leadingCount) {
  // A negative column means that the study has no difference to show. The heading and the cells
  // both test it, so the rows keep as many cells as the head.
  const int column = differenceColumn(study);
  const std::size_t columns = study.meanColumnNames.size();
  std::string s = "<details><summary>all " + std::to_string(members.size()) +
                  " members</summary><div class=\"scroll\"><table class=\"members\"><thead><tr><th>gene</th>"
                  "<th>statistic</th><th>p</th><th>q</th>";
  if (column >= 0) s += "<th>difference <span class=\"small\">" + htmlEscaped(study.contrast.difference) + "</span></th>";
  s += "</tr></thead><tbody>";
  for (std::size_t k = 0; k < members.size(); ++k) {
    const std::size_t g = static_cast<std::size_t>(members[k] - 1);
    const double t = study.statistic[g];
    // The first leadingCount rows are set in bold, which is right only if members starts with the
    // leading genes. A statistic of exactly 0 gets neither colour.
    s += std::string("<tr") + (k < leadingCount ? " class=\"lead\"" : "") + "><td>" +
         htmlEscaped(geneLabel(study, members[k])) + "</td><td class=\"n " + (t > 0 ? "up" : t < 0 ? "down" : "") +
         "\">" + statText(t) + "</td><td class=\"n\">" + htmlEscaped(geneProbabilityText(study.pValue[g])) +
         "</td><td class=\"n\">" + htmlEscaped(geneProbabilityText(study.qValue[g])) + "</td>";
    if (column >= 0) {
      // The means are stored per gene of the file, not per analysed position, so g is translated
      // first. They lie row by row: with 4 columns, gene index 2 and column 1 are element 9.
      const std::size_t gene = static_cast<std::size_t>(study.geneOfPosition[g] - 1);
      s += "<td class=\"n\">" + numberText(study.means[gene * columns + static_cast<std::size_t>(column)]) + "</td>";
    }
    s += "</tr>";
  }
  return s + "</tbody></table></div></details>";
}

// The rank must be below page.top: beyond it, anchorOf would give this section a "row-" id, which
// belongs to a table row.
std::string setPanel(const ReportStudy& study, const PageContext& page, const LeadingValues& values, std::size_t rank) {
  const std::size_t r = study.listOrder[rank];
  const GeneSetTableRow& row = study.table[r];
  const SetDescription& set = study.sets[static_cast<std::size_t>(row.index - 1)];
  const SetDirection& d = study.direction[r];
  std::string s = "<section class=\"set\" id=\"" + anchorOf(page, rank) + "\"><h3>#" + std::to_string(rank + 1) + " " +
                  htmlEscaped(set.name) + "</h3><p class=\"sub\">";
  // Description and source bring their own separator, so an empty one leaves no stray dot in the
  // line.
  if (!set.description.empty()) s += htmlEscaped(set.description) + " &middot; ";
  if (!set.source.empty()) s += htmlEscaped(set.source) + " &middot; ";
  s += std::to_string(row.size) + " genes analysed &middot; pLS " + htmlEscaped(pageProbabilityText(row.pLS)) +
       " (q " + htmlEscaped(setQText(row.pLS, study.qLS[r], study.qLSBound[r])) + ") &middot; pKS " +
       htmlEscaped(pageProbabilityText(row.pKS)) + " (q " + htmlEscaped(setQText(row.pKS, study.qKS[r], study.qKSBound[r])) +
       ")</p>";
  std::vector<int> leading, members;
  // Both lists are fetched once and used for the direction line, the count of leading genes and
  // the member table.
  leadingMembers(study, r, leading);
  distinctMembers(study, r, members);
  s += directionLine(study, d, members.size());
  s += "<figure class=\"barcode\">" + barcodeOf(study, page, r) + "</figure><div class=\"body\"><figure>";
  std::vector<double> sorted;
  // Set r owns the slice of orderedMembers from memberOffsets[r] up to, but not including,
  // memberOffsets[r + 1]: offsets 0, 15, 40 give set 1 the 25 entries from 15 to 39. The offsets
  // thus need one entry more than there are sets. Nothing is sorted here, so the plot relies on
  // the slice already running from the smallest p-value up.
  for (std::size_t k = study.memberOffsets[r]; k < study.memberOffsets[r + 1]; ++k)
    sorted.push_back(study.pValue[static_cast<std::size_t>(study.orderedMembers[k] - 1)]);
  s += memberDistributionSvg(sorted, study.ksCount[r], row.statKS) + "</figure>";
  HeatMapInput heat;
  heatMapRows(study, d, values, heat);
  // With no leading gene, or none that has values, there are no rows and the figure is left out.
  if (!heat.rowNames.empty()) s += "<figure>" + heatMapSvg(heat) + "</figure>";
  s += "</div><div class=\"genes\"><p class=\"leading\"><span class=\"lead\">" + std::to_string(leading.size()) +
       " leading genes</span> (p-value at or below the KS point): ";
  // A signed statistic gives two coloured lists with their counts; otherwise the leading genes
  // stay in one list.
  if (statisticHasSign(study.design))
    s += "<span class=\"up\">" + std::to_string(d.leadingUp.size()) + " up</span>: " + geneNames(study, d.leadingUp) +
         "; <span class=\"down\">" + std::to_string(d.leadingDown.size()) + " down</span>: " +
         geneNames(study, d.leadingDown) + "</p>";
  else
    s += geneNames(study, leading) + "</p>";
  // The table takes the number of leading genes, not their list, so it depends on distinctMembers
  // and leadingMembers agreeing on which genes come first.
  s += memberTable(study, members, leading.size());
  s += "<p class=\"back\"><a href=\"#top-sets\">back to the table</a></p></div></section>";
  return s;
}

PageContext pageContext(const ReportStudy& study, const ReportOptions& options) {
  PageContext page;
  // A negative count is raised to 0 before the cast, which would otherwise make it a huge unsigned
  // number. The list's length caps it: 50 asked for with 30 sets gives 30, so loops up to page.top
  // stay inside listOrder.
  page.top = std::min(study.listOrder.size(), static_cast<std::size_t>(std::max(options.topCount, 0)));
  // An alpha of 0 means that none was given on the command line, and the folder's own setting
  // applies.
  page.alpha = options.alpha > 0 ? options.alpha : study.settings.alpha;
  // Starting past the top list keeps a set from appearing in both tables, and walking upwards
  // keeps the further sets in list order.
  for (std::size_t rank = page.top; rank < study.listOrder.size(); ++rank)
    if (isSignificant(study, study.listOrder[rank], page.alpha)) page.significant.push_back(rank);
  // byStatistic lists positions by rank, and rankOfPosition is its inverse. Statistics 0.5, -1, 3
  // give byStatistic 2, 0, 1 and so the ranks 1, 2, 0. Both are 0-based, unlike the member lists.
  const std::size_t G = study.statistic.size();
  std::vector<int> byStatistic(G);
  for (std::size_t k = 0; k < G; ++k) byStatistic[k] = static_cast<int>(k);
  // The stable sort leaves genes with equal statistics in position order, so the same study gives
  // the same ranks each time.
  std::stable_sort(byStatistic.begin(), byStatistic.end(),
                   [&](int x, int y) { return study.statistic[static_cast<std::size_t>(x)] > study.statistic[static_cast<std::size_t>(y)]; });
  page.rankOfPosition.resize(G);
  for (std::size_t k = 0; k < G; ++k) page.rankOfPosition[static_cast<std::size_t>(byStatistic[k])] = static_cast<int>(k);
  // Strictly above 0, so a gene with a statistic of 0 falls on the far side of the boundary.
  page.positiveCount = static_cast<int>(std::count_if(study.statistic.begin(), study.statistic.end(), [](double t) { return t > 0; }));
  return page;
}

}  // namespace

// The context comes first because each later section that makes a link or compares with alpha
// reads it. The leading values serve the heat maps alone; the other parts are built from the study
// and the options.
std::string reportPageHtml(const ReportStudy& study, const ReportOptions& options, const LeadingValues& values) {
  const PageContext page = pageContext(study, options);
  std::string s = "<!DOCTYPE html>\n<html lang=\"en\"><head><meta charset=\"utf-8\">"
                  "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">"
                  "<title>Gene set report: " + htmlEscaped(study.folder) + "</title><style>" + kStyle +
                  "</style></head><body><h1>Gene set report</h1><p class=\"sub\">" +
                  htmlEscaped(study.folder) + " &middot; " + htmlEscaped(study.design) + " design";
  // The summary is optional; without one the brackets are dropped as well.
  if (!study.contrast.summary.empty()) s += " (" + htmlEscaped(study.contrast.summary) + ")";
  s += ", " + std::to_string(study.genesAnalysed) + " genes, " + std::to_string(study.setCount) +
       " gene sets. Every set is in results.tsv, every gene in genes.tsv.</p>";
  s += studySection(study, options, page);
  s += plotSection(study, page);
  s += topTable(study, page);
  s += significantTable(study, page);
  s += glossary(study);
  s += "<h2>Top sets one by one</h2><p class=\"sub\">The barcode marks the set's members among all genes ranked "
       "by their statistic, the leading genes taller. The step line is the share of the set's members with a "
       "p-value at or below each value, on a log scale; the dashed curve is what random genes would give. The "
       "red mark is the KS point, where the line lies furthest above the curve; the members up to it are the "
       "leading genes, whose values across the arrays the heat map shows (at most 40, up before down).</p>";
  // One panel for each rank below page.top, the same range for which the top table and the scatter
  // plot link to "set-" ids, so those links have a target.
  for (std::size_t rank = 0; rank < page.top; ++rank) s += setPanel(study, page, values, rank);
  s += "<p class=\"sub\">q-values: Benjamini-Hochberg over all analysed genes, and over all "
       "scored sets for each statistic. A set p-value of 0 means that none of the 100000 "
       "random sets reached the observed statistic; it is shown as &lt; 1e-5, and its q-value as "
       "below the q-value that p = 1e-5 would give.</p></body></html>\n";
  return s;
}
