#include "app/report/report_page.h"

#include "app/report/null_description.h"

#include <algorithm>
#include <cstdio>

#include "app/report/report_tables.h"
#include "app/report/svg_plots.h"
#include "app/report/text_escaping.h"

namespace {

const char* const kStyle = R"CSS(
body{font-family:system-ui,-apple-system,"Segoe UI",Roboto,"Helvetica Neue",Arial,sans-serif;
  color:#1d2330;background:#fff;margin:0 auto;max-width:1180px;padding:16px 24px 48px;line-height:1.4}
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
svg.plot .dots path{fill:none;stroke:#5b84c4;stroke-opacity:.45;stroke-linecap:round}
svg.plot .top circle{fill:#d9534f;fill-opacity:.85;stroke:#8c2320}
svg.plot .ecdf{fill:none;stroke:#2b5c9e;stroke-width:1.6}
svg.plot .ks{stroke:#c0392b;stroke-width:2;fill:#c0392b}
table{border-collapse:collapse;font-size:.9em}th,td{padding:3px 8px;text-align:left;vertical-align:top}
th{background:#eef1f6;position:sticky;top:0}tbody tr:nth-child(even){background:#f7f8fb}
td.n{text-align:right;font-variant-numeric:tabular-nums;white-space:nowrap}
section.set{border:1px solid #d5dae3;border-radius:6px;padding:12px 16px;margin:16px 0}
section.set .body{display:flex;flex-wrap:wrap;gap:20px}
section.set .genes{flex:1;min-width:280px}.lead{font-weight:600}
p.leading{word-break:break-word}details summary{cursor:pointer;color:#2b5c9e}
a{color:#2b5c9e}.back{font-size:.85em}
)CSS";

std::string fact(const std::string& term, const std::string& value) {
  return "<dt>" + htmlEscaped(term) + "</dt><dd>" + htmlEscaped(value) + "</dd>";
}

// A set's q-value; for a p-value of 0, the bound that p < 1e-5 gives.
std::string setQText(double p, double q, double bound) {
  return p == 0.0 ? "< " + pageProbabilityText(bound) : pageProbabilityText(q);
}

std::string anchorOf(std::size_t row) { return "set-" + std::to_string(row + 1); }

std::string statText(double v) {
  char b[32];
  std::snprintf(b, sizeof b, "%.3f", v);
  return b;
}

std::string studySection(const ReportStudy& study, const ReportOptions& options) {
  std::string s = "<h2>Study and settings</h2><dl class=\"facts\">";
  s += fact("folder", study.folder);
  s += fact("design", study.design);
  std::string arrays = std::to_string(study.arrayCount);
  if (study.design == "paired") {
    arrays += " pairs";
  } else {
    arrays += " (";
    for (std::size_t c = 0; c < study.classSizes.size(); ++c) {
      if (c > 0) arrays += ", ";
      const std::string name = c < study.classNames.size() ? study.classNames[c] : "class" + std::to_string(c + 1);
      arrays += name + " " + std::to_string(study.classSizes[c]);
    }
    arrays += ")";
  }
  s += fact(study.design == "paired" ? "arrays" : "arrays by class", arrays);
  s += fact("genes", std::to_string(study.genesInFile) + " in the table, " +
                         std::to_string(study.genesAnalysed) + " analysed");
  s += fact("gene sets scored", std::to_string(study.setCount));
  const RunSettings& rs = study.settings;
  std::string model = rs.randomizedVarianceModel == 1 ? "asked for, " : "not asked for";
  if (rs.randomizedVarianceModel == 1)
    model += study.varianceModel.used
                 ? "used: a = " + study.varianceModel.aText + ", b = " + study.varianceModel.bText +
                       ", KSstat = " + study.varianceModel.KSstatText
                 : "not used (the fit failed or KSstat exceeded 0.05)";
  s += fact("variance model", model);
  s += fact("gene set p-values",
            geneSetNullSentence(rs.linearApproximation, study.permutationNull ? &study.geneSetNull : nullptr));
  if (study.permutationNull && !study.geneSetNull.warning.empty())
    s += fact("gene set p-values: warning", study.geneSetNull.warning.substr(study.geneSetNull.warning.find(':') + 2));
  s += fact("random seed", rs.internalRandomSeed != 0 ? "fixed, 123456789" : "from the clock");
  char alpha[32];
  std::snprintf(alpha, sizeof alpha, "%g", rs.alpha);
  s += fact("alpha", alpha);
  s += fact("engine threads",
            options.engineThreads > 0 ? std::to_string(options.engineThreads) : "not recorded");
  s += fact("engine version", GSENGINE_VERSION);
  return s + "</dl>";
}

std::size_t countAtMost(const std::vector<double>& q, double bound) {
  return static_cast<std::size_t>(std::count_if(q.begin(), q.end(), [bound](double v) { return v <= bound; }));
}

std::string plotSection(const ReportStudy& study, std::size_t top) {
  std::string s = "<h2>Overview</h2><div class=\"plots\"><figure>";
  s += pValueHistogramSvg(study.pValue);
  s += "<figcaption>p-values of the " + std::to_string(study.genesAnalysed) +
       " analysed genes; " + std::to_string(countAtMost(study.qValue, 0.05)) +
       " have a BH q-value of 0.05 or less. Without any effect the bars would lie near the dashed line.</figcaption></figure><figure>";
  std::vector<ScatterPoint> points(study.table.size());
  bool anyZero = false;
  for (std::size_t r = 0; r < study.table.size(); ++r) {
    const GeneSetTableRow& row = study.table[r];
    points[r].pLS = row.pLS;
    points[r].pKS = row.pKS;
    points[r].size = row.size;
    anyZero = anyZero || row.pLS == 0.0 || row.pKS == 0.0;
    if (r < top) {
      points[r].anchor = anchorOf(r);
      points[r].label = std::string("#") + std::to_string(r + 1) + " " +
                        study.sets[static_cast<std::size_t>(row.index - 1)].name + " (" +
                        std::to_string(row.size) + " genes)";
    }
  }
  s += setScatterSvg(points);
  s += "<figcaption>All " + std::to_string(study.table.size()) +
       " gene sets, point area proportional to the set's size; the " + std::to_string(top) +
       " sets of the table below in red (hover for the name, click for the panel). " +
       std::to_string(countAtMost(study.qLS, 0.05)) + " sets have qLS and " +
       std::to_string(countAtMost(study.qKS, 0.05)) +
       " have qKS of 0.05 or less. A p-value of 0 means that no random set reached the observed "
       "statistic: it is shown as &lt; 1e-5 (the resolution of 100000 random sets)" +
       (anyZero ? ", drawn in the shaded band beyond 5." : ".") + "</figcaption></figure></div>";
  return s;
}

// The table shows a source file by its name (the whole path is in the
// panel's title and in results.tsv): paths would push the numbers off the page.
std::string sourceCell(const std::string& source) {
  const std::size_t slash = source.find_last_of('/');
  const std::string name = slash == std::string::npos ? source : source.substr(slash + 1);
  return "<td title=\"" + htmlEscaped(source) + "\">" + htmlEscaped(name) + "</td>";
}

std::string topTable(const ReportStudy& study, std::size_t top) {
  std::string s = "<h2>Top " + std::to_string(top) + " of " + std::to_string(study.table.size()) +
                  " gene sets, by pLS</h2><table id=\"top-sets\"><thead><tr><th>rank</th><th>gene set</th>"
                  "<th>source</th><th>size</th><th>statLS</th><th>pLS</th><th>qLS</th><th>statKS</th>"
                  "<th>pKS</th><th>qKS</th><th>leading genes</th></tr></thead><tbody>";
  std::vector<int> leading;
  for (std::size_t r = 0; r < top; ++r) {
    const GeneSetTableRow& row = study.table[r];
    const SetDescription& set = study.sets[static_cast<std::size_t>(row.index - 1)];
    leadingMembers(study, r, leading);
    s += "<tr><td class=\"n\">" + std::to_string(r + 1) + "</td><td><a href=\"#" + anchorOf(r) +
         "\">" + htmlEscaped(set.name) + "</a></td>" + sourceCell(set.source) +
         "<td class=\"n\">" + std::to_string(row.size) + "</td><td class=\"n\">" +
         statText(row.statLS) + "</td><td class=\"n\">" + htmlEscaped(pageProbabilityText(row.pLS)) +
         "</td><td class=\"n\">" + htmlEscaped(setQText(row.pLS, study.qLS[r], study.qLSBound[r])) +
         "</td><td class=\"n\">" + statText(row.statKS) + "</td><td class=\"n\">" +
         htmlEscaped(pageProbabilityText(row.pKS)) + "</td><td class=\"n\">" +
         htmlEscaped(setQText(row.pKS, study.qKS[r], study.qKSBound[r])) + "</td><td class=\"n\">" +
         std::to_string(leading.size()) + "</td></tr>";
  }
  return s + "</tbody></table>";
}

std::string setPanel(const ReportStudy& study, std::size_t r) {
  const GeneSetTableRow& row = study.table[r];
  const SetDescription& set = study.sets[static_cast<std::size_t>(row.index - 1)];
  std::string s = "<section class=\"set\" id=\"" + anchorOf(r) + "\"><h3>#" + std::to_string(r + 1) +
                  " " + htmlEscaped(set.name) + "</h3><p class=\"sub\">";
  if (!set.description.empty()) s += htmlEscaped(set.description) + " &middot; ";
  if (!set.source.empty()) s += htmlEscaped(set.source) + " &middot; ";
  s += std::to_string(row.size) + " genes analysed &middot; pLS " +
       htmlEscaped(pageProbabilityText(row.pLS)) + " (q " + htmlEscaped(setQText(row.pLS, study.qLS[r], study.qLSBound[r])) +
       ") &middot; pKS " + htmlEscaped(pageProbabilityText(row.pKS)) + " (q " +
       htmlEscaped(setQText(row.pKS, study.qKS[r], study.qKSBound[r])) + ")</p><div class=\"body\">";
  const std::size_t begin = study.memberOffsets[r], end = study.memberOffsets[r + 1];
  std::vector<double> sorted;
  sorted.reserve(end - begin);
  for (std::size_t k = begin; k < end; ++k)
    sorted.push_back(study.pValue[static_cast<std::size_t>(study.orderedMembers[k] - 1)]);
  s += memberDistributionSvg(sorted, study.ksCount[r], row.statKS);
  std::vector<int> leading, members;
  leadingMembers(study, r, leading);
  distinctMembers(study, r, members);
  s += "<div class=\"genes\"><p class=\"leading\"><span class=\"lead\">" + std::to_string(leading.size()) +
       " leading genes</span> (p-value at or below the KS point): ";
  for (std::size_t k = 0; k < leading.size(); ++k) {
    if (k > 0) s += ", ";
    s += htmlEscaped(geneLabel(study, leading[k]));
  }
  if (leading.empty()) s += "none";
  s += "</p><details><summary>all " + std::to_string(members.size()) +
       " members</summary><table class=\"members\"><thead><tr><th>gene</th><th>statistic</th><th>p</th><th>q</th></tr></thead><tbody>";
  for (std::size_t k = 0; k < members.size(); ++k) {
    const std::size_t g = static_cast<std::size_t>(members[k] - 1);
    const bool lead = k < leading.size();
    s += std::string("<tr") + (lead ? " class=\"lead\"" : "") + "><td>" +
         htmlEscaped(geneLabel(study, members[k])) + "</td><td class=\"n\">" +
         statText(study.statistic[g]) + "</td><td class=\"n\">" +
         htmlEscaped(geneProbabilityText(study.pValue[g])) + "</td><td class=\"n\">" +
         htmlEscaped(geneProbabilityText(study.qValue[g])) + "</td></tr>";
  }
  s += "</tbody></table></details><p class=\"back\"><a href=\"#top-sets\">back to the table</a></p></div></div></section>";
  return s;
}

}  // namespace

std::string reportPageHtml(const ReportStudy& study, const ReportOptions& options) {
  const std::size_t top =
      std::min(study.table.size(), static_cast<std::size_t>(std::max(options.topCount, 0)));
  std::string s = "<!DOCTYPE html>\n<html lang=\"en\"><head><meta charset=\"utf-8\">"
                  "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">"
                  "<title>Gene set report: " + htmlEscaped(study.folder) + "</title><style>" + kStyle +
                  "</style></head><body><h1>Gene set report</h1><p class=\"sub\">" +
                  htmlEscaped(study.folder) + " &middot; " + htmlEscaped(study.design) + " design, " +
                  std::to_string(study.genesAnalysed) + " genes, " + std::to_string(study.setCount) +
                  " gene sets. Every set is in results.tsv, every gene in genes.tsv.</p>";
  s += studySection(study, options);
  s += plotSection(study, top);
  s += topTable(study, top);
  s += "<h2>Top sets one by one</h2><p class=\"sub\">The step line is the share of the set's "
       "members with a p-value at or below each value; the dashed diagonal is what random "
       "genes would give. The red mark is the KS point, where the line lies furthest above the "
       "diagonal; the members up to it are the leading genes.</p>";
  for (std::size_t r = 0; r < top; ++r) s += setPanel(study, r);
  s += "<p class=\"sub\">q-values: Benjamini-Hochberg over all analysed genes, and over all "
       "scored sets for each statistic. A set p-value of 0 means that none of the 100000 "
       "random sets reached the observed statistic; it is shown as &lt; 1e-5, and its q-value as "
       "below the q-value that p = 1e-5 would give.</p></body></html>\n";
  return s;
}
