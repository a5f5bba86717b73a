// report.html opened in a real browser: headless Chromium renders the page
// to a PNG and dumps the DOM it built; the top table must hold the expected
// rows and every row its panel, every set with a q-value at or below 0.05
// must be on the page, and at phone width nothing may scroll sideways.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "study/report/report.h"
#include "test_support.h"

namespace {

std::string findChromium() {
  if (const char* given = std::getenv("GSENGINE_CHROMIUM"); given != nullptr && *given != '\0')
    return std::filesystem::exists(given) ? given : "";
  for (const char* candidate : {"/usr/bin/chromium", "/usr/bin/chromium-browser"})
    if (std::filesystem::exists(candidate)) return candidate;
  return "";
}

int runShell(const std::string& command) { return std::system(command.c_str()); }

unsigned bigEndian32(const std::string& bytes, std::size_t at) {
  unsigned v = 0;
  for (std::size_t k = 0; k < 4; ++k) v = (v << 8) | static_cast<unsigned char>(bytes[at + k]);
  return v;
}

struct RenderedPage {
  std::string dom;
  std::string tableText;
  std::vector<std::string> anchors;  // the top table's links, in row order
  std::size_t significantSets = 0;   // sets with qLS or qKS <= 0.05
};

const int kWideWindow = 1400, kPhoneWidth = 420;

std::string chromiumCommand(const std::string& chromium, const ScratchFolder& folder) {
  return "timeout 120 '" + chromium +
         "' --headless --no-sandbox --disable-gpu --hide-scrollbars --no-first-run --user-data-dir='" +
         folder.file("profile") + "' ";
}

// A number of `page` laid out in a viewport `width` pixels wide, read by
// `expression` (of the framed document `d`): headless windows are at least
// 500 pixels wide, so the page is measured in a frame of that width, and a
// script of the test (never of the page) reads it.
std::size_t layoutNumber(const std::string& chromium, const ScratchFolder& folder, const std::string& page, int width,
                         const std::string& expression) {
  const std::string frame = folder.file("measure.html");
  writeWholeFile(frame, "<!DOCTYPE html><html><body style=\"margin:0\"><iframe id=\"f\" src=\"file://" + page +
                            "\" style=\"width:" + std::to_string(width) +
                            "px;height:900px;border:0;display:block\"></iframe><script>document.getElementById('f')"
                            ".addEventListener('load',function(){var d=this.contentDocument;"
                            "document.body.setAttribute('data-number',Math.round(" + expression + "));});</script></body></html>");
  const std::string dump = folder.file("measure.dom");
  if (runShell(chromiumCommand(chromium, folder) + "--allow-file-access-from-files --window-size=600,900 "
               "--virtual-time-budget=10000 --dump-dom 'file://" + frame + "' > '" + dump + "' 2>/dev/null") != 0)
    return 0;
  const std::string dom = readWholeFile(dump);
  const std::size_t at = dom.find("data-number=\"");
  return at == std::string::npos ? 0 : std::stoul(dom.substr(at + 13));
}

// How wide `page` lays out in a viewport `width` pixels wide.
std::size_t layoutWidth(const std::string& chromium, const ScratchFolder& folder, const std::string& page, int width) {
  return layoutNumber(chromium, folder, page, width, "d.documentElement.scrollWidth");
}

// Renders folder/report.html to `png` (1400 x 1800) and to a DOM dump, and
// checks that the top table holds the rows of results.tsv in order, each
// linking to a panel with its picture and leading genes.
void renderAndCheck(const std::string& chromium, const ScratchFolder& folder, const std::string& png,
                    RenderedPage& out) {
  const std::string page = "file://" + folder.file("report.html");
  std::filesystem::remove(png);
  const std::string common = chromiumCommand(chromium, folder);
  ASSERT_EQ(runShell(common + "--window-size=" + std::to_string(kWideWindow) + ",1800 --screenshot='" + png + "' '" + page +
                     "' > '" + folder.file("screenshot.log") + "' 2>&1"),
            0)
      << readWholeFile(folder.file("screenshot.log"));
  ASSERT_EQ(runShell(common + "--dump-dom '" + page + "' > '" + folder.file("dom.html") + "' 2> '" +
                     folder.file("dom.log") + "'"),
            0)
      << readWholeFile(folder.file("dom.log"));

  // A PNG of the window's size.
  const std::string image = readWholeFile(png);
  ASSERT_GT(image.size(), 20000u) << png;
  EXPECT_EQ(image.substr(1, 3), "PNG");
  EXPECT_EQ(bigEndian32(image, 16), static_cast<unsigned>(kWideWindow));
  EXPECT_EQ(bigEndian32(image, 20), 1800u);

  // The DOM as the browser parsed it: the top table's rows in the order of
  // results.tsv, each linking to a panel with its picture.
  out.dom = readWholeFile(folder.file("dom.html"));
  const std::string& dom = out.dom;
  const std::size_t table = dom.find("<table id=\"top-sets\">");
  ASSERT_NE(table, std::string::npos);
  out.tableText = dom.substr(table, dom.find("</table>", table) - table);
  const std::string& tableText = out.tableText;
  const std::vector<std::string> results = splitLines(readWholeFile(folder.file("results.tsv")));
  // Rows as the page writes them: rank, then the set's name linking to its panel.
  const std::string rowStart = "<tr><td class=\"n\">", linkStart = "</td><td><a href=\"#";
  std::vector<std::string>& anchors = out.anchors;
  for (std::size_t at = tableText.find(rowStart); at != std::string::npos;
       at = tableText.find(rowStart, at + 1)) {
    const std::size_t rankEnd = tableText.find(linkStart, at);
    ASSERT_NE(rankEnd, std::string::npos);
    const std::size_t rank = std::stoul(tableText.substr(at + rowStart.size(), rankEnd - at - rowStart.size()));
    const std::size_t anchorStart = rankEnd + linkStart.size();
    const std::size_t anchorEnd = tableText.find("\">", anchorStart);
    const std::size_t nameEnd = tableText.find("</a>", anchorEnd);
    const std::string anchor = tableText.substr(anchorStart, anchorEnd - anchorStart);
    std::string shown = tableText.substr(anchorEnd + 2, nameEnd - anchorEnd - 2);
    for (const auto& [from, to] : {std::pair<std::string, std::string>{"&lt;", "<"}, {"&gt;", ">"}, {"&amp;", "&"}})
      for (std::size_t k; (k = shown.find(from)) != std::string::npos;) shown.replace(k, from.size(), to);
    ASSERT_LT(rank, results.size());
    std::istringstream fields(results[rank]);
    std::string r, number, name;
    std::getline(fields, r, '\t');
    std::getline(fields, number, '\t');
    std::getline(fields, name, '\t');
    EXPECT_EQ(rank, anchors.size() + 1);
    EXPECT_EQ(anchor, "set-" + std::to_string(rank));
    EXPECT_EQ(shown, name) << "rank " << rank;
    anchors.push_back(anchor);
  }
  for (const std::string& anchor : anchors) {
    const std::size_t panel = dom.find("<section class=\"set\" id=\"" + anchor + "\">");
    ASSERT_NE(panel, std::string::npos) << anchor;
    const std::string body = dom.substr(panel, dom.find("</section>", panel) - panel);
    EXPECT_NE(body.find("<svg"), std::string::npos) << anchor;
    EXPECT_NE(body.find("leading genes"), std::string::npos) << anchor;
  }
  EXPECT_EQ(dom.find("id=\"set-" + std::to_string(anchors.size() + 1) + "\""), std::string::npos);

  // Every set with qLS or qKS at or below 0.05 has its row, in the top table
  // or in the table of the further ones.
  const std::size_t further = dom.find("<table id=\"significant-sets\">");
  const std::string furtherText =
      further == std::string::npos ? "" : dom.substr(further, dom.find("</table>", further) - further);
  std::map<std::string, std::size_t> column;
  std::istringstream header(results[0]);
  std::size_t k = 0;
  for (std::string name; std::getline(header, name, '\t'); ++k) column[name] = k;
  std::size_t significant = 0;
  for (std::size_t line = 1; line < results.size(); ++line) {
    std::vector<std::string> f;
    std::istringstream fields(results[line]);
    for (std::string v; std::getline(fields, v, '\t');) f.push_back(v);
    if (std::stod(f[column.at("qLS")]) > 0.05 && std::stod(f[column.at("qKS")]) > 0.05) continue;
    ++significant;
    const std::string rank = f[column.at("rank")];
    const bool inTop = std::stoul(rank) <= anchors.size();
    EXPECT_NE((inTop ? tableText : furtherText).find("<td class=\"n\">" + rank + "</td>"), std::string::npos)
        << "rank " << rank << " " << f[column.at("name")];
  }
  out.significantSets = significant;
}

const char* const kNoChromium =
    "chromium is not installed (Debian package chromium; tools/install-deps.sh installs it), so "
    "the page is not opened in a browser";

// The hand-made study: names that look like markup stay text.
TEST(ReportInBrowser, TopTableRowsAndSetPanelsAreThere) {
  const std::string chromium = findChromium();
  if (chromium.empty()) GTEST_SKIP() << kNoChromium;
  ScratchFolder folder;
  folder.copyFrom(testDataPath("study/report/study"));
  const EngineRun run = runEngineBinary({folder.path(), "--threads", "2"});
  ASSERT_EQ(run.exitStatus, 0) << run.console;
  std::ostringstream messages;
  ReportOptions options;
  options.topCount = 12;
  ASSERT_EQ(writeReport(folder.path(), options, messages).kind, Outcome::finished) << messages.str();
  RenderedPage page;
  renderAndCheck(chromium, folder, folder.file("page.png"), page);
  if (HasFatalFailure()) return;
  EXPECT_EQ(page.anchors.size(), 12u);
  EXPECT_NE(page.tableText.find(">UP_STRONG</a>"), std::string::npos);
  // The escaped names stayed text: the browser made no script element.
  EXPECT_EQ(page.dom.find("<script"), std::string::npos);
  EXPECT_EQ(layoutWidth(chromium, folder, folder.file("report.html"), kPhoneWidth),
            static_cast<std::size_t>(kPhoneWidth));
}

// The bundled study as a user runs it: analyze, then the page with its
// default top table of 50 sets. Its screenshot is the one under docs/.
TEST(ReportInBrowser, TheBundledStudysPage) {
  const std::string chromium = findChromium();
  if (chromium.empty()) GTEST_SKIP() << kNoChromium;
  const std::string example = testDataPath("../examples/influenza");
  ScratchFolder folder;
  const EngineRun run = runEngineBinary(
      {"analyze", "--expression", example + "/expression.tsv", "--samples", example + "/samples.tsv",
       "--gene-sets", example + "/btm.gmt", "--gene-sets", example + "/kegg.gmt", "--design", "paired",
       "--class-column", "hours", "--classes", "77,0", "--pair-column", "subject", "--quiet",
       "--out", folder.path()});
  ASSERT_EQ(run.exitStatus, 0) << run.errors;
  RenderedPage page;
  renderAndCheck(chromium, folder, std::string(GSENGINE_SCREENSHOT), page);
  if (HasFatalFailure()) return;
  EXPECT_EQ(page.anchors.size(), 50u);
  EXPECT_NE(page.tableText.find(">T cell activation (I) (M7.1)</a>"), std::string::npos);
  EXPECT_GT(page.significantSets, 20u);
  // The contrast is named; T cell activation falls at 77 hours.
  EXPECT_NE(page.dom.find("<dt>contrast</dt><dd>difference: 77 minus 0, column hours, pairs by subject</dd>"),
            std::string::npos);
  const std::size_t tCells = page.tableText.find(">T cell activation (I) (M7.1)</a>");
  EXPECT_NE(page.tableText.find("<td class=\"dir down\">down", tCells), std::string::npos);

  // At 1400 pixels both tables fit the page: their leading genes are in
  // view without a sideways scroll.
  const std::string file = folder.file("report.html");
  for (const char* table : {"top-sets", "significant-sets"})
    EXPECT_LE(layoutNumber(chromium, folder, file, kWideWindow,
                           std::string("d.getElementById('") + table + "').getBoundingClientRect().right"),
              static_cast<std::size_t>(kWideWindow))
        << table;
  // At phone width: no sideways scroll, the first result on the first
  // screen, and a screenshot of that width.
  EXPECT_EQ(layoutWidth(chromium, folder, file, kPhoneWidth), static_cast<std::size_t>(kPhoneWidth));
  EXPECT_LT(layoutNumber(chromium, folder, file, kPhoneWidth,
                         "d.querySelector('#top-sets tbody tr').getBoundingClientRect().top"),
            600u);
  const std::string narrow = GSENGINE_SCREENSHOT_NARROW;
  std::filesystem::remove(narrow);
  ASSERT_EQ(runShell(chromiumCommand(chromium, folder) + "--window-size=" + std::to_string(kPhoneWidth) +
                     ",2400 --screenshot='" + narrow + "' 'file://" + file + "' > /dev/null 2>&1"),
            0);
  EXPECT_EQ(bigEndian32(readWholeFile(narrow), 16), static_cast<unsigned>(kPhoneWidth));
}

// A permutation run lists most sets in the further table, among them a
// 63-character name without a space: the table still fits 1400 pixels.
TEST(ReportInBrowser, LongUnbrokenSetNamesKeepTheFurtherTableInThePage) {
  const std::string chromium = findChromium();
  if (chromium.empty()) GTEST_SKIP() << kNoChromium;
  const std::string example = testDataPath("../examples/influenza");
  ScratchFolder folder;
  const EngineRun run = runEngineBinary(
      {"analyze", "--expression", example + "/expression.tsv", "--samples", example + "/samples.tsv",
       "--gene-sets", example + "/btm.gmt", "--gene-sets", example + "/kegg.gmt", "--design", "paired",
       "--class-column", "hours", "--classes", "77,0", "--pair-column", "subject", "--null", "permutation",
       "--permutations", "200", "--quiet", "--out", folder.path()});
  ASSERT_EQ(run.exitStatus, 0) << run.errors;
  ASSERT_NE(readWholeFile(folder.file("report.html")).find("KEGG_EPITHELIAL_CELL_SIGNALING_IN_HELICOBACTER_PYLORI_INFECTION</span>"),
            std::string::npos);
  EXPECT_LE(layoutNumber(chromium, folder, folder.file("report.html"), kWideWindow,
                         "d.getElementById('significant-sets').getBoundingClientRect().right"),
            static_cast<std::size_t>(kWideWindow));
}

// The width measurement sees a page that does scroll sideways.
TEST(ReportInBrowser, TheWidthMeasureSeesAWidePage) {
  const std::string chromium = findChromium();
  if (chromium.empty()) GTEST_SKIP() << kNoChromium;
  ScratchFolder folder;
  writeWholeFile(folder.file("wide.html"), "<!DOCTYPE html><html><body><div style=\"width:900px\">wide</div></body></html>");
  EXPECT_GT(layoutWidth(chromium, folder, folder.file("wide.html"), kPhoneWidth), 800u);
}

}  // namespace
