// `gsengine report` on finished folders: what it writes, that it agrees with
// the engine's files, and the folders it refuses.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <CLI/CLI.hpp>
#include <nlohmann/json.hpp>

#include "study/report/report.h"
#include "app/report/report_command.h"
#include "study/report/report_study.h"
#include "said_ending.h"
#include "test_support.h"

namespace {

// Cuts at every tab and keeps empty fields: "a\t\tb" gives "a", "", "b", a trailing tab gives a
// last empty field, and an empty line gives one empty field. A missing value therefore does not
// shift the columns after it.
std::vector<std::string> tabFields(const std::string& line) {
  std::vector<std::string> f;
  std::size_t start = 0;
  while (true) {
    const std::size_t tab = line.find('\t', start);
    f.push_back(line.substr(start, tab == std::string::npos ? std::string::npos : tab - start));
    if (tab == std::string::npos) return f;
    start = tab + 1;
  }
}

// A tab-separated file as rows of named fields.
std::vector<std::map<std::string, std::string>> readTable(const std::string& path) {
  // The first line names the columns and each later line becomes one map from name to field. An
  // empty file gives no rows. A row with too few fields fails the check below but is still kept,
  // without its last columns, so a later at() on one of those throws.
  const std::vector<std::string> lines = splitLines(readWholeFile(path));
  std::vector<std::map<std::string, std::string>> rows;
  if (lines.empty()) return rows;
  const std::vector<std::string> header = tabFields(lines[0]);
  for (std::size_t i = 1; i < lines.size(); ++i) {
    const std::vector<std::string> f = tabFields(lines[i]);
    EXPECT_EQ(f.size(), header.size()) << path << " line " << i + 1;
    std::map<std::string, std::string> row;
    for (std::size_t k = 0; k < header.size() && k < f.size(); ++k) row[header[k]] = f[k];
    rows.push_back(row);
  }
  return rows;
}

// Cuts at runs of white space, so the padding of the engine's aligned columns gives no empty
// words. Line breaks count as white space too, which lets a whole small file such as
// class_perm_params.txt be read as one list of words.
std::vector<std::string> words(const std::string& line) {
  std::istringstream in(line);
  std::vector<std::string> w;
  std::string t;
  while (in >> t) w.push_back(t);
  return w;
}

// Rebuilds the page's escaping apart from the report's own code, so that a set name can be looked
// up as the page shows it. Working character by character keeps the & of a new entity from being
// escaped again: "<b>" becomes "&lt;b&gt;". Quotes are left as they are.
std::string htmlEscapedForTest(std::string text) {
  std::string out;
  for (const char c : text) {
    if (c == '&') out += "&amp;";
    else if (c == '<') out += "&lt;";
    else if (c == '>') out += "&gt;";
    else out += c;
  }
  return out;
}

// The studies: the hand-made one with names, and the engine's test cases.
void copyStudy(const std::string& source, ScratchFolder& folder) {
  folder.copyFrom(testDataPath(source));
}

// Runs the engine as its own process and then the report inside this one. The return value is the
// report's exit status, and messages receives what it said. A failed engine run is recorded as a
// test failure but does not stop the function, so callers still assert on the status.
int runEngineAndReport(ScratchFolder& folder, std::string& messages, int top = 50) {
  const EngineRun run = runEngineBinary({folder.path(), "--threads", "2"});
  EXPECT_EQ(run.exitStatus, 0) << run.console;
  std::ostringstream out;
  ReportOptions options;
  options.topCount = top;
  // Differs from the engine's 2 threads, so the two counts can be told apart in run.json and the
  // outputs can be compared with those of a report on another number of threads.
  options.threads = 3;
  options.command = {"test"};
  const int status = sayEndingAsTheCommandLine(writeReport(folder.path(), options, out), out);
  messages = out.str();
  return status;
}

// Runs the engine and the report once for the suite; its tests share the finished folder through
// static members. A test here must leave the folder as it found it, because the others read the
// same files in whatever order they run. Each starts by asserting status_, so a failed setup shows
// the report's messages instead of errors about absent files.
class ReportOnStudy : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // Held by pointer so that the folder is made when the suite starts and deleted when it ends,
    // not at the program's start and exit.
    folder_ = new ScratchFolder;
    copyStudy("study/report/study", *folder_);
    status_ = runEngineAndReport(*folder_, messages_);
  }
  static void TearDownTestSuite() { delete folder_; }
  static ScratchFolder* folder_;
  static int status_;
  static std::string messages_;
};
ScratchFolder* ReportOnStudy::folder_ = nullptr;
// Until the setup has run the status is -1, which fails the ASSERT_EQ(status_, 0) at the head of
// each test.
int ReportOnStudy::status_ = -1;
std::string ReportOnStudy::messages_;

// DEGs.txt's data lines by set number, as words.
std::map<std::string, std::vector<std::string>> degsRowsByNumber(const std::string& path) {
  const std::vector<std::string> lines = splitLines(readWholeFile(path));
  std::map<std::string, std::vector<std::string>> rows;
  for (std::size_t i = 2; i < lines.size(); ++i) {
    const std::vector<std::string> w = words(lines[i]);
    rows[w[0]] = w;
  }
  return rows;
}

// A p or q as results.tsv writes it: six significant digits of the value.
void expectSixDigitsOf(const std::string& text, double value, const std::string& where) {
  // Rounding to six significant digits moves a value by at most 5e-6 of itself: the worst case is
  // a half unit in the last digit of 1.00000. For a value of 0 the tolerance is 0 as well, so the
  // text must read as exactly 0.
  EXPECT_NEAR(std::stod(text), value, 5e-6 * value) << where << ": " << text;
  // Twelve characters hold the longest six-digit form, such as 1.23456e-308. A longer text means
  // that more digits were written than promised.
  EXPECT_LE(text.size(), 12u) << where << ": " << text;
}

// A gene's p in genes.tsv against Pvalues.txt's ten decimals: a p below
// 5e-11 that Pvalues.txt writes as 0 keeps its digits in genes.tsv.
void expectPvaluesTextOf(const std::string& text, const std::string& pvalues, const std::string& where) {
  const double value = std::stod(pvalues);
  // Two roundings add up here: 5e-6 of the value for the six digits in genes.tsv, and half a unit
  // of the tenth decimal, 5e-11, for Pvalues.txt. The extra 0.1e-11 leaves room for floating-point
  // error at the edge.
  EXPECT_NEAR(std::stod(text), value, 5e-6 * value + 5.1e-11) << where << ": " << text;
  EXPECT_LE(text.size(), 12u) << where << ": " << text;
  // The tolerance above would accept "0" for such a gene, so the lost digits need a check of their
  // own.
  if (value == 0.0) {
    EXPECT_NE(text, "0") << where;
  }
}

// Joins three files by set number: DEGs.txt holds the engine's values, results.tsv the report's
// ranked copy and sets.tsv the names. It then checks the ranking, the strongest set, and the exact
// tails against the sampled p-values.
TEST_F(ReportOnStudy, ResultsHoldTheEnginesSetValuesAndTheSetNames) {
  ASSERT_EQ(status_, 0) << messages_;
  const auto degs = degsRowsByNumber(folder_->file("DEGs.txt"));
  const auto results = readTable(folder_->file("results.tsv"));
  const auto sets = readTable(folder_->file("sets.tsv"));
  ASSERT_EQ(results.size(), 40u);
  ASSERT_EQ(degs.size(), results.size());
  for (std::size_t r = 0; r < results.size(); ++r) {
    const auto& row = results[r];
    // The words of a DEGs.txt row are number, size, LS statistic, pLS, KS statistic and pKS.
    // Statistics are compared as text, since the report copies them digit for digit; the p-values
    // are compared as numbers, since it writes them with six significant digits.
    const std::vector<std::string>& w = degs.at(row.at("number"));
    EXPECT_EQ(row.at("rank"), std::to_string(r + 1));
    EXPECT_EQ(row.at("size"), w[1]);
    EXPECT_EQ(row.at("statLS"), w[2]);
    expectSixDigitsOf(row.at("pLS"), std::stod(w[3]), row.at("name"));
    EXPECT_EQ(row.at("statKS"), w[4]);
    expectSixDigitsOf(row.at("pKS"), std::stod(w[5]), row.at("name"));
    // sets.tsv lists the sets in the order of their numbers, so set n is at index n - 1.
    const auto& set = sets[static_cast<std::size_t>(std::stoi(w[0]) - 1)];
    EXPECT_EQ(row.at("name"), set.at("name"));
    EXPECT_EQ(row.at("source"), "study.gmt");
    EXPECT_EQ(row.at("description"), set.at("description"));
    // By pLS, equal pLS by pLS_exact, then by the larger statLS.
    if (r == 0) continue;
    // Comparing each row with the one above it is enough to prove the whole order, because the
    // rule is transitive. The first row has no predecessor and was skipped.
    const auto& before = results[r - 1];
    const double p0 = std::stod(before.at("pLS")), p1 = std::stod(row.at("pLS"));
    const double e0 = std::stod(before.at("pLS_exact")), e1 = std::stod(row.at("pLS_exact"));
    EXPECT_TRUE(p0 < p1 || (p0 == p1 && (e0 < e1 || (e0 == e1 && std::stod(before.at("statLS")) >=
                                                                   std::stod(row.at("statLS"))))))
        << "rank " << r + 1;
  }
  EXPECT_EQ(results[0].at("name"), "UP_STRONG");
  // Compared as text: the direct mode's p is a plain count over draws, and with no draw reaching
  // the set it must be written as 0 and not as a bound or a tiny number.
  EXPECT_EQ(results[0].at("pLS"), "0");
  // No random set reached it; its exact tail says how far out it lies. Its
  // q-value is that of the pLS beside it.
  EXPECT_GT(std::stod(results[0].at("pLS_exact")), 0.0);
  EXPECT_LT(std::stod(results[0].at("pLS_exact")), 1e-12);
  EXPECT_EQ(results[0].at("qLS"), "0");
  // The exact tails against the direct mode's counts: five binomial standard
  // errors of 100000 draws and the LS bracket.
  for (const auto& row : results)
    for (const char* p : {"pLS", "pKS"}) {
      const double direct = std::stod(row.at(p)), exact = std::stod(row.at(std::string(p) + "_exact"));
      // For a direct p of 0.01 the allowance is 5 * sqrt(0.0099 / 1e5) + 0.0001, about 0.0017. The
      // floor of 1e-5 under the root serves a direct p of 0, whose estimated error would otherwise
      // be 0: it still allows 5e-5.
      EXPECT_NEAR(exact, direct, 5 * std::sqrt(std::max(direct * (1 - direct), 1e-5) / 1e5) + 0.01 * direct)
          << row.at("name") << " " << p;
    }
}

// Rows tied in the mode's pLS (0 for every set no random set reached) come
// in the order of their exact tails.
TEST_F(ReportOnStudy, TiesInTheModesPValueAreOrderedByTheExactOne) {
  ASSERT_EQ(status_, 0) << messages_;
  const auto results = readTable(folder_->file("results.tsv"));
  int ties = 0;
  for (std::size_t r = 1; r < results.size(); ++r)
    if (results[r].at("pLS") == results[r - 1].at("pLS")) {
      // Ties are found by equal text, which is how a reader of the table sees them. The count at
      // the end makes the test fail if the fixture yields no ties, since the loop would then have
      // compared nothing.
      ++ties;
      EXPECT_LE(std::stod(results[r - 1].at("pLS_exact")), std::stod(results[r].at("pLS_exact"))) << r;
    }
  EXPECT_GT(ties, 0) << "the study no longer has ties to order";
}

// An exact run: the report recognises it and carries its p-values in full.
TEST(ReportOnExactRun, CarriesTheExactPValuesInFull) {
  // Needs a folder of its own, because a run with --null exact writes other results than the
  // direct run that the suite above shares.
  ScratchFolder folder;
  copyStudy("study/report/study", folder);
  const EngineRun run = runEngineBinary({folder.path(), "--null", "exact"});
  ASSERT_EQ(run.exitStatus, 0) << run.console;
  std::ostringstream messages;
  ReportStudy study;
  // Gathering the study first shows that the report recognises the exact run from the folder's
  // files alone; no option passed here tells it so.
  ASSERT_EQ(gatherReportStudy(folder.path(), 2, study, messages), 0) << messages.str();
  EXPECT_TRUE(study.exactRun);
  ASSERT_EQ(writeReport(folder.path(), ReportOptions{}, messages).kind, Outcome::finished) << messages.str();
  const auto results = readTable(folder.file("results.tsv"));
  for (const auto& row : results) {
    // Compared as text: in an exact run the mode's p and the exact tail are the same quantity, so
    // even a difference in the last digit would mean that one column went through another
    // rounding.
    EXPECT_EQ(row.at("pLS"), row.at("pLS_exact"));
    EXPECT_EQ(row.at("pKS"), row.at("pKS_exact"));
  }
  EXPECT_EQ(results[0].at("name"), "UP_STRONG");
  EXPECT_LT(std::stod(results[0].at("pLS")), 1e-12);
  // With the line above this bounds the strongest set's p between 0 and 1e-12. The same set has
  // pLS "0" in the direct run, so a positive value here shows that the tail was carried over
  // without being cut off.
  EXPECT_GT(std::stod(results[0].at("pLS")), 0.0);
  EXPECT_NE(readWholeFile(folder.file("report.html")).find("competitive, exact: the probability, computed"),
            std::string::npos);
}

// Leading genes and q-values rebuilt here from genes.tsv and the member
// lists: the KS point by its definition, q by the step-up rule on pKS.
TEST_F(ReportOnStudy, LeadingGenesAreTheMembersUpToTheKsPoint) {
  ASSERT_EQ(status_, 0) << messages_;
  const auto genes = readTable(folder_->file("genes.tsv"));
  const auto results = readTable(folder_->file("results.tsv"));
  const auto degs = degsRowsByNumber(folder_->file("DEGs.txt"));
  const std::vector<std::string> setLines =
      splitLines(readWholeFile(folder_->file("GeneSet_data.txt")));
  // Every gene is analysed here: Pvalues.txt row g is gene g, with ten decimals.
  const std::vector<std::string> pv = splitLines(readWholeFile(folder_->file("Pvalues.txt")));
  std::size_t nonEmpty = 0;
  for (const auto& row : results) {
    const int number = std::stoi(row.at("number"));
    // The first line of GeneSet_data.txt is not a set, so set n stands at setLines[n]. The first
    // word of a set line is not a member either, hence the loop from k = 1.
    std::vector<std::string> w = words(setLines[static_cast<std::size_t>(number)]);
    std::vector<std::pair<double, std::string>> members;
    for (std::size_t k = 1; k < w.size(); ++k) {
      // Member numbers count genes from 1, while the rows of genes.tsv are indexed from 0.
      // Pvalues.txt has a heading line, so gene g is at pv[g + 1] and its p is the second word.
      const std::size_t g = static_cast<std::size_t>(std::stoi(w[k]) - 1);
      members.push_back({std::stod(words(pv[g + 1])[1]), genes[g].at("identifier")});
    }
    // Sorts by p and then by identifier, which gives members with equal p a fixed order. The
    // joined list is compared as text below, so the report has to break ties in the same way.
    std::sort(members.begin(), members.end());
    const double m = static_cast<double>(members.size());
    // The KS point is the member with the largest gap between j/m, the share of members so far,
    // and its p. For p = 0.01, 0.02, 0.6, 0.9 the gaps are 0.24, 0.48, 0.15 and 0.1, so two genes
    // lead. The strict comparison keeps the first of equal maxima, and starting at 0 leaves a set
    // without a positive gap with no leading genes.
    double best = 0;
    std::size_t count = 0;
    for (std::size_t j = 1; j <= members.size(); ++j)
      if (j / m - members[j - 1].first > best) {
        best = j / m - members[j - 1].first;
        count = j;
      }
    std::vector<std::string> want;
    for (std::size_t j = 0; j < count; ++j) want.push_back(members[j].second);
    std::string joined;
    for (const std::string& id : want) joined += (joined.empty() ? "" : ",") + id;
    EXPECT_EQ(row.at("leading_genes"), joined) << row.at("name");
    EXPECT_EQ(row.at("leading_count"), std::to_string(want.size()));
    // statKS has eight decimals, Pvalues.txt ten.
    EXPECT_NEAR(best, std::stod(row.at("statKS")), 5.1e-9) << row.at("name");
    // Counts the sets with leading genes so that the check after the loop can rule out a pass in
    // which both sides were empty for nearly every set.
    nonEmpty += want.empty() ? 0 : 1;
  }
  EXPECT_GT(nonEmpty, 20u);
  // The strong set leads with its members; the escaped identifier is kept as is in the TSV.
  EXPECT_NE(results[0].at("leading_genes").find("IL6<b>&"), std::string::npos);

  std::vector<std::pair<double, std::size_t>> byP;
  // q-values are those of the p column beside them, read here at their six
  // digits: the q-values agree to both roundings.
  for (std::size_t r = 0; r < results.size(); ++r) byP.push_back({std::stod(results[r].at("pKS")), r});
  // Sorting through reverse iterators puts the largest p first, which is the order in which the
  // step-up rule takes its running minimum.
  std::sort(byP.rbegin(), byP.rend());
  double running = 1.0;
  const double n = static_cast<double>(byP.size());
  for (std::size_t k = 0; k < byP.size(); ++k) {
    // Entry k has rank n - k counted from the smallest p. With 40 sets the largest p is multiplied
    // by 40/40, the next by 40/39, and the smallest by 40. The running minimum keeps q from rising
    // as p falls, and its start at 1 caps q at 1.
    running = std::min(running, n / (n - k) * byP[k].first);
    // Both sides carry a rounding to six digits, 5e-6 each, because p was read back from the
    // table. The tolerance is their sum with a little room.
    EXPECT_NEAR(std::stod(results[byP[k].second].at("qKS")), running, 1.1e-5 * running);
    EXPECT_LE(results[byP[k].second].at("qKS").size(), 12u);
  }
}

// Checks genes.tsv against two sources: the p-values against the engine's Pvalues.txt, and the
// class means, recomputed here, against the expression data the engine read.
TEST_F(ReportOnStudy, GenesTableAgreesWithPvaluesAndTheData) {
  ASSERT_EQ(status_, 0) << messages_;
  const auto genes = readTable(folder_->file("genes.tsv"));
  ASSERT_EQ(genes.size(), 400u);
  const std::vector<std::string> pv = splitLines(readWholeFile(folder_->file("Pvalues.txt")));
  for (std::size_t g = 0; g < genes.size(); ++g) {
    EXPECT_EQ(genes[g].at("number"), std::to_string(g + 1));
    // Row g of genes.tsv is gene g + 1, and the heading line of Pvalues.txt shifts its row by one
    // as well. The direct match holds because no gene is filtered out in this study; ReportOnCase
    // covers runs with filtered genes.
    expectPvaluesTextOf(genes[g].at("p"), words(pv[g + 1])[1], "gene " + std::to_string(g + 1));
  }
  EXPECT_EQ(genes[0].at("identifier"), "IL6<b>&");
  // Class means from LR_data.txt; gene 51 has one value missing in class 1.
  const std::vector<std::string> lr = splitLines(readWholeFile(folder_->file("LR_data.txt")));
  // The first gene, the one with a missing value and the last gene: an offset error in the two
  // heading lines of LR_data.txt or at its end would show in one of them.
  for (std::size_t g : {0u, 50u, 399u}) {
    const std::vector<std::string> w = tabFields(lr[g + 2]);
    double sum1 = 0, sum2 = 0;
    int n1 = 0;
    for (int j = 0; j < 10; ++j) {
      const double v = std::stod(w[static_cast<std::size_t>(j)]);
      // A value of -1e6 or less stands for a missing one and must enter neither the sum nor the
      // count. Gene 51 thus divides by 9 in class 1. Class 2 is summed without this test and
      // divided by 10, so a gene picked here must be complete there.
      if (v > -1e6) {
        sum1 += v;
        ++n1;
      }
      sum2 += std::stod(w[static_cast<std::size_t>(j + 10)]);
    }
    EXPECT_EQ(n1, g == 50 ? 9 : 10);
    EXPECT_NEAR(std::stod(genes[g].at("mean_class1")), sum1 / n1, 1e-9);
    EXPECT_NEAR(std::stod(genes[g].at("mean_class2")), sum2 / 10, 1e-9);
    const double difference = std::stod(genes[g].at("difference_class1_minus_class2"));
    EXPECT_NEAR(difference, sum1 / n1 - sum2 / 10, 1e-9);
    // Ties the sign convention of the statistic to the column: a positive statistic means a higher
    // mean in class 1. Directions and the up and down counts rest on this sign.
    EXPECT_EQ(difference > 0, std::stod(genes[g].at("statistic")) > 0);
  }
}

// The fixture has a gene identifier and a set name that contain markup, so this test sees whether
// they reach the page as text. It also looks for things that would make the page load something
// from elsewhere, and counts the pictures in each set's panel.
TEST_F(ReportOnStudy, PageIsSelfContainedAndEscaped) {
  ASSERT_EQ(status_, 0) << messages_;
  const std::string page = readWholeFile(folder_->file("report.html"));
  EXPECT_NE(page.find("IL6&lt;b&gt;&amp;"), std::string::npos);
  EXPECT_EQ(page.find("IL6<b>"), std::string::npos);
  EXPECT_NE(page.find("&lt;script&gt;alert(1)&lt;/script&gt;"), std::string::npos);
  EXPECT_EQ(page.find("<script"), std::string::npos);
  EXPECT_EQ(page.find("@import"), std::string::npos);
  EXPECT_EQ(page.find("url("), std::string::npos);
  std::size_t at = 0, links = 0;
  while ((at = page.find("http", at)) != std::string::npos) {
    // The SVG namespace, 26 characters long, is the one text starting with "http" that the page
    // may hold. It is a name and not something a browser fetches.
    EXPECT_EQ(page.compare(at, 26, "http://www.w3.org/2000/svg"), 0) << page.substr(at, 60);
    // Steps past the match just checked; without it find would return the same position for ever.
    ++at;
    ++links;
  }
  EXPECT_GT(links, 0u);
  // Set p-values of 0 never show as 0.
  EXPECT_NE(page.find("<td class=\"n\">&lt; 1e-5</td>"), std::string::npos);
  // Looks for a table cell that is exactly 0, so the figure may still occur inside other numbers
  // or in the text.
  EXPECT_EQ(page.find("<td class=\"n\">0</td>"), std::string::npos);
  std::size_t panels = 0;
  for (at = 0; (at = page.find("<section class=\"set\"", at)) != std::string::npos; ++at) {
    ++panels;
    // The barcode, the members' p-values and, with leading genes, their heat map.
    const std::string panel = page.substr(at, page.find("</section>", at) - at);
    std::size_t pictures = 0;
    for (std::size_t k = 0; (k = panel.find("<svg", k)) != std::string::npos; ++k) ++pictures;
    // A set without leading genes has no heat map and says so in this wording, so two pictures are
    // expected there instead of three. If the report's wording changes, this search has to change
    // with it.
    const bool leading = panel.find("0 up</span>: none; <span class=\"down\">0 down") == std::string::npos;
    EXPECT_EQ(pictures, leading ? 3u : 2u) << panel.substr(0, 200);
  }
  // The fixture asked for the top 50 and the study has 40 sets, so each set gets a panel.
  EXPECT_EQ(panels, 40u);
  // Every dot of the scatter names its set on hover.
  const std::size_t scatter = page.find("aria-label=\"gene sets: -log10 pLS against -log10 pKS\"");
  ASSERT_NE(scatter, std::string::npos);
  // Cuts out the scatter's own picture, because the names also occur in the tables and panels and
  // would be found there even if a dot had lost its label. The rank and the bracket after the name
  // keep a name from matching inside a longer one.
  const std::string dots = page.substr(scatter, page.find("</svg>", scatter) - scatter);
  for (const auto& row : readTable(folder_->file("results.tsv")))
    EXPECT_NE(dots.find("#" + row.at("rank") + " " + htmlEscapedForTest(row.at("name")) + " ("), std::string::npos)
        << row.at("name");
}

TEST_F(ReportOnStudy, RunRecordNamesInputsSettingsAndCounts) {
  ASSERT_EQ(status_, 0) << messages_;
  // The document is const, and nlohmann::json requires a key read from a const object to exist. A
  // new check on a key that may be absent should ask contains first, as the last line of this test
  // does.
  const nlohmann::json run = nlohmann::json::parse(readWholeFile(folder_->file("run.json")));
  EXPECT_EQ(run["version"], GSENGINE_VERSION);
  EXPECT_EQ(run["seed"], 123456789);
  EXPECT_EQ(run["design"], "two-class");
  EXPECT_EQ(run["counts"]["genes_in_file"], 400);
  EXPECT_EQ(run["counts"]["gene_sets"], 40);
  // The run's own record: the report alone knows its threads and mode too.
  EXPECT_EQ(run["threads"], 2);
  // The engine ran on 2 threads and the report on 3, so the 2 expected above must come from the
  // engine's own record. A direct run relabels no samples, hence a null for permutations where a
  // number would claim a count.
  EXPECT_EQ(run["null"], "direct");
  EXPECT_TRUE(run["permutations"].is_null());
  ASSERT_EQ(run["inputs"].size(), 3u);
  // sha256sum of the committed fixture files.
  const std::map<std::string, std::string> want = {
      {"class_perm_params.txt", "2d21574f3a661d8d8558375a19223b788d1bf4ca2c3ffb4292326f5c1d69e262"},
      {"LR_data.txt", "dfede0af9341661ee3399edbb3179b0d4dded7ad0f46a48188fd72a5eef98a15"},
      {"GeneSet_data.txt", "e04530e74e1d3072e5186bddde85247fb6fe1752f2d7ed52867387cbb3f94cb6"}};
  // The inputs are looked up by file name, so their order in the record does not matter. A name
  // outside the three expected ones makes at() throw and the test fail.
  for (const auto& input : run["inputs"]) {
    EXPECT_EQ(input["sha256"], want.at(input["file"].get<std::string>())) << input["file"];
    EXPECT_EQ(input["bytes"].get<std::uintmax_t>(),
              std::filesystem::file_size(folder_->file(input["file"].get<std::string>())));
  }
  EXPECT_TRUE(run["stage_seconds"].contains("report"));
}

// The page with the clock's times left out.
std::string timelessPage(const std::string& path) {
  std::string page = readWholeFile(path);
  // Times have the form YYYY-MM-DDTHH:MM:SSZ, 20 characters. Seen from the Z, the T lies 9 back,
  // the last colon 3 back and the start 19 back, which is also why a Z before position 19 is
  // passed over. Other letters Z in the page fail the two tests and stay.
  for (std::size_t at = page.find("Z"); at != std::string::npos; at = page.find("Z", at + 1))
    if (at >= 19 && page[at - 3] == ':' && page[at - 9] == 'T') page.replace(at - 19, 20, "TIME");
  return page;
}

// genes.tsv is rewritten with more columns; a second report reads it again.
// The first was written on 3 threads, this one on 1: every byte the same.
TEST_F(ReportOnStudy, SecondReportGivesTheSameTables) {
  ASSERT_EQ(status_, 0) << messages_;
  // The first report's files are read before the second one overwrites them in the same folder. If
  // the comparisons hold, the shared folder is left as the other tests expect it, apart from the
  // times.
  const std::string results = readWholeFile(folder_->file("results.tsv"));
  const std::string genes = readWholeFile(folder_->file("genes.tsv"));
  const std::string page = timelessPage(folder_->file("report.html"));
  std::ostringstream out;
  ReportOptions options;
  options.threads = 1;
  // The top count and the command repeat those of runEngineAndReport, so that the thread count is
  // the one option that differs between the two reports.
  options.topCount = 50;
  options.command = {"test"};
  ASSERT_EQ(writeReport(folder_->path(), options, out).kind, Outcome::finished) << out.str();
  EXPECT_EQ(readWholeFile(folder_->file("results.tsv")), results);
  EXPECT_EQ(readWholeFile(folder_->file("genes.tsv")), genes);
  EXPECT_EQ(timelessPage(folder_->file("report.html")), page);
}

// Every design of the engine's test cases, with and without the variance
// model: the report accepts the engine's files, and with the model's use
// flags Pvalues.txt row k is the k-th kept gene.
class ReportOnCase : public ::testing::TestWithParam<const char*> {};

// Walks through the genes in file order and counts the kept ones, which rebuilds the map from a
// row of Pvalues.txt to its gene without using the report's own map.
TEST_P(ReportOnCase, AcceptsTheEnginesFilesAndMapsPositionsToGenes) {
  ScratchFolder folder;
  copyStudy(std::string("cases/") + GetParam() + "/input", folder);
  std::string messages;
  ASSERT_EQ(runEngineAndReport(folder, messages, 5), 0) << messages;
  const auto genes = readTable(folder.file("genes.tsv"));
  const std::vector<std::string> pv = splitLines(readWholeFile(folder.file("Pvalues.txt")));
  const std::vector<std::string> lr = splitLines(readWholeFile(folder.file("LR_data.txt")));
  // The second word of the parameter file tells whether the expression rows carry use flags, and
  // the third whether the design is survival. The words are counted across line breaks.
  const bool flags = words(readWholeFile(folder.file("class_perm_params.txt")))[1] == "1";
  const bool survival = words(readWholeFile(folder.file("class_perm_params.txt")))[2] == "1";
  const std::size_t firstGeneLine = survival ? 3 : 2;  // survival times come first
  // The use flag follows the row's values: A of them, or 2A in a paired design.
  const std::vector<std::string> counts = words(lr[0]), classSizes = words(lr[1]);
  // The total of the class sizes is also the index of the flag, since words count from 0: with 6
  // and 6 samples the values are w[0] to w[11] and the flag is w[12]. In a paired design the first
  // size counts pairs, so 8 pairs give 16 values.
  std::size_t values = 0;
  for (const std::string& c : classSizes) values += std::stoul(c);
  if (counts[2] == "1") values = 2 * std::stoul(classSizes[0]);
  std::size_t position = 0;
  for (std::size_t g = 0; g < genes.size(); ++g) {
    const std::vector<std::string> w = words(lr[firstGeneLine + g]);
    const bool kept = !flags || w[values] == "1";
    if (!kept) {
      // A gene left out of the analysis keeps its row in genes.tsv, with NA for its p, so row
      // numbers there go on matching the expression file.
      EXPECT_EQ(genes[g].at("p"), "NA") << "gene " << g + 1;
      continue;
    }
    // Raised before use because row 0 of Pvalues.txt is the heading: the first kept gene is at
    // pv[1]. The assertion after it stops the test before an index past the end.
    ++position;
    ASSERT_LT(position, pv.size());
    expectPvaluesTextOf(genes[g].at("p"), words(pv[position])[1], "gene " + std::to_string(g + 1));
  }
  // The heading and one row per kept gene must use up the file. A row left over would mean that
  // the engine analysed a gene which the flags here say was dropped.
  EXPECT_EQ(position + 1, pv.size());
  const auto results = readTable(folder.file("results.tsv"));
  const auto degs = degsRowsByNumber(folder.file("DEGs.txt"));
  ASSERT_EQ(results.size(), degs.size());
  for (const auto& row : results) {
    expectSixDigitsOf(row.at("pLS"), std::stod(degs.at(row.at("number"))[3]), row.at("name"));
    expectSixDigitsOf(row.at("pKS"), std::stod(degs.at(row.at("number"))[5]), row.at("name"));
    // In these cases a set is known by its number alone, so set 3 must be called "set 3".
    EXPECT_EQ(row.at("name"), "set " + row.at("number"));
  }
}

// The report takes the per-gene results from GeneResults.txt; a folder of
// an older run without that file gets the same study from the run's stages.
TEST_P(ReportOnCase, AFolderWithoutGeneResultsGivesTheSameStudy) {
  ScratchFolder folder;
  copyStudy(std::string("cases/") + GetParam() + "/input", folder);
  ASSERT_EQ(runEngineBinary({folder.path(), "--threads", "2"}).exitStatus, 0);
  std::ostringstream messages;
  // Filled in turn from the same folder, first with GeneResults.txt and then without it, on 2 and
  // on 3 threads. The fields are compared for exact equality, so the rebuilt values must match to
  // the last bit and not just within a tolerance.
  ReportStudy fromFile, rebuilt;
  ASSERT_EQ(gatherReportStudy(folder.path(), 2, fromFile, messages), 0) << messages.str();
  EXPECT_FALSE(fromFile.exactRun) << "a run with random sets taken for an exact one";
  std::filesystem::remove(folder.file("GeneResults.txt"));
  ASSERT_EQ(gatherReportStudy(folder.path(), 3, rebuilt, messages), 0) << messages.str();
  EXPECT_EQ(rebuilt.geneOfPosition, fromFile.geneOfPosition);
  EXPECT_EQ(rebuilt.positionOfGene, fromFile.positionOfGene);
  EXPECT_EQ(rebuilt.statistic, fromFile.statistic);
  EXPECT_EQ(rebuilt.pValue, fromFile.pValue);
  EXPECT_EQ(rebuilt.orderedMembers, fromFile.orderedMembers);
  EXPECT_EQ(rebuilt.ksCount, fromFile.ksCount);

  // A GeneResults.txt that is not the run's is refused with its line.
  writeWholeFile(folder.file("GeneResults.txt"), "gene\tstatistic\tp\tanalysed\n1\tx\t0.5\t1\n");
  EXPECT_EQ(gatherReportStudy(folder.path(), 2, rebuilt, messages), 2);
  EXPECT_NE(messages.str().find("GeneResults.txt line 2"), std::string::npos) << messages.str();
}

INSTANTIATE_TEST_SUITE_P(Designs, ReportOnCase,
                         ::testing::Values("twoclass-direct", "multiclass-direct", "twoclass-approx",
                                           "paired-approx", "survival-direct",
                                           "rvm-twoclass-approx", "rvm-paired-direct"));

// A study whose sets go up, down and both ways (tools/make_direction_study.py),
// through analyze in three designs: each set's direction, counts, mean
// statistic and mean difference are what scipy gives for its members, and
// the leading genes split by the sign of their statistic in genes.tsv.
struct DirectionCase {
  // One design of the study: its name as in expected.tsv, and the arguments that are added to
  // those the designs share.
  const char* design;
  std::vector<std::string> arguments;
  const char* contrast;  // as the page's settings name it
};

TEST(ReportDirection, EachSetsDirectionAndCountsAreThoseOfItsMembers) {
  const std::string study = testDataPath("study/report/direction_study");
  const std::vector<DirectionCase> cases = {
      {"two-class", {"--design", "two-class", "--class-column", "group", "--classes", "treated,control"},
       "difference: treated minus control, column group"},
      {"paired",
       {"--design", "paired", "--class-column", "group", "--classes", "treated,control", "--pair-column", "donor"},
       "difference: treated minus control, column group, pairs by donor"},
      {"multi-class", {"--design", "multi-class", "--class-column", "dose", "--classes", "low,mid,high"},
       "F test across low, mid, high, column dose; sets named by their highest class"},
  };
  std::map<std::string, std::map<std::string, std::string>> expected;  // design + name
  // The key, design and set name with a space between, is the same text as where in the loop
  // below, so that one string serves as lookup and as failure message.
  for (const auto& row : readTable(study + "/expected.tsv")) expected[row.at("design") + " " + row.at("name")] = row;
  for (const DirectionCase& c : cases) {
    ScratchFolder folder;
    std::vector<std::string> args = {"analyze", "--expression", study + "/expression.tsv", "--samples",
                                     study + "/samples.tsv", "--gene-sets", study + "/sets.gmt", "--approximate",
                                     "--quiet", "--out", folder.path()};
    args.insert(args.end(), c.arguments.begin(), c.arguments.end());
    const EngineRun run = runEngineBinary(args);
    ASSERT_EQ(run.exitStatus, 0) << c.design << ": " << run.errors;
    std::map<std::string, double> statistic;
    const auto genes = readTable(folder.file("genes.tsv"));
    // std::stod throws on NA, so this relies on each gene of the study having been analysed.
    for (const auto& gene : genes) statistic[gene.at("identifier")] = std::stod(gene.at("statistic"));
    // The statistic of the multi-class design is an F value, which has no sign. Its sets are
    // therefore named by their highest class, and the columns for differences and for the up and
    // down split have no meaning there.
    const bool signedDesign = std::string(c.design) != "multi-class";
    EXPECT_EQ(genes[0].count("difference_treated_minus_control"), signedDesign ? 1u : 0u) << c.design;
    const auto results = readTable(folder.file("results.tsv"));
    ASSERT_EQ(results.size(), 10u) << c.design;
    for (const auto& row : results) {
      const std::string where = std::string(c.design) + " " + row.at("name");
      const auto& want = expected.at(where);
      EXPECT_EQ(row.at("direction"), want.at("direction")) << where;
      EXPECT_EQ(row.at("up"), want.at("up")) << where;
      EXPECT_EQ(row.at("down"), want.at("down")) << where;
      // The relative part covers the six digits of the table; the fixed 1e-9 keeps the tolerance
      // above zero for a set whose mean statistic is about 0.
      EXPECT_NEAR(std::stod(row.at("mean_statistic")), std::stod(want.at("mean_statistic")),
                  1e-5 * std::fabs(std::stod(want.at("mean_statistic"))) + 1e-9)
          << where;
      if (signedDesign)
        EXPECT_NEAR(std::stod(row.at("mean_difference_treated_minus_control")), std::stod(want.at("mean_difference")),
                    1e-5)
            << where;
      else
        EXPECT_EQ(row.count("mean_difference_treated_minus_control"), 0u) << where;
      if (!signedDesign) {
        EXPECT_NEAR(std::stod(row.at("class_spread")), std::stod(want.at("class_spread")),
                    5e-6 * std::stod(want.at("class_spread"))) << where;
        EXPECT_EQ(row.at("leading_up") + " " + row.at("leading_down"), "NA NA") << where;
        continue;
      }
      // Collects the genes of both columns while checking that each stands on the side of its
      // statistic's sign. Equality with leading_genes afterwards shows that the split neither lost
      // a gene nor added one. An empty cell adds nothing.
      std::set<std::string> split;
      for (const char* column : {"leading_up", "leading_down"}) {
        std::istringstream list(row.at(column));
        for (std::string gene; std::getline(list, gene, ',');) {
          split.insert(gene);
          EXPECT_EQ(statistic.at(gene) > 0, std::string(column) == "leading_up") << where << " " << gene;
        }
      }
      std::set<std::string> leading;
      std::istringstream list(row.at("leading_genes"));
      for (std::string gene; std::getline(list, gene, ',');) leading.insert(gene);
      EXPECT_EQ(split, leading) << where;
    }
    const std::string page = readWholeFile(folder.file("report.html"));
    EXPECT_NE(page.find("<dt>contrast</dt><dd>" + std::string(c.contrast) + "</dd>"), std::string::npos) << c.design;
  }
}

// Sets a file's times relative to now: 30 makes an input newer than the results, and -3600 puts it
// an hour back, before them. The microseconds are set to 0, so offsets should be well above one
// second.
void setModificationTime(const std::string& path, long secondsFromNow) {
  struct timeval now {};
  gettimeofday(&now, nullptr);
  const struct timeval times[2] = {{now.tv_sec + secondsFromNow, 0}, {now.tv_sec + secondsFromNow, 0}};
  utimes(path.c_str(), times);
}

// Replaces the first occurrence and returns the text unchanged if there is none. For the refusals
// below, the searched text must therefore occur in the fixture's files: an edit that changes
// nothing leaves a good folder, and the expected refusal does not come.
std::string replaced(std::string text, const std::string& from, const std::string& to) {
  const std::size_t at = text.find(from);
  if (at != std::string::npos) text.replace(at, from.size(), to);
  return text;
}

// One way to spoil a finished folder, and the refusal it must lead to. spoil is a plain function
// pointer, so the lambdas in the table cannot capture anything. message is a part of the expected
// text; status is 2 for refused input and 1 for a file that cannot be opened.
struct Refusal {
  const char* name;
  void (*spoil)(const ScratchFolder&);
  const char* message;
  int status = 2;
};

// The named file made unreadable to every user but root.
template <const char* kName>
void unreadable(const ScratchFolder& f) {
  chmod(f.file(kName).c_str(), 0);
}
// Named arrays, because a pointer used as a template argument must point to an object with static
// storage and not to a string literal.
constexpr char kSetTable[] = "DEGs.txt", kSetNames[] = "sets.tsv", kExpression[] = "LR_data.txt";

// A report as another user when this one is root (whom no permission
// stops): the folder becomes that user's, the unreadable file root's.
EngineRun reportAsUnprivileged(const ScratchFolder& folder) {
  // Without root the start keeps its default user, and mode 0 alone makes the file unreadable. As
  // root the report has to run in a process under another user id, so this goes through the
  // engine's binary rather than through writeReport. The folder changes hands too, so that the one
  // unreadable file is what stops the report.
  EngineStart start;
  if (geteuid() == 0) {
    for (const auto& e : std::filesystem::directory_iterator(folder.path()))
      if (e.path().filename() != kSetTable && e.path().filename() != kSetNames && e.path().filename() != kExpression)
        (void)chown(e.path().c_str(), 65534, 65534);
    (void)chown(folder.path().c_str(), 65534, 65534);
    start.userId = 65534;
  }
  return runEngineBinary({"report", folder.path()}, start);
}

// Each entry is applied to a fresh copy of the same finished run, so entries do not build on one
// another. Their messages name the file at fault, which shows that the intended check refused the
// folder and not another one that came first.
const Refusal kRefusals[] = {
    {"unreadable set table", unreadable<kSetTable>, "/DEGs.txt: cannot open the file (Permission denied)", 1},
    {"unreadable set names", unreadable<kSetNames>, "/sets.tsv: cannot open the file (Permission denied)", 1},
    {"unreadable expression data", unreadable<kExpression>, "/LR_data.txt: cannot open the file (Permission denied)", 1},
    {"unfinished run",
     [](const ScratchFolder& f) { writeWholeFile(f.file("Success.txt"), "           0\n"); },
     "Success.txt holds 0: the engine run in this folder did not finish; run `gsengine "},
    {"no run",
     [](const ScratchFolder& f) { std::filesystem::remove(f.file("Success.txt")); },
     "Success.txt does not exist: the engine has not run in this folder"},
    {"input changed after the run",
     [](const ScratchFolder& f) { setModificationTime(f.file("GeneSet_data.txt"), 30); },
     "GeneSet_data.txt: the results are from an earlier run"},
    {"result missing",
     [](const ScratchFolder& f) { std::filesystem::remove(f.file("DEGs.txt")); },
     "DEGs.txt does not exist"},
    {"run record missing",
     [](const ScratchFolder& f) { std::filesystem::remove(f.file("RunRecord.txt")); },
     "RunRecord.txt does not exist"},
    {"run record edited",
     [](const ScratchFolder& f) {
       writeWholeFile(f.file("RunRecord.txt"), replaced(readWholeFile(f.file("RunRecord.txt")), "null\t", "mode\t"));
     },
     "RunRecord.txt: not the record of a run"},
    {"exact tails of another study",
     [](const ScratchFolder& f) {
       std::string t = readWholeFile(f.file("GeneSetExact.txt"));
       t.erase(t.rfind('\n', t.size() - 2) + 1);
       writeWholeFile(f.file("GeneSetExact.txt"), t);
     },
     "GeneSetExact.txt line 41: expected the exact tails of set 40 of 40"},
    {"p-value edited",
     [](const ScratchFolder& f) {
       const std::vector<std::string> lines = splitLines(readWholeFile(f.file("Pvalues.txt")));
       writeWholeFile(f.file("Pvalues.txt"),
                      replaced(readWholeFile(f.file("Pvalues.txt")), lines[2],
                               lines[2].substr(0, lines[2].size() - 1) + "9"));
     },
     "Pvalues.txt line 3: "},
    {"set statistic edited",
     [](const ScratchFolder& f) {
       // A change of one unit in the last decimal must be noticed: the report computes the
       // statistic again from the members' p-values and compares it at the digits written.
       writeWholeFile(f.file("DEGs.txt"),
                      replaced(readWholeFile(f.file("DEGs.txt")), "6.40446379", "6.40446378"));
     },
     "DEGs.txt line 3: set 1 has statLS 6.40446378, but its members' p-values give 6.40446379"},
    {"set row dropped",
     [](const ScratchFolder& f) {
       std::string t = readWholeFile(f.file("DEGs.txt"));
       t.erase(t.rfind('\n', t.size() - 2) + 1);
       writeWholeFile(f.file("DEGs.txt"), t);
     },
     "DEGs.txt has 39 gene set rows, but"},
    {"variance model line without the model",
     [](const ScratchFolder& f) {
       writeWholeFile(f.file("Regpar.txt"),
                      " a,  b,  KSstat,  KScond\n        3.558225 ,        1.139131 ,        0.020591 ,      1\n");
     },
     "Regpar.txt holds a variance model line, but"},
    {"genes.tsv of another study",
     [](const ScratchFolder& f) {
       std::string t = readWholeFile(f.file("genes.tsv"));
       t.erase(t.rfind('\n', t.size() - 2) + 1);
       writeWholeFile(f.file("genes.tsv"), t);
     },
     "genes.tsv: no row for gene 400 of 400"},
    // Edits the readers cannot tell from the run's own numbers: the run's
    // record of its files' checksums tells them.
    {"set p-value edited",
     [](const ScratchFolder& f) {
       writeWholeFile(f.file("DEGs.txt"), replaced(readWholeFile(f.file("DEGs.txt")), "0.01988000", "0.01989000"));
     },
     "DEGs.txt: not the file the run wrote (RunRecord.txt records another checksum): a result changed after the run"},
    {"exact tail edited",
     [](const ScratchFolder& f) {
       // The first set's last digit changed, whatever the tails' digits are.
       const std::vector<std::string> lines = splitLines(readWholeFile(f.file("GeneSetExact.txt")));
       // lines[1] is the row of set 1, after the heading. The digit becomes 9, or 8 if it was 9,
       // so the text differs in either case while remaining a valid number.
       std::string edited = lines[1];
       edited.back() = edited.back() == '9' ? '8' : '9';
       writeWholeFile(f.file("GeneSetExact.txt"), replaced(readWholeFile(f.file("GeneSetExact.txt")), lines[1], edited));
     },
     "GeneSetExact.txt: not the file the run wrote (RunRecord.txt records another checksum)"},
    {"expression respelled, its time put back",
     [](const ScratchFolder& f) {
       // The added zero leaves the number the same and changes the bytes, so a comparison of
       // values would miss it and a checksum does not.
       writeWholeFile(f.file("LR_data.txt"), replaced(readWholeFile(f.file("LR_data.txt")), "-2.446344\t", "-2.4463440\t"));
       // Writing the file made it newer than the results, which would bring the refusal for an
       // earlier run. Putting the time back lets the folder get as far as the checksum.
       setModificationTime(f.file("LR_data.txt"), -3600);
     },
     "LR_data.txt: not the file the run read (RunRecord.txt records another checksum): an input changed after the run"},
    // The report takes LR_data.txt's checksum as it reads it: lines the
    // layout ignores count as much as the values.
    {"a line added after the genes, its time put back",
     [](const ScratchFolder& f) {
       writeWholeFile(f.file("LR_data.txt"), readWholeFile(f.file("LR_data.txt")) + "# a note\n");
       setModificationTime(f.file("LR_data.txt"), -3600);
     },
     "LR_data.txt: not the file the run read (RunRecord.txt records another checksum): an input changed after the run"},
    {"a result file the run did not write",
     [](const ScratchFolder& f) { std::filesystem::copy_file(f.file("DEGs.txt"), f.file("GeneSetNull.txt")); },
     "GeneSetNull.txt: not a file the run wrote (RunRecord.txt records no such file): a result added after the run"},
    {"genes.tsv and sets.tsv swapped",
     [](const ScratchFolder& f) {
       // Swaps the two files by way of a third name. Both remain well-formed tables, so it is the
       // header that has to give them away.
       std::filesystem::rename(f.file("genes.tsv"), f.file("names"));
       std::filesystem::rename(f.file("sets.tsv"), f.file("genes.tsv"));
       std::filesystem::rename(f.file("names"), f.file("sets.tsv"));
     },
     "genes.tsv line 1: the header has no column \"identifier\""},
    // prepare.json copied with its listings from another study vouches for
    // their names, but not for this folder's expression file.
    {"prepare.json of another study",
     [](const ScratchFolder& f) {
       nlohmann::json record;
       // Lists LR_data.txt with a checksum that differs from that of the folder's file, which is
       // what a record brought over from another study looks like.
       record["outputs"] = nlohmann::json::array({{{"name", "LR_data.txt"}, {"sha256", std::string(64, '0')}}});
       writeWholeFile(f.file("prepare.json"), record.dump());
     },
     "prepare.json: it records another LR_data.txt than the folder holds (another checksum), so it and genes.tsv "
     "belong to another study"},
    {"sets.tsv with a number twice",
     [](const ScratchFolder& f) {
       // The line break before the 2 ties the match to the start of a row, so the second set's
       // number changes and not a 2 elsewhere in the table. Numbers must be unique because names
       // are attached to sets by them.
       writeWholeFile(f.file("sets.tsv"), replaced(readWholeFile(f.file("sets.tsv")), "\n2\t", "\n1\t"));
     },
     "sets.tsv line 3: number \"1\" appears twice"},
};

TEST(ReportRefuses, FoldersWhoseResultsAreNotCurrent) {
  // The engine runs once here; copying its files for each entry is what gives the spoils an
  // untouched start.
  ScratchFolder ran;
  copyStudy("study/report/study", ran);
  const EngineRun run = runEngineBinary({ran.path(), "--threads", "2"});
  ASSERT_EQ(run.exitStatus, 0) << run.console;
  for (const Refusal& r : kRefusals) {
    ScratchFolder folder;
    // Inputs first, so that the results stay the newer files.
    for (const char* name : {"class_perm_params.txt", "LR_data.txt", "GeneSet_data.txt", "genes.tsv", "sets.tsv"})
      std::filesystem::copy_file(ran.file(name), folder.file(name));
    // GeneResults.txt is not among the copies, so these reports take the path that rebuilds the
    // per-gene results from the run's stages.
    for (const char* name : {"Regpar.txt", "Pvalues.txt", "GeneSetExact.txt", "DEGs.txt", "RunRecord.txt", "Success.txt"})
      std::filesystem::copy_file(ran.file(name), folder.file(name));
    r.spoil(folder);
    // Read after the spoil, because some entries change genes.tsv themselves. The comparison at
    // the end is with the file as the report found it.
    const std::string listing = readWholeFile(folder.file("genes.tsv"));
    std::ostringstream out;
    if (r.status == 1) {
      const EngineRun run = reportAsUnprivileged(folder);
      // 126 and 127 are the shell's statuses for a program that cannot be executed or is not
      // found. They say that the other user has no access to the binary, not how the report
      // behaves.
      if (run.exitStatus == 126 || run.exitStatus == 127) GTEST_SKIP() << "the user nobody cannot run " GSENGINE_BINARY;
      EXPECT_EQ(run.exitStatus, 1) << r.name << ": " << run.errors;
      out << run.errors;
    } else {
      EXPECT_EQ(sayEndingAsTheCommandLine(writeReport(folder.path(), ReportOptions{}, out), out), 2)
          << r.name << ": " << out.str();
    }
    EXPECT_EQ(out.str().rfind("error: " + folder.path() + "/", 0), 0u) << r.name << ": " << out.str();
    EXPECT_NE(out.str().find(r.message), std::string::npos) << r.name << ": " << out.str();
    // A refusal must come before the first output is written, so that no half-finished report lies
    // beside results that were not accepted.
    for (const char* name : {"results.tsv", "report.html", "run.json"})
      EXPECT_FALSE(fileExists(folder.file(name))) << r.name << ": " << name;
    EXPECT_EQ(readWholeFile(folder.file("genes.tsv")), listing) << r.name << ": a refused report rewrote genes.tsv";
  }
}

TEST(ReportCommand, ParsesItsOptionsAndRuns) {
  ScratchFolder folder;
  copyStudy("study/report/study", folder);
  ASSERT_EQ(runEngineBinary({folder.path()}).exitStatus, 0);
  struct Case {
    std::vector<std::string> args;
    int parseExit;  // CLI11's exit code for a parse error, 0 when parsing succeeds
    // What the command leaves in status: 0 after a finished report, and still -1 when parsing
    // failed and the command did not run.
    int status;
    std::string says = "";  // what the parse error says
  } cases[] = {
      {{"report", folder.path(), "--top=3", "--threads", "2"}, 0, 0},
      {{"report", folder.path() + "/none"}, static_cast<int>(CLI::ExitCodes::ValidationError), -1},
      {{"report"}, static_cast<int>(CLI::ExitCodes::RequiredError), -1},
      {{"report", folder.path(), "--top", "-1"}, static_cast<int>(CLI::ExitCodes::ValidationError), -1,
       "--top: give a whole number from 0 to 1000000, not '-1'"},
      {{"report", folder.path(), "--top", "99999999999"}, static_cast<int>(CLI::ExitCodes::ValidationError), -1,
       "--top: give a whole number from 0 to 1000000, not '99999999999'"},
      {{"report", folder.path(), "--threads", "x"}, static_cast<int>(CLI::ExitCodes::ValidationError), -1,
       "--threads: give a whole number from 1 to 4096, not 'x'"},
      {{"report", folder.path(), "--colour"}, static_cast<int>(CLI::ExitCodes::ExtrasError), -1},
      {{"report", folder.path(), "--alpha", "0"}, static_cast<int>(CLI::ExitCodes::ValidationError), -1},
      {{"report", folder.path(), "--alpha", "1.5"}, static_cast<int>(CLI::ExitCodes::ValidationError), -1,
       "--alpha: give a number between 0 and 1 (0 and 1 themselves excluded), not '1.5'"},
  };
  for (const Case& c : cases) {
    // A new parser for each case, so that options and results of one parse cannot carry over into
    // the next.
    CLI::App app("gsengine");
    int status = -1;
    addReportCommand(app, status);
    // CLI11 takes a vector of arguments in reverse order, because it reads them from the back.
    std::vector<std::string> reversed(c.args.rbegin(), c.args.rend());
    int parseExit = 0;
    std::string says;
    try {
      app.parse(reversed);
    } catch (const CLI::ParseError& e) {
      parseExit = e.get_exit_code();
      says = e.what();
    }
    EXPECT_EQ(parseExit, c.parseExit) << c.args.back();
    EXPECT_NE(says.find(c.says), std::string::npos) << says;
    EXPECT_EQ(status, c.status) << c.args.back();
  }
  // The page comes from the first case, the one that ran, with --top=3: the third set has a panel
  // and the fourth does not.
  const std::string page = readWholeFile(folder.file("report.html"));
  EXPECT_NE(page.find("id=\"set-3\""), std::string::npos);
  EXPECT_EQ(page.find("id=\"set-4\""), std::string::npos);

  // Past the top table, the sets whose qLS or qKS is at most alpha get a row:
  // UP_MIXED (q 0 and 0), DOWN_SET (qLS 0.265, qKS 0.0172), the escaped
  // name (qLS 0.8045, qKS 0.2324).
  const struct {
    // With --top 1 the strongest set fills the top table, and the rows expected here are the
    // significant sets after it. DOWN_SET enters at 0.05 through its qKS of 0.0172 alone and drops
    // out at 0.01; the escaped name needs 0.3, which its qKS of 0.2324 meets.
    const char* alpha;
    std::vector<std::string> rows;
  } alphas[] = {{"0.05", {"UP_MIXED", "DOWN_SET"}}, {"0.01", {"UP_MIXED"}}, {"0.3", {"UP_MIXED", "DOWN_SET", "&lt;script&gt;alert(1)&lt;/script&gt;"}}};
  for (const auto& a : alphas) {
    CLI::App app("gsengine");
    int status = -1;
    addReportCommand(app, status);
    // The arguments stand in reverse, as CLI11 expects: read from the end they are report, the
    // folder, --top 1 and --alpha with its value.
    app.parse(std::vector<std::string>{a.alpha, "--alpha", "1", "--top", folder.path(), "report"});
    ASSERT_EQ(status, 0) << a.alpha;
    const std::string html = readWholeFile(folder.file("report.html"));
    const std::size_t table = html.find("<table id=\"significant-sets\">");
    ASSERT_NE(table, std::string::npos) << a.alpha;
    // Limits the search to this one table, since the set names and row ids may also occur in other
    // parts of the page. Counting the rows as well as finding the names shows that no further set
    // was let in.
    const std::string rows = html.substr(table, html.find("</table>", table) - table);
    std::size_t count = 0;
    for (std::size_t at = 0; (at = rows.find("<tr id=\"row-", at)) != std::string::npos; ++at) ++count;
    EXPECT_EQ(count, a.rows.size()) << a.alpha;
    for (const std::string& name : a.rows) EXPECT_NE(rows.find(">" + name + "</span>"), std::string::npos) << a.alpha;
    EXPECT_NE(html.find("<dt>alpha</dt><dd>" + std::string(a.alpha) + ":"), std::string::npos) << a.alpha;
  }
}

}  // namespace
