// The report in every null mode and design: a small study with one very
// strong set, run through analyze with --null direct, approximate, exact and
// permutation.
// In each, the q-values are Benjamini-Hochberg of the p-values beside them,
// every point of every picture lies inside it, and the glossary and notes
// speak of the mode's own null.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "test_support.h"

namespace {

std::vector<std::string> tabFields(const std::string& line) {
  std::vector<std::string> f;
  std::istringstream in(line);
  for (std::string v; std::getline(in, v, '\t');) f.push_back(v);
  if (!line.empty() && line.back() == '\t') f.push_back("");
  return f;
}

std::map<std::string, std::vector<std::string>> columnsOf(const std::string& text) {
  const std::vector<std::string> lines = splitLines(text);
  std::map<std::string, std::vector<std::string>> columns;
  const std::vector<std::string> header = tabFields(lines.at(0));
  for (std::size_t i = 1; i < lines.size(); ++i) {
    const std::vector<std::string> f = tabFields(lines[i]);
    for (std::size_t k = 0; k < header.size(); ++k) columns[header[k]].push_back(k < f.size() ? f[k] : "");
  }
  return columns;
}

// A set p as results.tsv writes it; an exact tail beyond a double is the bound.
double pValueOf(const std::string& text) { return text == "<1e-307" ? 1e-307 : std::stod(text); }

// Benjamini-Hochberg by its definition: q_i = min over p_j >= p_i of
// n p_j / #{k : p_k <= p_j}, capped at 1.
std::vector<double> bhByDefinition(const std::vector<double>& p) {
  const std::size_t n = p.size();
  std::vector<double> q(n, 1.0);
  for (std::size_t i = 0; i < n; ++i)
    for (std::size_t j = 0; j < n; ++j) {
      if (p[j] < p[i]) continue;
      std::size_t rank = 0;
      for (const double v : p) rank += v <= p[j] ? 1 : 0;
      q[i] = std::min(q[i], static_cast<double>(n) * p[j] / static_cast<double>(rank));
    }
  return q;
}

// "prefix" and a number (a helper: GCC 12 warns inside "text" + std::string).
std::string numbered(const char* prefix, int n) {
  std::string s(prefix);
  s += std::to_string(n);
  return s;
}

// Normal draws by Box-Muller from the 32-bit Mersenne Twister, the same on
// every platform.
struct Normals {
  std::mt19937 engine{20270101u};
  double next() {
    const double u = (static_cast<double>(engine()) + 1.0) / 4294967297.0;
    const double v = static_cast<double>(engine()) / 4294967296.0;
    return std::sqrt(-2.0 * std::log(u)) * std::cos(6.283185307179586 * v);
  }
};

// 80 genes on 12 samples; genes 1-10 (the set STRONG) carry the effect:
// higher in A (two classes), higher in C (three classes), or rising with
// the hazard (survival, 9 events of 12). Nine other sets of random genes.
void writeStudy(const ScratchFolder& folder, const std::string& design) {
  Normals normal;
  const int genes = 80, samples = 12;
  std::vector<double> risk(samples);
  for (double& r : risk) r = normal.next();
  std::string samplesText = design == "survival" ? "sample\ttime\tevent\n" : "sample\tgroup\n";
  for (int j = 0; j < samples; ++j) {
    samplesText += numbered("s", j + 1) + "\t";
    if (design == "two-class") samplesText += j < 6 ? "A" : "B";
    if (design == "multi-class") samplesText += std::string(1, static_cast<char>('A' + j / 4));
    if (design == "survival") {
      char time[32];
      std::snprintf(time, sizeof time, "%.4f", 10.0 * std::exp(-risk[static_cast<std::size_t>(j)]));
      samplesText += std::string(time) + "\t" + (j % 4 == 3 ? "0" : "1");
    }
    samplesText += "\n";
  }
  std::string expression = "gene";
  for (int j = 0; j < samples; ++j) expression += numbered("\ts", j + 1);
  expression += "\n";
  for (int g = 0; g < genes; ++g) {
    expression += numbered("G", g + 1);
    for (int j = 0; j < samples; ++j) {
      double v = 8.0 + normal.next();
      if (g < 10) {
        if (design == "two-class" && j < 6) v += 4.0;
        if (design == "multi-class" && j >= 8) v += 4.0;
        if (design == "survival") v = 8.0 + 2.0 * risk[static_cast<std::size_t>(j)] + 0.3 * normal.next();
      }
      char value[32];
      std::snprintf(value, sizeof value, "\t%.4f", v);
      expression += value;
    }
    expression += "\n";
  }
  std::string gmt = "STRONG\tthe genes with the effect";
  for (int g = 1; g <= 10; ++g) gmt += numbered("\tG", g);
  gmt += "\n";
  std::mt19937 pick(7u);
  for (int s = 1; s <= 9; ++s) {
    gmt += numbered("RANDOM_", s) + "\tgenes without an effect";
    for (int k = 0; k < 6 + s; ++k) gmt += numbered("\tG", 11 + static_cast<int>(pick() % 70));
    gmt += "\n";
  }
  writeWholeFile(folder.file("expression.tsv"), expression);
  writeWholeFile(folder.file("samples.tsv"), samplesText);
  writeWholeFile(folder.file("sets.gmt"), gmt);
}

std::vector<std::string> designArguments(const std::string& design) {
  if (design == "survival") return {"--design", "survival", "--time-column", "time", "--event-column", "event"};
  return {"--design", design, "--class-column", "group"};
}

double attribute(const std::string& element, const std::string& name) {
  const std::size_t at = element.find(" " + name + "=\"");
  if (at == std::string::npos) return std::nan("");
  return std::stod(element.substr(at + name.size() + 3));
}

// Every circle and every step-line corner of every picture lies inside the
// picture's width and height.
void expectEveryPointInside(const std::string& page, const std::string& where) {
  std::size_t pictures = 0, points = 0;
  for (std::size_t at = page.find("<svg"); at != std::string::npos; at = page.find("<svg", at + 1)) {
    const std::size_t end = page.find("</svg>", at);
    const std::string svg = page.substr(at, end - at);
    const std::string head = svg.substr(0, svg.find('>'));
    const double width = attribute(head, "width"), height = attribute(head, "height");
    ++pictures;
    for (std::size_t c = svg.find("<circle"); c != std::string::npos; c = svg.find("<circle", c + 1)) {
      const std::string circle = svg.substr(c, svg.find('>', c) - c);
      const double x = attribute(circle, "cx"), y = attribute(circle, "cy");
      ++points;
      EXPECT_TRUE(x >= 0 && x <= width && y >= 0 && y <= height)
          << where << ": " << circle << " outside " << width << " x " << height;
    }
    for (std::size_t p = svg.find("class=\"ecdf\" d=\""); p != std::string::npos; p = svg.find("class=\"ecdf\" d=\"", p + 1)) {
      const std::size_t from = p + 16;
      const std::string d = svg.substr(from, svg.find('"', from) - from);
      // Commands M x y, H x, V y, L x y, one after the other.
      for (std::size_t k = 0; k < d.size();) {
        const char command = d[k];
        std::size_t used = 0;
        const double first = std::stod(d.substr(k + 1), &used);
        if (command == 'V') EXPECT_TRUE(first >= 0 && first <= height) << where << ": V" << first;
        else EXPECT_TRUE(first >= 0 && first <= width) << where << ": " << command << first;
        k += 1 + used;
        if (command == 'M' || command == 'L') {
          const double second = std::stod(d.substr(k + 1), &used);
          EXPECT_TRUE(second >= 0 && second <= height) << where << ": " << command << " y " << second;
          k += 1 + used;
        }
        ++points;
      }
    }
  }
  EXPECT_GE(pictures, 3u) << where;
  EXPECT_GT(points, 20u) << where;
}

std::string glossaryEntry(const std::string& page, const std::string& term) {
  const std::string key = "<dt>" + term + "</dt><dd>";
  const std::size_t at = page.find(key);
  if (at == std::string::npos) return "";
  return page.substr(at + key.size(), page.find("</dd>", at) - at - key.size());
}

struct ModeCase {
  std::string mode;
  std::vector<std::string> glossaryWords;  // in the pLS entry
  std::vector<std::string> absentWords;    // anywhere on the page
};

TEST(ReportModes, QValuesPicturesAndGlossaryFollowTheRunsNull) {
  const std::vector<ModeCase> modes = {
      {"direct", {"100000 random gene sets", "competitive"}, {"relabelled"}},
      {"approximate", {"interpolated in tables", "competitive"}, {"relabelled", "&lt; 1e-5"}},
      {"exact", {"computed and not sampled", "competitive"}, {"resolution of 100000", "&lt; 1e-5", "100000 random gene sets"}},
      // The random-set p-values beside may read "< 1e-5" in the panels, never the table's own.
      {"permutation", {"relabelled studies", "self-contained", "1/(B+1)"},
       {"resolution of 100000", "<td class=\"n\">&lt; 1e-5</td>"}},
  };
  const std::map<std::string, std::string> strongDirection = {
      {"two-class", "up"}, {"multi-class", "highest in C"}, {"survival", "higher risk"}};
  for (const std::string design : {"two-class", "multi-class", "survival"})
    for (const ModeCase& m : modes) {
      const std::string where = design + ", --null " + m.mode;
      ScratchFolder inputs, out;
      writeStudy(inputs, design);
      std::vector<std::string> args = {"analyze", "--expression", inputs.file("expression.tsv"), "--samples",
                                       inputs.file("samples.tsv"), "--gene-sets", inputs.file("sets.gmt"),
                                       "--null", m.mode, "--permutations", "199", "--quiet", "--threads", "2",
                                       "--force", "--out", out.path()};
      for (const std::string& a : designArguments(design)) args.push_back(a);
      const EngineRun run = runEngineBinary(args);
      ASSERT_EQ(run.exitStatus, 0) << where << ": " << run.errors;
      auto columns = columnsOf(readWholeFile(out.file("results.tsv")));
      ASSERT_EQ(columns["name"].size(), 10u) << where;
      EXPECT_EQ(columns["name"][0], "STRONG") << where;
      EXPECT_EQ(columns["direction"][0], strongDirection.at(design)) << where;
      std::vector<std::pair<std::string, std::string>> pairs = {{"pLS", "qLS"}, {"pKS", "qKS"}};
      if (m.mode == "permutation")
        pairs.insert(pairs.end(), {{"pLS_random_sets", "qLS_random_sets"}, {"pKS_random_sets", "qKS_random_sets"}});
      for (const auto& [pName, qName] : pairs) {
        ASSERT_EQ(columns[qName].size(), 10u) << where << " " << qName;
        std::vector<double> p;
        for (const std::string& text : columns[pName]) p.push_back(pValueOf(text));
        const std::vector<double> q = bhByDefinition(p);
        for (std::size_t r = 0; r < p.size(); ++r)
          EXPECT_NEAR(std::stod(columns[qName][r]), q[r], 5e-6 * q[r] + 1e-300) << where << " " << qName << " row " << r + 1;
      }
      // The permutation p-values never go below 1/(B+1).
      if (m.mode == "permutation")
        for (const std::string& text : columns["pLS"]) {
          EXPECT_GE(std::stod(text), 1.0 / 200 - 1e-12) << where;
        }

      const std::string page = readWholeFile(out.file("report.html"));
      expectEveryPointInside(page, where);
      EXPECT_NE(page.find(">#1 STRONG ("), std::string::npos) << where << ": the strong set's point";
      const std::string pLS = glossaryEntry(page, "pLS");
      for (const std::string& word : m.glossaryWords) {
        EXPECT_NE(pLS.find(word), std::string::npos) << where << ": " << pLS;
      }
      for (const std::string& word : m.absentWords) {
        EXPECT_EQ(page.find(word), std::string::npos) << where << ": " << word;
      }
      // A p the null cannot resolve is shown as its bound, never its q as 0.
      EXPECT_EQ(page.find("(q 0)"), std::string::npos) << where;
      EXPECT_EQ(page.find("<td class=\"n\">0</td>"), std::string::npos) << where;
      EXPECT_NE(page.find("<a href=\"results.tsv\">results.tsv</a>"), std::string::npos) << where;
      EXPECT_NE(page.find("<h2 id=\"methods\">Methods</h2>"), std::string::npos) << where;
      EXPECT_LT(page.find("id=\"top-sets\""), page.find("<h2 id=\"settings\">")) << where << ": results before settings";
    }
}

}  // namespace
