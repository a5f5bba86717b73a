/*
 * Builds the whole report page as one HTML string, with its style sheet and SVG plots inside it.
 * reportPageHtml first derives a PageContext (how many sets get a panel, alpha, the q texts, gene
 * ranks), then makes the page's pieces in parallel from the study and that context, which they
 * just read, and joins them in a fixed order. A set is reached in three steps: a 0-based rank in
 * listOrder gives the table row r, and the row's 1-based index gives the entry in study.sets. Gene
 * positions are 1-based too, so lookups by position subtract 1.
 */
#include "study/report/report_page.h"

#include "study/report/null_description.h"

#include <algorithm>
#include <cstdio>
#include <functional>

#include "study/results/bh_qvalues.h"
#include "study/report/methods_section.h"
#include "study/results/number_text.h"

#include "study/report/report_tables.h"
#include "study/results/set_direction.h"
#include "study/report/set_members.h"
#include "study/report/set_views.h"
#include "study/report/svg_plots.h"
#include "study/report/text_escaping.h"
#include "engine/folder_contract.h"
#include "core/parallel_loops.h"

namespace {

// The class names and ids here are the ones the builders below write into their markup, so a
// rename has to be made on both sides. The text goes into the page's style element without
// escaping.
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
.scroll{max-width:100%;margin:.4em 0}.scroll table{overflow-wrap:normal}
#top-sets,#significant-sets{width:100%}td.genes{min-width:14em;overflow-wrap:break-word}
#top-sets td:nth-child(2),#significant-sets td:nth-child(2){overflow-wrap:anywhere}
.up{color:#b2182b}.down{color:#2166ac}.mixed{color:#6b5b2e}.dir{font-weight:600;white-space:nowrap}
p.methods code{font-size:.9em;overflow-wrap:anywhere}ul.warnings{margin:.2em 0;color:#6b4400}
dl.glossary dt{font-weight:600}th .small{display:block;font-weight:400;font-size:.85em}dl.glossary dd{margin:0 0 .5em 1.2em}
section.set .facts-line{margin:.3em 0}figure.barcode{margin:4px 0 12px}section.set figure{max-width:100%}
@media (max-width:1000px){.scroll{overflow-x:auto}}
@media (max-width:640px){body{padding:8px 10px 32px}#top-sets th,#significant-sets th{white-space:nowrap}dl.facts{grid-template-columns:1fr}
  dl.facts dd{margin-bottom:.4em}section.set{padding:8px}
  #top-sets td:nth-child(2),#significant-sets td:nth-child(2){min-width:7em;max-width:9em;overflow-wrap:anywhere}}
)CSS";

// An exact tail as the page shows it.
std::string pIsUnresolvedTail(double p) {
  // A tail below the constant, 0 included, is shown as a bound instead of a number. The bound is
  // literal text, so a change of the constant has to be made here too.
  return p < kSmallestWrittenTail ? std::string("< 1e-307") : pageProbabilityText(p);
}

// The seed as the run recorded it, with how to repeat the run.
std::string seedText(const ReportStudy& study) {
  // Without a recorded seed the settings are the only source: a non-zero internalRandomSeed means
  // the fixed seed, and a clock seed can no longer be named.
  if (!study.seedKnown)
    return study.settings.internalRandomSeed != 0 ? "fixed, " + std::to_string(kFixedSeed) : std::string("from the clock (not recorded)");
  const std::string n = std::to_string(study.seed.seed);
  // There is no default case; a source not handled here falls through to the bare number after the
  // switch.
  switch (study.seed.source) {
    case SeedSource::fixed: return n + " (fixed)";
    case SeedSource::given: return n + " (given with --seed)";
    case SeedSource::clock: return n + " (drawn from the clock; gsengine FOLDER --seed " + n + " repeats the run)";
  }
  return n;
}

// Both arguments are escaped here, so callers pass plain text. Text that is already HTML would
// show its entities literally.
std::string fact(const std::string& term, const std::string& value) {
  return "<dt>" + htmlEscaped(term) + "</dt><dd>" + htmlEscaped(value) + "</dd>";
}


// Three decimals whatever the size, so that statistics line up in a column.
std::string statText(double v) {
  std::string s;
  appendFixedDigits(s, v, 3);
  return s;
}

// NaN is the one value unequal to itself, and it reads NA. Significant digits keep small
// differences visible: 0.000412 keeps its digits here, where three decimals would leave 0.000.
std::string numberText(double v) {
  if (v != v) return "NA";
  std::string s;
  appendSignificantDigits(s, v, 3);
  return s;
}

// `c` is 0-based while the fallback name counts from 1, so an unnamed c = 2 reads class3. The name
// comes back unescaped.
std::string className(const ReportStudy& study, std::size_t c) {
  return c < study.classNames.size() ? study.classNames[c] : "class" + std::to_string(c + 1);
}

// What the page knows beyond the study: the list's length, alpha, each
// gene's rank by its statistic.
struct PageContext {
  // Ranks 0 to top - 1 get a row in the top table and a panel. A later rank gets a row only when
  // it is in `significant`, and otherwise does not appear in the tables.
  std::size_t top = 0;
  double alpha = 0.05;
  // Per row: what the page shows for q, a bound ("< q") where the row's p
  // is one the null cannot resolve (null_description.h).
  std::vector<std::string> qLSText, qKSText;
  // After a permutation run, the random-set p-values beside and their q, so.
  std::vector<std::string> pLSRandomText, qLSRandomText, pKSRandomText, qKSRandomText;
  std::vector<std::size_t> significant;  // list positions past the top with qLS or qKS <= alpha
  std::vector<int> rankOfPosition;       // per position, 0-based, largest statistic first
  int positiveCount = 0;
};

// One of the two q-values is enough, and equality counts. The test uses the stored q-values and
// not the bounds shown on the page; a NaN compares false and so does not qualify by itself.
bool isSignificant(const ReportStudy& study, std::size_t r, double alpha) {
  return study.qLS[r] <= alpha || study.qKS[r] <= alpha;
}

// The anchor a listed set links to: its panel in the top list, else its row.
std::string anchorOf(const PageContext& page, std::size_t rank) {
  // Ranks are 0-based and anchors count from 1: with top = 50, rank 49 gives set-50 and rank 50
  // gives row-51. Links and the ids they point to both come from this function, which keeps them
  // in step.
  return (rank < page.top ? "set-" : "row-") + std::to_string(rank + 1);
}

// %g drops trailing zeros, so 0.10 reads 0.1, and it writes at most six significant digits, which
// fits the buffer.
std::string alphaText(double alpha) {
  char b[32];
  std::snprintf(b, sizeof b, "%g", alpha);
  return b;
}

// Each library's TMM factor, for a study of read counts.
std::string countNormalisationText(const ReportStudy& study) {
  std::string text = "TMM; the genes tested on their log2-CPM (prior count 2)";
  // A count study without recorded factors gets the general sentence alone.
  if (study.normFactors.empty()) return text;
  // Beyond a few dozen libraries a list is no longer read: their range.
  const std::size_t listedAtMost = 24;
  char factor[64];
  // 24 libraries are still listed one by one, and 25 give the range. The vector is not empty at
  // this point, so both iterators from minmax_element can be dereferenced.
  if (study.normFactors.size() > listedAtMost) {
    const auto [low, high] = std::minmax_element(study.normFactors.begin(), study.normFactors.end());
    std::snprintf(factor, sizeof factor, "%.4g to %.4g", *low, *high);
    return text + ". Factors of the " + std::to_string(study.normFactors.size()) + " libraries from " + factor +
           " (run.json lists each)";
  }
  text += ". Factors: ";
  for (std::size_t j = 0; j < study.normFactors.size(); ++j) {
    std::snprintf(factor, sizeof factor, "%.4g", study.normFactors[j]);
    // Sample names are read by the factor's index, so countSamples needs at least as many entries
    // as normFactors, in the same library order.
    text += (j > 0 ? ", " : "") + study.countSamples[j] + " " + factor;
  }
  return text;
}

// The random-set null's setting as the run used it: its own mode when that
// was direct or approximate (a --null on the command line overrides the
// settings file), the file's otherwise.
int randomSetSetting(const ReportStudy& study) {
  // 0 stands for direct and 1 for approximate, the coding of linearApproximation that the last
  // line returns. Exact and permutation runs take that last line.
  if (study.nullMode == GeneSetNullMode::direct) return 0;
  if (study.nullMode == GeneSetNullMode::approximate) return 1;
  return study.settings.linearApproximation;
}

std::string studySection(const ReportStudy& study, const PageContext& page) {
  std::string s = "<h2 id=\"settings\">Study and settings</h2><dl class=\"facts\">";
  s += fact("folder", study.folder);
  s += fact("design", study.design);
  s += fact("contrast", study.contrast.summary);
  s += fact("gene statistic", study.contrast.statisticMeaning);
  if (!study.contrast.covariates.empty()) s += fact("covariates", study.contrast.covariates);
  std::string arrays = std::to_string(study.arrayCount);
  // A paired design prints arrayCount as a number of pairs, without a class breakdown. Otherwise
  // an arrayCount of 7 with class sizes 3 and 4 reads: 7 (first class 3, second class 4), with the
  // class names filled in.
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
  // For a gene table design the text built above is dropped, as such a study has no arrays to
  // count.
  if (!isGeneTableDesign(study.design)) s += fact(study.design == "paired" ? "arrays" : "arrays by class", arrays);
  if (study.countStudy) {
    // genesInFile holds the genes the count filter kept, so the left-out genes are added back for
    // the size of the table: 12000 kept and 8000 left out read as 20000 in the table.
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
  // The text is built in two parts: when the model was asked for, the comma is followed by whether
  // it was used and with which parameters. When it was not asked for, this first part is the whole
  // text.
  std::string model = rs.randomizedVarianceModel == 1 ? "asked for, " : "not asked for";
  if (rs.randomizedVarianceModel == 1)
    model += study.varianceModel.used
                 ? "used: a = " + study.varianceModel.aText + ", b = " + study.varianceModel.bText +
                       ", KSstat = " + study.varianceModel.KSstatText
                 : "not used (the fit failed or KSstat exceeded 0.05)";
  s += fact("variance model", model);
  s += fact("gene set p-values", geneSetNullSentence(study.nullMode, randomSetSetting(study), study.geneSetNull));
  s += fact("gene set q-values", setQValueMeaning(study));
  if (study.nullMode == GeneSetNullMode::permutation) {
    const std::string warning =
        permutationFloorWarning(study.geneSetNull.outcome, static_cast<int>(study.table.size()), page.alpha);
    // The fact's term already says that this is a warning, so the message is cut after its first
    // colon and the space behind it. The cut depends on the message having that form; an empty
    // message adds no row.
    if (!warning.empty()) s += fact("gene set q-values: warning", warning.substr(warning.find(':') + 2));
  }
  s += fact("random seed", seedText(study));
  s += fact("alpha", alphaText(page.alpha) + ": every gene set with qLS or qKS at or below it is listed on this page");
  // A thread count of 0 is how a merge of shards is recognised here, since no single count holds
  // for it.
  s += fact("engine threads",
            study.run.threads > 0 ? std::to_string(study.run.threads) : "each shard its own (a merge of shards)");
  s += fact("engine version", GSENGINE_VERSION);
  return s + "</dl>";
}

// The bound itself counts, as in isSignificant, and a NaN is not counted.
std::size_t countAtMost(const std::vector<double>& q, double bound) {
  return static_cast<std::size_t>(std::count_if(q.begin(), q.end(), [bound](double v) { return v <= bound; }));
}

// The risk directions of a survival study share the colours of up and down. A direction not named
// here, such as a class name's text in a multi-class study, gets a plain cell and is escaped
// because it can hold names from the input.
std::string directionCell(const SetDirection& d) {
  if (d.direction == "up") return "<td class=\"dir up\">up &#9650;</td>";
  if (d.direction == "down") return "<td class=\"dir down\">down &#9660;</td>";
  if (d.direction == "higher risk") return "<td class=\"dir up\">higher risk</td>";
  if (d.direction == "lower risk") return "<td class=\"dir down\">lower risk</td>";
  if (d.direction == "mixed") return "<td class=\"dir mixed\">mixed</td>";
  return "<td>" + htmlEscaped(d.direction) + "</td>";
}

// The verb is part of the text so that it agrees with the number: 1 set has, but 0 sets have.
std::string setsCount(std::size_t n) { return std::to_string(n) + (n == 1 ? " set has" : " sets have"); }

std::string plotSection(const ReportStudy& study, const PageContext& page) {
  std::string s = "<h2>Overview</h2><div class=\"plots\"><figure>";
  s += pValueHistogramSvg(study.pValue);
  // The gene count uses a fixed 0.05, apart from the page's alpha, which applies to gene sets.
  s += "<figcaption>p-values of the " + std::to_string(study.genesAnalysed) +
       " analysed genes; " + std::to_string(countAtMost(study.qValue, 0.05)) +
       " have a BH q-value of 0.05 or less. Without any effect the bars would lie near the dashed line.</figcaption></figure><figure>";
  // Points are filled in list order, so a point's index is its rank and the number in its label
  // matches the rank column of the tables.
  std::vector<ScatterPoint> points(study.listOrder.size());
  bool anyUnresolved = false;
  for (std::size_t rank = 0; rank < study.listOrder.size(); ++rank) {
    const std::size_t r = study.listOrder[rank];
    const GeneSetTableRow& row = study.table[r];
    ScatterPoint& point = points[rank];
    point.pLS = row.pLS;
    point.pKS = row.pKS;
    point.lsUnresolved = pIsUnresolved(study, row.pLS);
    point.ksUnresolved = pIsUnresolved(study, row.pKS);
    point.size = row.size;
    // Remembers whether at least one point stands for a bound, because the caption's note on the
    // null depends on it.
    anyUnresolved = anyUnresolved || point.lsUnresolved || point.ksUnresolved;
    point.highlighted = rank < page.top;
    // A point gets an anchor only when the page has a target for it: a panel within the top, or a
    // row in the table of further sets. For the others the anchor stays empty, as a link would
    // lead nowhere.
    if (rank < page.top || isSignificant(study, r, page.alpha)) point.anchor = anchorOf(page, rank);
    const std::string direction = study.direction[r].direction;
    point.label = '#';
    point.label += std::to_string(rank + 1) + " " + study.sets[static_cast<std::size_t>(row.index - 1)].name +
                  " (" + std::to_string(row.size) + " genes" + (direction == "none" ? "" : ", " + direction) + ")";
  }
  s += setScatterSvg(points, unresolvedPText(study));
  s += "<figcaption>All " + std::to_string(study.table.size()) +
       " gene sets, p-values of " + nullInFewWords(study) + ", point area proportional to the set's size; the " +
       std::to_string(page.top) +
       " sets of the top table in red. Hover over a point for its set, click it for the set's panel or row. " +
       setsCount(countAtMost(study.qLS, page.alpha)) + " qLS and " +
       std::to_string(countAtMost(study.qKS, page.alpha)) + " qKS at or below alpha = " + alphaText(page.alpha) +
       "." + scatterNullNote(study, anyUnresolved) + "</figcaption></figure></div>";
  return s;
}

// This is wording only. The direction itself is read from study.direction, so a change in how it
// is decided needs the same change in these sentences.
std::string directionMeaning(const ReportStudy& study) {
  if (study.design == "survival")
    return "higher risk or lower risk where the members' mean Cox z and the majority of the members agree "
           "(above 0: higher expression goes with a higher hazard); mixed otherwise.";
  if (study.design == "multi-class")
    return "\"highest in\" a class: the class where the set's members are highest, each gene's class means "
           "centred on their mean and averaged over the members; the class spread says how far apart the classes "
           "lie.";
  return "up or down only where three readings agree: the sign of the mean of the members' gene statistics, "
         "the majority of the members, and the sign of the mean difference; mixed otherwise, so that a few "
         "strong genes cannot outvote the rest.";
}

std::string glossary(const ReportStudy& study) {
  const std::string& difference = study.contrast.difference;
  std::string s = "<h2>What the columns mean</h2><dl class=\"glossary\">";
  // Appends to `s` by reference and escapes both arguments, so the texts below are plain text. The
  // conditions on the entries are those of tableHead, which gives each optional column its
  // explanation exactly when it is shown.
  auto entry = [&s](const std::string& term, const std::string& text) {
    s += "<dt>" + htmlEscaped(term) + "</dt><dd>" + htmlEscaped(text) + "</dd>";
  };
  entry("statistic (of a gene)", study.contrast.statisticMeaning);
  entry("direction", directionMeaning(study));
  if (statisticHasSign(study.design))
    entry("up / down", "how many of the set's members have a gene statistic above / below 0.");
  if (study.design == "multi-class")
    entry("class spread", "the largest minus the smallest of the members' centred class means: how far apart the "
                          "classes lie for this set, in the units of the expression table.");
  if (!difference.empty())
    entry("mean difference " + difference,
          std::string("the mean over the set's members of each gene's ") +
              (study.design == "paired" ? "mean within-pair difference " : "difference of class means ") + difference +
              ", in the units of the expression table (for log2 values, 1 is a twofold change).");
  entry("pLS", setPValueMeaning(study, "LS"));
  entry("pKS", setPValueMeaning(study, "KS"));
  entry("qLS, qKS", setQValueMeaning(study));
  entry("statLS, statKS (in results.tsv and the panels)",
        "the LS statistic, the mean of -ln p over the set's members, large when its members have small p-values "
        "whichever way they move; the KS statistic, the largest distance by which the share of members with a "
        "p-value at or below p exceeds p itself, large when some members have very small p-values.");
  // In an exact run pLS and pKS are these probabilities themselves, so the separate columns are
  // not explained there.
  if (study.nullMode != GeneSetNullMode::exact)
    entry("pLS_exact, pKS_exact (in results.tsv and the panels)",
          "the competitive null of random gene sets computed instead of sampled: the probability that a random "
          "set of the set's size reaches its statistic, however small.");
  entry("leading genes", std::string("the members up to the KS point, where the share of members with small p-values "
                                     "lies furthest above chance") +
                             (statisticHasSign(study.design) ? "; shown by the sign of their statistic." : "."));
  entry("order", setOrderMeaning(study));
  return s + "</dl>";
}

// The columns people read first (name, direction, p and q) come first, so
// that a phone shows them before the box has to scroll.
std::string tableHead(const ReportStudy& study) {
  // The header cells have to match the cells of setRow in number and order, including the optional
  // ones, which both choose by the same tests. The style sheet also addresses the gene set column
  // by its place as second child.
  std::string s = "<thead><tr><th>rank</th><th>gene set</th><th>direction</th><th>pLS</th><th>qLS</th>"
                  "<th>pKS</th><th>qKS</th><th>size</th>";
  if (statisticHasSign(study.design)) s += "<th>up</th><th>down</th>";
  if (study.design == "multi-class") s += "<th>class spread</th>";
  if (!study.contrast.difference.empty())
    s += "<th>mean difference <span class=\"small\">" + htmlEscaped(study.contrast.difference) + "</span></th>";
  s += statisticHasSign(study.design) ? "<th>leading genes up / down</th>" : "<th>leading genes</th>";
  return s + "</tr></thead>";
}

// A set p-value as the page shows it: unresolved ones as their bound.
std::string setPText(const ReportStudy& study, double p) {
  // The result can begin with a less-than sign, so callers escape it before it goes into the page.
  return pIsUnresolved(study, p) ? unresolvedPText(study) : pageProbabilityText(p);
}

// Returns HTML with each label already escaped, so callers add it as it is. An empty list reads
// none, which keeps a cell or sentence from ending in nothing.
std::string geneNames(const ReportStudy& study, const std::vector<int>& positions) {
  std::string s;
  for (std::size_t k = 0; k < positions.size(); ++k) s += (k > 0 ? ", " : "") + htmlEscaped(geneLabel(study, positions[k]));
  return s.empty() ? "none" : s;
}

// Writes one row for either table. `rank` is the 0-based place in the list; `withGenes` chooses
// between the leading genes' names and their counts. The top table asks for counts, since the
// panel of each of its sets names the genes.
std::string setRow(const ReportStudy& study, const PageContext& page, std::size_t rank, bool withGenes) {
  const std::size_t r = study.listOrder[rank];
  const GeneSetTableRow& row = study.table[r];
  const SetDescription& set = study.sets[static_cast<std::size_t>(row.index - 1)];
  const SetDirection& d = study.direction[r];
  // A top row carries no id, because its anchor belongs to the set's panel and an id must be
  // unique in the page. A row past the top is itself the target of the scatter plot's links, so it
  // carries the anchor.
  std::string s = rank < page.top ? "<tr>" : "<tr id=\"" + anchorOf(page, rank) + "\">";
  s += "<td class=\"n\">" + std::to_string(rank + 1) + "</td><td>";
  // A top name links to its panel, where the source is written out. A further set has no panel, so
  // its source appears as the name's hover text.
  s += rank < page.top ? "<a href=\"#" + anchorOf(page, rank) + "\">" + htmlEscaped(set.name) + "</a>"
                       : "<span title=\"" + htmlEscaped(set.source) + "\">" + htmlEscaped(set.name) + "</span>";
  // The q texts are held per table row and are therefore read with r, not with rank.
  s += "</td>" + directionCell(d) + "<td class=\"n\">" + htmlEscaped(setPText(study, row.pLS)) +
       "</td><td class=\"n\">" + htmlEscaped(page.qLSText[r]) + "</td><td class=\"n\">" +
       htmlEscaped(setPText(study, row.pKS)) + "</td><td class=\"n\">" + htmlEscaped(page.qKSText[r]) +
       "</td><td class=\"n\">" + std::to_string(row.size) + "</td>";
  if (statisticHasSign(study.design))
    s += "<td class=\"n count\">" + std::to_string(d.up) + "</td><td class=\"n count\">" + std::to_string(d.down) + "</td>";
  if (study.design == "multi-class") s += "<td class=\"n\">" + numberText(d.classSpread) + "</td>";
  if (!study.contrast.difference.empty()) s += "<td class=\"n\">" + numberText(d.meanDifference) + "</td>";
  const bool hasSign = statisticHasSign(study.design);
  std::vector<int> leading;
  // For signed statistics the leading genes are already split into up and down in the direction
  // record. For the others they are collected here as one list.
  if (!hasSign) leadingMembers(study, r, leading);
  if (withGenes && hasSign)
    s += "<td class=\"genes\"><span class=\"up\">" + geneNames(study, d.leadingUp) + "</span> / <span class=\"down\">" +
         geneNames(study, d.leadingDown) + "</span></td>";
  else if (withGenes)
    s += "<td class=\"genes\">" + geneNames(study, leading) + "</td>";
  else if (hasSign)
    s += "<td class=\"n count\">" + std::to_string(d.leadingUp.size()) + " / " + std::to_string(d.leadingDown.size()) + "</td>";
  else
    s += "<td class=\"n count\">" + std::to_string(leading.size()) + "</td>";
  return s + "</tr>";
}

std::string topTable(const ReportStudy& study, const PageContext& page) {
  std::string s = "<h2>Top " + std::to_string(page.top) + " of " + std::to_string(study.table.size()) +
                  " gene sets, by pLS</h2><div class=\"scroll\"><table id=\"top-sets\">" + tableHead(study) + "<tbody>";
  for (std::size_t rank = 0; rank < page.top; ++rank) s += setRow(study, page, rank, false);
  return s + "</tbody></table></div>";
}

std::string significantTable(const ReportStudy& study, const PageContext& page) {
  std::string s = "<h2>Further sets with qLS or qKS at or below " + alphaText(page.alpha) + "</h2><p class=\"sub\">";
  // Without further sets the section keeps its heading and says why there is no table, so a reader
  // does not take the list for incomplete.
  if (page.significant.empty())
    return s + "Every set with qLS or qKS at or below alpha = " + alphaText(page.alpha) + " is in the top table.</p>";
  const bool one = page.significant.size() == 1;
  s += std::to_string(page.significant.size()) + (one ? " more set" : " more sets") + " beyond the top " +
       std::to_string(page.top) + (one ? " has" : " have") + " qLS or qKS at or below alpha = " + alphaText(page.alpha) +
       ".</p><div class=\"scroll\"><table id=\"significant-sets\">" +
       tableHead(study) + "<tbody>";
  // These are ranks in ascending order, as pageContext collected them, so the rows continue the
  // top table's order.
  for (const std::size_t rank : page.significant) s += setRow(study, page, rank, true);
  return s + "</tbody></table></div>";
}

// The leading genes of a panel's heat map (drawnLeadingGenes), grouped up
// before down.
void heatMapRows(const ReportStudy& study, const SetDirection& d, const LeadingValues& values, HeatMapInput& in) {
  std::vector<int> leading;
  drawnLeadingGenes(study, d, leading);
  // The comparator orders by sign alone, with 0 counted as up, and the stable sort keeps the
  // incoming order within each sign. Statistics 2, -1, 3 come out as 2, 3, -1.
  std::stable_sort(leading.begin(), leading.end(), [&](int x, int y) {
    return study.statistic[static_cast<std::size_t>(x - 1)] >= 0 && study.statistic[static_cast<std::size_t>(y - 1)] < 0;
  });
  const std::size_t A = static_cast<std::size_t>(values.arrayCount);
  in.columns = A;
  // Rows of a paired study are not centred, so that 0 keeps meaning no difference within the pair.
  in.centreRows = study.design != "paired";
  // Column groups, names, event marks and the values further down are all pushed in arrayOrder.
  // That shared order is what keeps a column's label over its own values.
  for (const int a : values.arrayOrder) {
    // Classes count from 1 in classOfArray and from 0 here, so c == 1 is the second class, which
    // for survival is the arrays with an event.
    const std::size_t c = static_cast<std::size_t>(values.classOfArray[static_cast<std::size_t>(a)] - 1);
    in.columnGroup.push_back(study.design == "paired" ? "pairs, " + study.contrast.difference
                             : study.design == "survival" ? "by survival time, shortest first"
                                                          : className(study, c));
    in.columnName.push_back(static_cast<std::size_t>(a) < study.contrast.arrayNames.size()
                                ? study.contrast.arrayNames[static_cast<std::size_t>(a)] : "");
    if (study.design == "survival") in.columnEvent.push_back(c == 1 ? 1 : 0);
  }
  for (const int position : leading) {
    const int row = leadingValuesRow(values, study.geneOfPosition[static_cast<std::size_t>(position - 1)]);
    // A gene without a row in `values` is skipped before anything is pushed, so names, signs and
    // values keep the same number of rows. If no gene is left, the panel draws no heat map.
    if (row < 0) continue;
    in.rowNames.push_back(geneLabel(study, position));
    in.rowSign.push_back(study.statistic[static_cast<std::size_t>(position - 1)] < 0 ? -1 : 1);
    // The matrix is stored row after row with A values each: with A = 6, row 2 and array 3 are at
    // index 2 * 6 + 3 = 15.
    for (const int a : values.arrayOrder)
      in.values.push_back(values.values[static_cast<std::size_t>(row) * A + static_cast<std::size_t>(a)]);
  }
}

// Translates the set's members and leading genes from positions into ranks by statistic, where
// rank 0 is the largest, and names the two ends of that ranking by design.
std::string barcodeOf(const ReportStudy& study, const PageContext& page, std::size_t r) {
  BarcodeInput in;
  in.geneCount = study.genesAnalysed;
  in.positiveCount = page.positiveCount;
  std::vector<int> members, leading;
  distinctMembers(study, r, members);
  leadingMembers(study, r, leading);
  for (const int p : members) in.memberRanks.push_back(page.rankOfPosition[static_cast<std::size_t>(p - 1)]);
  for (const int p : leading) in.leadingRanks.push_back(page.rankOfPosition[static_cast<std::size_t>(p - 1)]);
  // The first end holds the largest statistics. The labels therefore take a positive statistic to
  // mean higher in the first class, and they have to change if the sign of the contrast does.
  if (study.design == "two-class" || study.design == "paired") {
    in.firstEnd = "higher in " + className(study, 0);
    in.lastEnd = "higher in " + className(study, 1);
  } else if (study.design == "survival") {
    in.firstEnd = "higher hazard";
    in.lastEnd = "lower hazard";
  } else if (isGeneTableDesign(study.design)) {
    in.firstEnd = "largest statistic";
    in.lastEnd = "smallest statistic";
  } else {
    // Designs not named above are ranked by an F statistic, which has no sign, so the ends speak
    // of size alone.
    in.firstEnd = "largest F";
    in.lastEnd = "smallest F";
  }
  return memberBarcodeSvg(in);
}

// `members` is the number of distinct members, supplied by the caller. A statistic of exactly 0 is
// neither above nor below, so the two counts can add up to less than that number.
std::string directionLine(const ReportStudy& study, const SetDirection& d, std::size_t members) {
  std::string s = "<p class=\"facts-line\">";
  const std::string shown = htmlEscaped(d.direction);
  // A direction outside the four named ones takes the style of mixed.
  const std::string style = d.direction == "up" || d.direction == "higher risk"   ? "up"
                            : d.direction == "down" || d.direction == "lower risk" ? "down"
                                                                                   : "mixed";
  if (statisticHasSign(study.design))
    s += "direction <span class=\"dir " + style + "\">" + shown + "</span>: mean gene statistic " +
         statText(d.meanStatistic) + "; " + std::to_string(d.up) + " of " + std::to_string(members) +
         " members above 0, " + std::to_string(d.down) + " below";
  else
    s += "<span class=\"dir\">" + shown + "</span>: class spread <b>" + numberText(d.classSpread) +
         "</b> in the expression table's units; members' mean F " + statText(d.meanStatistic);
  if (!study.contrast.difference.empty())
    s += "; mean difference " + htmlEscaped(study.contrast.difference) + ": <b>" + numberText(d.meanDifference) +
         "</b> in the expression table's units";
  return s + ".</p>";
}

// The first leadingCount entries of `members` are set in bold, so the list has to come with the
// leading genes first. setPanel passes the list from distinctMembers with the length of the one
// from leadingMembers.
std::string memberTable(const ReportStudy& study, const std::vector<int>& members, std::size_t leadingCount) {
  // A negative column means that this study has no difference to show, and both the header and the
  // cells are then left out.
  const int column = differenceColumn(study);
  std::string s = "<details><summary>all " + std::to_string(members.size()) +
                  " members</summary><div class=\"scroll\"><table class=\"members\"><thead><tr><th>gene</th>"
                  "<th>statistic</th><th>p</th><th>q</th>";
  if (column >= 0) s += "<th>difference <span class=\"small\">" + htmlEscaped(study.contrast.difference) + "</span></th>";
  s += "</tr></thead><tbody>";
  for (std::size_t k = 0; k < members.size(); ++k) {
    // Statistic, p and q are held by analysed position, so this index is the position less 1.
    const std::size_t g = static_cast<std::size_t>(members[k] - 1);
    const double t = study.statistic[g];
    s += std::string("<tr") + (k < leadingCount ? " class=\"lead\"" : "") + "><td>" +
         htmlEscaped(geneLabel(study, members[k])) + "</td><td class=\"n " + (t > 0 ? "up" : t < 0 ? "down" : "") +
         "\">" + statText(t) + "</td><td class=\"n\">" + htmlEscaped(geneProbabilityText(study.pValue[g])) +
         "</td><td class=\"n\">" + htmlEscaped(geneProbabilityText(study.qValue[g])) + "</td>";
    if (column >= 0) {
      // The means are held by gene number in the file, not by position, so the position is
      // translated first. If position 2 is gene 5 of the file, the statistic is at index 1 and the
      // mean difference at index 4.
      const std::size_t gene = static_cast<std::size_t>(study.geneOfPosition[g] - 1);
      s += "<td class=\"n\">" + numberText(study.sources.means.columns[static_cast<std::size_t>(column)][gene]) + "</td>";
    }
    s += "</tr>";
  }
  return s + "</tbody></table></div></details>";
}

// Writes one top set in full: its p-values, direction, barcode, distribution, heat map where there
// is one, leading genes and members. The section's id is the target of the links in the top table
// and the scatter plot.
std::string setPanel(const ReportStudy& study, const PageContext& page, const LeadingValues& values, std::size_t rank) {
  const std::size_t r = study.listOrder[rank];
  const GeneSetTableRow& row = study.table[r];
  const SetDescription& set = study.sets[static_cast<std::size_t>(row.index - 1)];
  const SetDirection& d = study.direction[r];
  std::string s = "<section class=\"set\" id=\"" + anchorOf(page, rank) + "\"><h3>#" + std::to_string(rank + 1) + " " +
                  htmlEscaped(set.name) + "</h3><p class=\"sub\">";
  if (!set.description.empty()) s += htmlEscaped(set.description) + " &middot; ";
  if (!set.source.empty()) s += htmlEscaped(set.source) + " &middot; ";
  s += std::to_string(row.size) + " genes analysed &middot; pLS " + htmlEscaped(setPText(study, row.pLS)) +
       " (q " + htmlEscaped(page.qLSText[r]) + ") &middot; pKS " + htmlEscaped(setPText(study, row.pKS)) + " (q " +
       htmlEscaped(page.qKSText[r]) + ")";
  // An exact run already shows the exact tails as pLS and pKS in the line above, so they are not
  // repeated.
  if (study.nullMode != GeneSetNullMode::exact)
    s += " &middot; exact tails: LS " + htmlEscaped(pIsUnresolvedTail(study.pLSExact[r])) + ", KS " +
         htmlEscaped(pIsUnresolvedTail(study.pKSExact[r]));
  // The same test decides in randomSetTexts whether the four random-set texts are filled. Without
  // it the lookups by r would read from empty vectors.
  if (!study.qLSRandomSets.empty()) {
    s += " &middot; random sets: pLS " + htmlEscaped(page.pLSRandomText[r]) + " (q " + htmlEscaped(page.qLSRandomText[r]) +
         "), pKS " + htmlEscaped(page.pKSRandomText[r]) + " (q " + htmlEscaped(page.qKSRandomText[r]) + ")";
  }
  s += "</p>";
  std::vector<int> leading, members;
  leadingMembers(study, r, leading);
  distinctMembers(study, r, members);
  s += directionLine(study, d, members.size());
  s += "<figure class=\"barcode\">" + barcodeOf(study, page, r) + "</figure><div class=\"body\"><figure>";
  std::vector<double> sorted;
  // The members of row r are the slice from memberOffsets[r] up to, but not including,
  // memberOffsets[r + 1]: offsets 0, 3, 7 give row 1 the entries 3 to 6. Nothing is sorted here,
  // so the order of the p-values is that of orderedMembers.
  for (std::size_t k = study.memberOffsets[r]; k < study.memberOffsets[r + 1]; ++k)
    sorted.push_back(study.pValue[static_cast<std::size_t>(study.orderedMembers[k] - 1)]);
  s += memberDistributionSvg(sorted, study.ksCount[r], row.statKS) + "</figure>";
  HeatMapInput heat;
  heatMapRows(study, d, values, heat);
  // An empty figure is avoided when no leading gene has values across the arrays.
  if (!heat.rowNames.empty()) s += "<figure>" + heatMapSvg(heat) + "</figure>";
  s += "</div><div class=\"genes\"><p class=\"leading\"><span class=\"lead\">" + std::to_string(leading.size()) +
       " leading genes</span> (p-value at or below the KS point): ";
  if (statisticHasSign(study.design))
    s += "<span class=\"up\">" + std::to_string(d.leadingUp.size()) + " up</span>: " + geneNames(study, d.leadingUp) +
         "; <span class=\"down\">" + std::to_string(d.leadingDown.size()) + " down</span>: " +
         geneNames(study, d.leadingDown) + "</p>";
  else
    s += geneNames(study, leading) + "</p>";
  s += memberTable(study, members, leading.size());
  s += "<p class=\"back\"><a href=\"#top-sets\">back to the table</a></p></div></section>";
  return s;
}

// The q-values as the page shows them: where the row's p is unresolved, the
// bound that the unresolved p-values' bound gives.
// Which p-values of a column its null cannot resolve, and how they read:
// as `relation bound` ("< 1e-5"), their q-values as `relation` the q-value
// the bound gives.
struct Unresolved {
  // This has to be set before use, as calling an empty std::function throws. The other two members
  // have defaults.
  std::function<bool(double)> holds;
  double bound = 1e-5;
  std::string relation = "<";
};

// Writes the texts of one column of p-values and their q-values, index for index. A resolved p
// keeps its own value and the q-value handed in; an unresolved one gets bounds for both, marked
// with the rule's relation.
void columnTexts(const std::vector<double>& p, const std::vector<double>& q, const Unresolved& rule,
                 std::vector<std::string>& pText, std::vector<std::string>& qText) {
  const std::size_t N = p.size();
  std::vector<double> bounded(N);
  // The q-values are computed again with each unresolved p raised to the bound, since a p of 0
  // would give a q of 0 and claim more than the null can show. For p-values 0, 0.02 and 0.5 with
  // bound 1e-5, the first q becomes 1e-5 * 3 / 1 = 3e-5 and is shown as below that.
  for (std::size_t r = 0; r < N; ++r) bounded[r] = rule.holds(p[r]) ? rule.bound : p[r];
  // Input and output are the same array, so the p-values are gone after this call. The loop below
  // therefore tests the untouched `p`.
  computeBhQValues(bounded.data(), N, bounded.data());
  pText.resize(N);
  qText.resize(N);
  for (std::size_t r = 0; r < N; ++r) {
    const bool unresolved = rule.holds(p[r]);
    pText[r] = unresolved ? rule.relation + " " + pageProbabilityText(rule.bound) : pageProbabilityText(p[r]);
    // The recomputed q-values serve the unresolved rows alone; the others show the q-value that
    // was passed in.
    qText[r] = unresolved ? rule.relation + " " + pageProbabilityText(bounded[r]) : pageProbabilityText(q[r]);
  }
}

void pageQTexts(const ReportStudy& study, bool ls, std::vector<std::string>& out) {
  std::vector<double> p(study.table.size());
  for (std::size_t r = 0; r < p.size(); ++r) p[r] = ls ? study.table[r].pLS : study.table[r].pKS;
  const Unresolved rule{[&study](double v) { return pIsUnresolved(study, v); }, unresolvedPBound(study),
                        unresolvedRelation(study)};
  // The p texts are dropped here, because the tables and panels get theirs from setPText.
  std::vector<std::string> pText;
  columnTexts(p, ls ? study.qLS : study.qKS, rule, pText, out);
}

// The random-set p-values a permutation run keeps beside: a 0 of direct
// mode, or the approximate tables' smallest level, as their bound; of the
// exact tails only those below what a double holds.
void randomSetTexts(const ReportStudy& study, bool ls, std::vector<std::string>& pText, std::vector<std::string>& qText) {
  // Leaves both outputs empty when there are no random-set q-values, which setPanel checks before
  // it reads them.
  if (study.qLSRandomSets.empty()) return;
  const GeneSetNullRecord& null = study.geneSetNull;
  std::vector<double> p(study.table.size());
  for (std::size_t r = 0; r < p.size(); ++r) {
    // The random-set p-values are stored by set, in the sets' own order, while the outputs go by
    // table row. The row's 1-based index leads from one to the other.
    const std::size_t set = static_cast<std::size_t>(study.table[r].index - 1);
    p[r] = ls ? null.randomSetPLS[set] : null.randomSetPKS[set];
  }
  const bool tables = null.randomSetNull == "approximate", exact = null.randomSetNull == "exact";
  // Tables cannot go below their smallest level, so a value at that level means at or below it. An
  // exact tail is unresolved only under what can be written, and in the remaining mode only a 0
  // is. The two flags are captured by value.
  const Unresolved rule{[tables, exact](double v) {
                          return tables ? v <= 1e-5 : exact ? v < kSmallestWrittenTail : v == 0.0;
                        },
                        exact ? kSmallestWrittenTail : 1e-5, tables ? "\u2264" : "<"};
  columnTexts(p, ls ? study.qLSRandomSets : study.qKSRandomSets, rule, pText, qText);
}

PageContext pageContext(const ReportStudy& study, const ReportOptions& options) {
  PageContext page;
  // A negative count becomes 0 before the cast, as it would otherwise turn into a huge unsigned
  // number. The list's length then caps it: 50 asked for with 30 sets gives 30.
  page.top = std::min(study.listOrder.size(), static_cast<std::size_t>(std::max(options.topCount, 0)));
  // An alpha of 0 or less in the options means that the caller chose none, and the folder's
  // setting applies.
  page.alpha = options.alpha > 0 ? options.alpha : study.settings.alpha;
  pageQTexts(study, true, page.qLSText);
  pageQTexts(study, false, page.qKSText);
  randomSetTexts(study, true, page.pLSRandomText, page.qLSRandomText);
  randomSetTexts(study, false, page.pKSRandomText, page.qKSRandomText);
  // Starting at page.top keeps the top sets out of the second table, and the ascending scan leaves
  // the ranks in list order.
  for (std::size_t rank = page.top; rank < study.listOrder.size(); ++rank)
    if (isSignificant(study, study.listOrder[rank], page.alpha)) page.significant.push_back(rank);
  const std::size_t G = study.statistic.size();
  std::vector<int> byStatistic(G);
  for (std::size_t k = 0; k < G; ++k) byStatistic[k] = static_cast<int>(k);
  // Larger statistics come first, and the stable sort leaves ties in the order of their positions,
  // so the same study always gives the same barcode.
  std::stable_sort(byStatistic.begin(), byStatistic.end(),
                   [&](int x, int y) { return study.statistic[static_cast<std::size_t>(x)] > study.statistic[static_cast<std::size_t>(y)]; });
  page.rankOfPosition.resize(G);
  // Inverts the sorted order, from the position at a rank to the rank of a position. Statistics
  // 0.5, -1, 2 sort to positions 2, 0, 1 (0-based), which gives the ranks 1, 2, 0.
  for (std::size_t k = 0; k < G; ++k) page.rankOfPosition[static_cast<std::size_t>(byStatistic[k])] = static_cast<int>(k);
  // Zeros are not counted. As ranks run from the largest statistic down, the positive genes are
  // exactly the ranks 0 to positiveCount - 1, and the barcode can place the change of sign from
  // this number.
  page.positiveCount = static_cast<int>(std::count_if(study.statistic.begin(), study.statistic.end(), [](double t) { return t > 0; }));
  return page;
}

// Opens the html and body elements that the page's last piece closes. The folder name and the
// contrast are escaped because they come from the user's input.
std::string pageOpening(const ReportStudy& study) {
  std::string s = "<!DOCTYPE html>\n<html lang=\"en\"><head><meta charset=\"utf-8\">"
                  "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">"
                  "<title>Gene set report: " + htmlEscaped(study.folder) + "</title><style>" + kStyle +
                  "</style></head><body><h1>Gene set report</h1><p class=\"sub\">" +
                  htmlEscaped(study.folder) + " &middot; " + htmlEscaped(study.design) + " design";
  if (!study.contrast.summary.empty()) s += " (" + htmlEscaped(study.contrast.summary) + ")";
  // The links to the two tables are relative, so they work as long as the page stays in the same
  // folder as those files.
  s += ", " + std::to_string(study.genesAnalysed) + " genes, " + std::to_string(study.setCount) +
       " gene sets; p-values of " + htmlEscaped(nullInFewWords(study)) +
       ". Every set is in <a href=\"results.tsv\">results.tsv</a>, every gene in <a href=\"genes.tsv\">genes.tsv</a>; "
       "<a href=\"#settings\">settings</a> and <a href=\"#methods\">methods</a> below the results.</p>";
  return s;
}

// The wording follows what setPanel draws. The limit of 40 genes is written into the sentence, so
// a change of that limit has to be repeated here.
std::string panelsIntroduction(const ReportStudy& study) {
  return "<h2>Top sets one by one</h2><p class=\"sub\">The barcode marks the set's members among all genes ranked "
         "by their statistic, the leading genes taller. The step line is the share of the set's members with a "
         "p-value at or below each value, on a log scale; the dashed curve is what random genes would give. The "
         "red mark is the KS point, where the line lies furthest above the curve; the members up to it are the "
         "leading genes" +
         std::string(isGeneTableDesign(study.design)
                         ? " (a gene table holds no values across arrays, so there is no heat map).</p>"
                         : ", whose values across the arrays the heat map shows (at most 40, up before down).</p>");
}

}  // namespace

std::string reportPageHtml(const ReportStudy& study, const ReportOptions& options, const LeadingValues& values,
                           const RunRecordInputs& record, int threads) {
  // The context is finished before the parallel part starts and is const, so the threads share it
  // without locking.
  const PageContext page = pageContext(study, options);
  // The page's pieces, each made on its own (the set panels side by side)
  // and joined in their order. The results come first: on a phone the first
  // set is on the first screen.
  enum Piece : std::size_t { opening, top, plots, significant, studyFacts, methods, columns, panelsIntro, firstPanel };
  // Eight fixed pieces come first, then one for each top set, then the footnote: with top = 50
  // there are 59 pieces, the panels at 8 to 57 and the footnote at 58. A new fixed piece goes
  // before firstPanel in the enum, at its place on the page.
  std::vector<std::string> pieces(firstPanel + page.top + 1);
  // Each unit writes to its own string and the vector is not resized meanwhile, so the pieces need
  // no lock. Their place comes from the index and not from the time they finish, which keeps the
  // page's order the same for any number of threads.
  parallelUnits(static_cast<std::int64_t>(pieces.size()), threads, [&](std::int64_t unit, int) {
    const std::size_t k = static_cast<std::size_t>(unit);
    std::string& piece = pieces[k];
    switch (k) {
      case opening: piece = pageOpening(study); break;
      case top: piece = topTable(study, page); break;
      case plots: piece = plotSection(study, page); break;
      case significant: piece = significantTable(study, page); break;
      case studyFacts: piece = studySection(study, page); break;
      case methods: piece = methodsSectionHtml(study, options, record); break;
      case columns: piece = glossary(study); break;
      case panelsIntro: piece = panelsIntroduction(study); break;
      default:
        // The index after the last panel is the footnote. It also closes the body and the
        // document, so it has to remain the last piece.
        piece = k < firstPanel + page.top ? setPanel(study, page, values, k - firstPanel)
                                          : "<p class=\"sub\">" + qValueFootnote(study) + "</p></body></html>\n";
    }
  });
  // The lengths are added up first so that the page is allocated once and does not have to grow
  // while the pieces are joined.
  std::size_t length = 0;
  for (const std::string& piece : pieces) length += piece.size();
  std::string s;
  s.reserve(length);
  for (const std::string& piece : pieces) s += piece;
  return s;
}
