// Every entry reads a whole number the same way: 010 is 10, 08 is 8, 042 is
// 42 (never octal), -0 is 0 (taken or refused as 0 is), and --opt=value is
// --opt value, on the engine's own command line too.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "test_support.h"

namespace {

// Writes a small two-class study: 30 genes over eight samples, s1 to s4 in group A and s5 to s8 in
// B, with two sets of six genes. Sample names must agree between the two tables.
void writeOwnFiles(const ScratchFolder& folder) {
  std::string expression = "gene\ts1\ts2\ts3\ts4\ts5\ts6\ts7\ts8\n";
  for (int g = 1; g <= 30; ++g) {
    expression += 'g';
    expression += std::to_string(g);
    for (int j = 0; j < 8; ++j) {
      expression += '\t';
      // Within a group the values rise in steps of 0.1 * (g % 5 + 1), which is never zero, so no
      // gene is constant. Group B is raised by 0.05 * g. For g = 7 and j = 5 this gives 1.0 + 0.3
      // + 0.35 = 1.65.
      expression += std::to_string(1.0 + 0.1 * ((j % 4) * (g % 5) + j % 4) + (j >= 4 ? 0.05 * g : 0.0));
    }
    expression += '\n';
  }
  writeWholeFile(folder.file("expression.tsv"), expression);
  writeWholeFile(folder.file("samples.tsv"), "sample\tgroup\ns1\tA\ns2\tA\ns3\tA\ns4\tA\ns5\tB\ns6\tB\ns7\tB\ns8\tB\n");
  writeWholeFile(folder.file("sets.gmt"), "one\tx\tg1\tg2\tg3\tg4\tg5\tg6\ntwo\tx\tg20\tg22\tg24\tg26\tg28\tg30\n");
}

std::vector<std::string> analyzeWords(const ScratchFolder& own, const std::string& out, std::vector<std::string> more) {
  std::vector<std::string> args = {"analyze", "--expression", own.file("expression.tsv"), "--samples",
                                   own.file("samples.tsv"), "--gene-sets", own.file("sets.gmt"), "--design",
                                   "two-class", "--class-column", "group", "--classes", "A,B", "--quiet",
                                   "--out", out};
  // The words under test come last, after the output folder.
  args.insert(args.end(), more.begin(), more.end());
  return args;
}

struct SpellingCase {
  const char* entry;                // analyze, report or engine
  std::vector<std::string> words;   // the option as spelt
  int exitStatus;
  const char* key;                  // run.json: where the value lands ("" when refused)
  // Not looked at when the case expects a refusal, since the loop moves on before reading
  // run.json.
  int value;
};

// The values tell the readings apart: taken as octal, 042 would give 34 and 010 would give 8,
// while 08 is no octal number at all.
const SpellingCase kCases[] = {
    {"analyze", {"--seed", "042"}, 0, "seed", 42},
    {"analyze", {"--seed=042"}, 0, "seed", 42},
    {"analyze", {"--threads", "010"}, 0, "threads", 10},
    {"analyze", {"--threads", "08"}, 0, "threads", 8},
    {"analyze", {"--threads", "-0"}, 2, "", 0},
    {"analyze", {"--null", "permutation", "--permutations", "08"}, 0, "permutations.asked", 8},
    {"analyze", {"--null", "permutation", "--permutations=010"}, 0, "permutations.asked", 10},
    {"analyze", {"--null", "permutation", "--permutations", "-0"}, 2, "", 0},
    {"report", {"--threads", "010"}, 0, "report_threads", 10},
    {"report", {"--threads=08"}, 0, "report_threads", 8},
    {"engine", {"--seed", "042"}, 0, "seed", 42},
    {"engine", {"--seed=7"}, 0, "seed", 7},
    {"engine", {"--seed", "-0"}, 2, "", 0},
    {"engine", {"--threads", "010"}, 0, "threads", 10},
    {"engine", {"--threads=08"}, 0, "threads", 8},
    {"engine", {"--null=permutation", "--permutations", "08"}, 0, "permutations.asked", 8},
};

int valueAt(const nlohmann::json& run, const std::string& key) {
  // A dot in the key steps into a nested object: permutations.asked reads asked inside
  // permutations. at() throws on a missing key, so an absent value fails the test.
  const std::size_t dot = key.find('.');
  return dot == std::string::npos ? run.at(key).get<int>() : run.at(key.substr(0, dot)).at(key.substr(dot + 1)).get<int>();
}

TEST(NumberSpellings, EveryEntryReadsThemAlike) {
  for (const SpellingCase& c : kCases) {
    std::string name = std::string(c.entry);
    for (const std::string& w : c.words) name += " " + w;
    SCOPED_TRACE(name);
    ScratchFolder own, folder;
    writeOwnFiles(own);
    const std::string out = folder.file("study");
    const std::string entry = c.entry;
    // Report and engine need a prepared folder, so for them this first run only builds it, without
    // the words under test.
    EngineRun run = runEngineBinary(analyzeWords(own, out, entry == "analyze" ? c.words : std::vector<std::string>{}));
    if (entry != "analyze") {
      ASSERT_EQ(run.exitStatus, 0) << run.errors;
      std::vector<std::string> words = {out};
      // The engine's own command line starts with the folder; report puts its command name before
      // it.
      if (entry == "report") words.insert(words.begin(), "report");
      words.insert(words.end(), c.words.begin(), c.words.end());
      run = runEngineBinary(words);
      // The report runs again after the engine, before run.json is read. It is left out after a
      // refusal, so that the engine's own exit status is the one checked.
      if (entry == "engine" && run.exitStatus == 0) run = runEngineBinary({"report", out});
    }
    ASSERT_EQ(run.exitStatus, c.exitStatus) << run.console << run.errors;
    if (c.exitStatus != 0) continue;
    const nlohmann::json record = nlohmann::json::parse(readWholeFile(out + "/run.json"));
    EXPECT_EQ(valueAt(record, c.key), c.value);
  }
}

}  // namespace
