// A folder prepare wrote is run two ways: by analyze, through the request
// its options make, and by `gsengine FOLDER` with the words prepare's note
// gives. Both must start the same run: the same null mode, relabellings
// and seed, the settings file saying the rest.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "app/engine_command.h"
#include "engine/folder_contract.h"
#include "study/prepare/prepare_options.h"
#include "study/run_request.h"

namespace {

std::vector<std::string> wordsOf(const std::string& line) {
  std::istringstream in(line);
  std::vector<std::string> words;
  for (std::string word; in >> word;) words.push_back(word);
  return words;
}

TEST(RunRequest, PreparesNoteRunsTheFolderAsAnalyzeDoes) {
  struct Case {
    const char* null;
    bool approximate;
    std::int64_t seed;
    int permutations;
  };
  const Case cases[] = {
      {"", false, kFixedSeed, 1000},      {"", true, kFixedSeed, 1000},   {"direct", false, 0, 1000},
      {"exact", false, 42, 1000},         {"approximate", false, 7, 1000}, {"permutation", false, kFixedSeed, 250},
      {"permutation", true, 99, 2000},
  };
  for (const Case& c : cases) {
    PrepareOptions given;
    given.design = "two-class";
    given.nullMode = c.null;
    given.approximate = c.approximate;
    given.seed = c.seed;
    given.permutations = c.permutations;
    StudyOptions typed;
    ASSERT_EQ(checkStudyOptions(given, typed).kind, Outcome::finished);
    StudyRequest request;
    fillRunRequest(typed, 3, request);
    const std::string words = "FOLDER --threads 3" + engineRunWords(typed);
    SCOPED_TRACE(words);
    EngineCommand command;
    readEngineCommand(wordsOf(words), nullptr, command);
    ASSERT_TRUE(command.refusal.empty());

    // What the engine does with the command and the settings file prepare wrote.
    const GeneSetNullMode settingsMode = typed.approximateTables ? GeneSetNullMode::approximate : GeneSetNullMode::direct;
    const GeneSetNullMode commandMode = command.nullGiven ? command.nullMode : settingsMode;
    const int settingsSeed = typed.settingsSeed != 0 ? kFixedSeed : 0;
    ASSERT_FALSE(request.nullModeFromSettings);
    EXPECT_EQ(commandMode, request.nullMode);
    EXPECT_EQ(command.seedGiven ? command.seed : settingsSeed,
              request.seedFromSettings ? settingsSeed : request.seed);
    EXPECT_EQ(command.threads, request.threads);
    if (request.nullMode == GeneSetNullMode::permutation) {
      EXPECT_EQ(command.permutations, request.permutations);
      EXPECT_EQ(request.permutations, c.permutations);
    }
  }
}

}  // namespace
