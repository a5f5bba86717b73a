// No include circle among the files of src/, on any floor: the build keeps
// each floor from including a higher one, and this keeps the files of a
// floor from including each other round (a header and its source count as
// one).
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "test_support.h"

namespace {

namespace fs = std::filesystem;

// The quoted .h or .cpp file a line includes, without its extension; empty
// when it includes none. (No std::regex: GCC 12 warns inside it under the
// sanitizers.)
std::string includedUnit(const std::string& line) {
  const std::string opening = "#include \"";
  if (line.rfind(opening, 0) != 0) return "";
  const std::size_t end = line.find('"', opening.size());
  if (end == std::string::npos) return "";
  const std::string name = line.substr(opening.size(), end - opening.size());
  for (const std::string extension : {".h", ".cpp"})
    if (name.size() > extension.size() && name.compare(name.size() - extension.size(), extension.size(), extension) == 0)
      return name.substr(0, name.size() - extension.size());
  return "";
}

// "engine/study_run" -> the files it includes, each without its extension;
// every file of src/, in folders within folders too.
std::map<std::string, std::set<std::string>> includeGraph(const fs::path& src) {
  std::map<std::string, std::set<std::string>> graph;
  for (const auto& entry : fs::recursive_directory_iterator(src)) {
    const fs::path path = entry.path();
    if (path.extension() != ".h" && path.extension() != ".cpp") continue;
    const std::string unit = (fs::relative(path, src).parent_path() / path.stem()).generic_string();
    std::set<std::string>& uses = graph[unit];
    std::ifstream in(path);
    for (std::string line; std::getline(in, line);) {
      const std::string used = includedUnit(line);
      if (!used.empty() && used != unit) uses.insert(used);
    }
  }
  return graph;
}

TEST(IncludeGraph, NoCircleAnywhereInTheSources) {
  const fs::path src = fs::path(testDataPath("")).parent_path().parent_path() / "src";
  if (!fs::is_directory(src / "engine")) GTEST_SKIP() << "the sources are not at " << src;
  const auto graph = includeGraph(src);
  std::map<std::string, int> state;  // 1 on the path, 2 done
  std::vector<std::string> path;
  std::vector<std::string> circles;
  std::function<void(const std::string&)> visit = [&](const std::string& unit) {
    state[unit] = 1;
    path.push_back(unit);
    const auto found = graph.find(unit);
    if (found != graph.end())
      for (const std::string& next : found->second) {
        if (state[next] == 1) {
          std::string circle;
          for (auto at = std::find(path.begin(), path.end(), next); at != path.end(); ++at) circle += *at + " -> ";
          circles.push_back(circle + next);
        } else if (state[next] == 0 && graph.count(next) > 0) {
          visit(next);
        }
      }
    path.pop_back();
    state[unit] = 2;
  };
  for (const auto& [unit, uses] : graph)
    if (state[unit] == 0) visit(unit);
  EXPECT_GT(graph.size(), 100u);
  for (const std::string& circle : circles) ADD_FAILURE() << circle;
}

// What a folder's files must not hold: the report and the builder of the
// result tables compute no statistic of the gene sets (they take what the
// run kept), the builder sits below the report that formats its tables, the
// engine reads no command-line words (the application reads them into a
// record), and the packages, which build without CLI11, include nothing of
// the command line (a package's staged copy of the sources, git-ignored, is
// not theirs).
TEST(IncludeGraph, FoldersKeepTheirWalls) {
  const fs::path root = fs::path(testDataPath("")).parent_path().parent_path();
  if (!fs::is_directory(root / "src" / "engine")) GTEST_SKIP() << "the sources are not at " << root;
  struct Wall {
    const char* folder;
    const char* forbidden;
    int leastFiles;  // so that a misnamed folder cannot pass
  };
  for (const Wall& wall :
       {Wall{"src/study/report", "#include \"genesets/", 6}, Wall{"src/app/report", "#include \"genesets/", 2},
        Wall{"src/study/results", "#include \"genesets/", 6}, Wall{"src/study/results", "#include \"study/report/", 6},
        Wall{"src/engine", "argv", 6}, Wall{"src/study", "CLI/CLI.hpp", 6}, Wall{"bindings", "#include \"app/", 6}}) {
    int files = 0;
    for (auto entry = fs::recursive_directory_iterator(root / wall.folder); entry != fs::recursive_directory_iterator();
         ++entry) {
      if (entry->is_directory() && entry->path().filename() == "staged") {
        entry.disable_recursion_pending();
        continue;
      }
      if (entry->path().extension() != ".h" && entry->path().extension() != ".cpp") continue;
      ++files;
      std::ifstream in(entry->path());
      int number = 0;
      for (std::string line; std::getline(in, line);) {
        ++number;
        EXPECT_EQ(line.find(wall.forbidden), std::string::npos) << entry->path().string() << ":" << number << ": " << line;
      }
    }
    EXPECT_GE(files, wall.leastFiles) << wall.folder;
  }
}

}  // namespace
