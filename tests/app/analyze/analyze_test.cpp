// analyze: prepare, the engine and the report in one command; its progress
// display; and the round trip of the bundled study from its GMT files to
// results.tsv.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "app/analyze/engine_progress.h"
#include "test_support.h"

namespace {

TEST(EngineProgress, ReadsTheEnginesProgressLines) {
  struct Case {
    std::string line;
    EngineProgressLine::Kind kind;
    double fraction;
  } cases[] = {
      {" computation for list          10 \tout of         427 \tcompleted", EngineProgressLine::setsDone, 10.0 / 427},
      {"          50  percents completed", EngineProgressLine::setsDone, 0.5},
      {" writing p-values into file", EngineProgressLine::testsDone, 0},
      {" Startimg permutations to calibrate p-values...", EngineProgressLine::calibrationStart, 0},
      {" Writing DEGs.txt file...", EngineProgressLine::writingResults, 0},
      {" Internal random seed = 123456789 will be used", EngineProgressLine::other, 0},
      {" input error: ngroup < 2", EngineProgressLine::other, 0},
  };
  for (const Case& c : cases) {
    const EngineProgressLine p = classifyEngineLine(c.line);
    EXPECT_EQ(p.kind, c.kind) << c.line;
    EXPECT_DOUBLE_EQ(p.fraction, c.fraction) << c.line;
  }
  EXPECT_EQ(clockText(7.4), "0:07");
  EXPECT_EQ(clockText(750), "12:30");
  EXPECT_EQ(clockText(3723), "1:02:03");
}

std::string showEngineLines(ProgressMode mode, const std::vector<std::string>& lines, std::string& kept,
                            std::string& messages) {
  std::ostringstream out;
  EngineProgress progress(mode, out);
  {
    std::ostream console(&progress);
    for (const std::string& l : lines) console << l << '\n';
    console << " Finished writing output files";  // the last line may lack its end
  }
  progress.finish();
  kept = progress.console();
  messages = progress.messages();
  return out.str();
}

TEST(EngineProgress, PlainLinesAtEachTenthTheBarOnATerminalNothingWhenQuiet) {
  std::vector<std::string> lines = {" Internal random seed = 123456789 will be used", " writing p-values into file"};
  for (int i = 1; i <= 40; ++i)
    lines.push_back(" computation for list" + std::string(12 - std::to_string(i).size(), ' ') + std::to_string(i) +
                    " \tout of          40 \tcompleted");
  lines.push_back(" Writing DEGs.txt file...");
  std::string kept, messages;
  const std::string shown = showEngineLines(ProgressMode::lines, lines, kept, messages);
  std::vector<std::string> shownLines = splitLines(shown);
  ASSERT_EQ(shownLines.size(), 14u) << shown;
  EXPECT_EQ(shownLines[0], "engine: reading the study and testing the genes");
  // Times vary: '#' in a pattern stands for a digit.
  auto matches = [](const std::string& line, const std::string& pattern) {
    if (line.size() != pattern.size()) return false;
    for (std::size_t i = 0; i < line.size(); ++i)
      if (pattern[i] == '#' ? !std::isdigit(static_cast<unsigned char>(line[i])) : line[i] != pattern[i]) return false;
    return true;
  };
  const std::pair<std::size_t, std::string> expected[] = {
      {1, "engine: scoring the gene sets (elapsed #:##)"},
      {2, "engine: scoring the gene sets 3% (elapsed #:##, about #:## left)"},
      {3, "engine: scoring the gene sets 10% (elapsed #:##, about #:## left)"},
      {12, "engine: scoring the gene sets 100% (elapsed #:##)"},
      {13, "engine: writing the results (elapsed #:##)"},
  };
  for (const auto& [line, pattern] : expected) EXPECT_TRUE(matches(shownLines[line], pattern)) << shownLines[line];
  // The engine's console is kept whole; its own messages apart.
  EXPECT_EQ(splitLines(kept).size(), lines.size() + 1);
  EXPECT_EQ(messages, " Internal random seed = 123456789 will be used\n Finished writing output files\n");

  const std::string bar = showEngineLines(ProgressMode::bar, lines, kept, messages);
  EXPECT_NE(bar.find("\r[##############################] 100%  writing the results  elapsed 0:0"), std::string::npos) << bar;
  EXPECT_TRUE(bar.ends_with("\n"));
  EXPECT_EQ(showEngineLines(ProgressMode::quiet, lines, kept, messages), "");
  EXPECT_EQ(splitLines(kept).size(), lines.size() + 1);
}

std::vector<std::string> fieldsOf(const std::string& line, char separator) {
  std::vector<std::string> out;
  std::string field;
  std::istringstream in(line);
  if (separator == ' ') {
    while (in >> field) out.push_back(field);
    return out;
  }
  while (std::getline(in, field, separator)) out.push_back(field);
  if (!line.empty() && line.back() == separator) out.push_back("");
  return out;
}

std::vector<std::string> analyzeArguments(const std::string& example, const std::string& out) {
  return {"analyze", "--expression", example + "/expression.tsv", "--samples", example + "/samples.tsv", "--gene-sets",
          example + "/btm.gmt", "--gene-sets", example + "/kegg.gmt", "--design", "paired", "--class-column", "hours",
          "--classes", "77,0", "--pair-column", "subject", "--approximate", "--out", out};
}

TEST(Analyze, TheBundledStudyRoundTripsFromItsGmtFilesToResults) {
  const std::string example = testDataPath("../examples/influenza");
  ScratchFolder folder;
  const std::string out = folder.file("flu");
  const EngineRun run = runEngineBinary(analyzeArguments(example, out));
  ASSERT_EQ(run.exitStatus, 0) << run.errors;
  // Standard error is no terminal here: plain progress lines; standard output stays empty.
  EXPECT_EQ(run.console, "");
  EXPECT_NE(run.errors.find("engine: calibrating the null tables"), std::string::npos) << run.errors;
  EXPECT_NE(run.errors.find("/report.html (results.tsv, genes.tsv beside it)"), std::string::npos) << run.errors;
  for (const char* name : {"report.html", "results.tsv", "run.json", "engine.log", "DEGs.txt", "prepare.json"})
    EXPECT_TRUE(fileExists(out + "/" + name)) << name;

  // The members of every GMT set found among the table's genes, counted here
  // from the example's own files.
  std::set<std::string> tableGenes;
  {
    std::ifstream in(example + "/expression.tsv");
    std::string line;
    std::getline(in, line);
    while (std::getline(in, line)) tableGenes.insert(line.substr(0, line.find('\t')));
  }
  std::map<std::string, int> matchedSize;
  for (const char* gmt : {"/btm.gmt", "/kegg.gmt"}) {
    std::ifstream in(example + gmt);
    for (std::string line; std::getline(in, line);) {
      const std::vector<std::string> f = fieldsOf(line, '\t');
      std::set<std::string> members;
      for (std::size_t i = 2; i < f.size(); ++i)
        if (tableGenes.count(f[i])) members.insert(f[i]);
      ASSERT_TRUE(matchedSize.emplace(f[0], static_cast<int>(members.size())).second) << f[0];
    }
  }
  // DEGs.txt: Index, nGenesInGeneSet, statLS, pLS, statKS, pKS after two heading lines.
  std::map<int, std::vector<std::string>> engineRow;
  const std::vector<std::string> degs = splitLines(readWholeFile(out + "/DEGs.txt"));
  for (std::size_t i = 2; i < degs.size(); ++i) {
    const std::vector<std::string> f = fieldsOf(degs[i], ' ');
    ASSERT_EQ(f.size(), 6u) << degs[i];
    engineRow[std::stoi(f[0])] = f;
  }
  const std::vector<std::string> results = splitLines(readWholeFile(out + "/results.tsv"));
  ASSERT_GT(results.size(), 1u);
  const std::vector<std::string> header = fieldsOf(results[0], '\t');
  std::map<std::string, std::size_t> column;
  for (std::size_t c = 0; c < header.size(); ++c) column[header[c]] = c;
  for (const char* name : {"number", "name", "size", "pLS", "pKS"}) ASSERT_TRUE(column.count(name)) << name;
  EXPECT_EQ(results.size() - 1, engineRow.size());
  int kept = 0;
  for (const auto& [name, size] : matchedSize) kept += size >= 5 && size <= 500;
  EXPECT_EQ(static_cast<int>(engineRow.size()), kept);
  for (std::size_t r = 1; r < results.size(); ++r) {
    const std::vector<std::string> f = fieldsOf(results[r], '\t');
    const int number = std::stoi(f[column["number"]]);
    ASSERT_TRUE(engineRow.count(number)) << results[r];
    const std::vector<std::string>& e = engineRow[number];
    // results.tsv gives p to six significant digits.
    EXPECT_NEAR(std::stod(f[column["pLS"]]), std::stod(e[3]), 5e-6 * std::stod(e[3])) << results[r];
    EXPECT_NEAR(std::stod(f[column["pKS"]]), std::stod(e[5]), 5e-6 * std::stod(e[5])) << results[r];
    ASSERT_TRUE(matchedSize.count(f[column["name"]])) << "not a set of the GMT files: " << f[column["name"]];
    EXPECT_EQ(matchedSize[f[column["name"]]], std::stoi(e[1])) << f[column["name"]];
    EXPECT_EQ(std::stoi(f[column["size"]]), std::stoi(e[1]));
  }
}

TEST(Analyze, QuietShowsOnlyWarningsAndRefusalsStopBeforeTheEngine) {
  const std::string example = testDataPath("../examples/influenza");
  ScratchFolder folder;
  std::vector<std::string> args = analyzeArguments(example, folder.file("flu"));
  args.push_back("--quiet");
  const EngineRun quiet = runEngineBinary(args);
  ASSERT_EQ(quiet.exitStatus, 0) << quiet.errors;
  EXPECT_EQ(quiet.console, "");
  for (const std::string& line : splitLines(quiet.errors)) EXPECT_TRUE(line.starts_with("warning: ")) << line;

  args = analyzeArguments(example, folder.file("flu2"));
  *std::find(args.begin(), args.end(), "77,0") = "77,5";  // no sample of class 5
  const EngineRun refused = runEngineBinary(args);
  EXPECT_EQ(refused.exitStatus, 2);
  EXPECT_NE(refused.errors.find("error: " + example + "/samples.tsv: line 3: pair 'flu001' (column subject) has 0 samples in class '5'"),
            std::string::npos)
      << refused.errors;
  EXPECT_FALSE(fileExists(folder.file("flu2")));
}

}  // namespace
