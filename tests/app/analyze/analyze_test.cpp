// analyze: prepare, the engine and the report in one command; its progress
// display; and the round trip of the bundled study from its GMT files to
// results.tsv.
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "app/analyze/engine_progress.h"
#include "engine/folder_lock.h"
#include "test_support.h"

namespace {

// The read, fit and test stages share one text, so passing from one to the next gives the display
// no new name to show. showRun below goes from read to test, and its output is expected to name
// that text once.
TEST(EngineProgress, NamesEachStageOfTheRun) {
  const std::pair<RunStage, std::string> cases[] = {
      {RunStage::read, "testing the genes"},
      {RunStage::fit, "testing the genes"},
      {RunStage::test, "testing the genes"},
      {RunStage::calibrate, "calibrating the null tables"},
      {RunStage::score, "scoring the gene sets"},
      {RunStage::permute, "permuting the arrays"},
      {RunStage::write, "writing the results"},
  };
  for (const auto& [stage, text] : cases) EXPECT_EQ(stageText(stage), text);
  // The clock shows whole seconds, so 7.4 gives 7. 750 is 12 minutes and 30 seconds, and 3723 is
  // 3600 + 120 + 3. Minutes get a leading zero only when hours stand before them.
  EXPECT_EQ(clockText(7.4), "0:07");
  EXPECT_EQ(clockText(750), "12:30");
  EXPECT_EQ(clockText(3723), "1:02:03");
}

// What a run of 40 gene sets in the direct mode sends to its progress sink.
std::string showRun(ProgressMode mode, std::string& kept, std::string& warnings) {
  std::ostringstream out;
  EngineProgress progress(mode, out);
  {
    // The sink lives only inside this block, so it is gone before finish() is called and the kept
    // texts are read.
    const RunProgressSink sink = progress.sink();
    sink.stageStarted(RunStage::read);
    sink.consoleLine(" Internal random seed = 123456789 will be used");
    sink.stageStarted(RunStage::test);
    sink.consoleLine(" writing p-values into file");
    sink.stageStarted(RunStage::score);
    for (int i = 1; i <= 40; ++i) {
      // The number is right-aligned in 12 columns: 7 follows 11 spaces and 40 follows 10, so these
      // lines all have one length.
      sink.consoleLine(" computation for list" + std::string(12 - std::to_string(i).size(), ' ') + std::to_string(i) +
                       " \tout of          40 \tcompleted");
      sink.stageProgress(RunStage::score, i, 40);
    }
    sink.stageStarted(RunStage::write);
    sink.consoleLine(" Writing DEGs.txt file...");
    sink.warningLine("warning: LR_data.txt: line 9: 1 gene row holds values after its last value; they are ignored");
    sink.consoleLine(" Finished writing output files");
  }
  progress.finish();
  kept = progress.console();
  warnings = progress.warnings();
  return out.str();
}

TEST(EngineProgress, PlainLinesAtEachTenthTheBarOnATerminalNothingWhenQuiet) {
  std::string kept, warnings;
  const std::string shown = showRun(ProgressMode::lines, kept, warnings);
  std::vector<std::string> shownLines = splitLines(shown);
  // The 14 lines are one for testing, one for scoring, one for the first finished set, ten for the
  // tenths from 10% to 100%, and one for writing. The read stage and the test stage together give
  // only the first.
  ASSERT_EQ(shownLines.size(), 14u) << shown;
  EXPECT_EQ(shownLines[0], "engine: testing the genes");
  // Times vary: '#' in a pattern stands for a digit.
  auto matches = [](const std::string& line, const std::string& pattern) {
    // Sizes must agree before the characters are compared, both to keep the index inside the
    // pattern and to refuse trailing text. The pattern #:## therefore holds only while the time
    // stays under ten minutes.
    if (line.size() != pattern.size()) return false;
    for (std::size_t i = 0; i < line.size(); ++i)
      if (pattern[i] == '#' ? !std::isdigit(static_cast<unsigned char>(line[i])) : line[i] != pattern[i]) return false;
    return true;
  };
  // The number is the line's index in the output. One set of 40 is 2.5%, shown as 3%, and the
  // fourth is exactly 10%. At 100% the estimate of the time left is dropped.
  const std::pair<std::size_t, std::string> expected[] = {
      {1, "engine: scoring the gene sets (elapsed #:##)"},
      {2, "engine: scoring the gene sets 3% (elapsed #:##, about #:## left)"},
      {3, "engine: scoring the gene sets 10% (elapsed #:##, about #:## left)"},
      {12, "engine: scoring the gene sets 100% (elapsed #:##)"},
      {13, "engine: writing the results (elapsed #:##)"},
  };
  for (const auto& [line, pattern] : expected) EXPECT_TRUE(matches(shownLines[line], pattern)) << shownLines[line];
  // The engine's console is kept whole, for engine.log; its warnings apart.
  EXPECT_EQ(splitLines(kept).size(), 44u);
  // The warning was sent between these two lines, so finding them next to each other shows that it
  // did not enter the console text. The 44 lines are 40 computation lines and the four other
  // console lines.
  EXPECT_TRUE(kept.ends_with(" Writing DEGs.txt file...\n Finished writing output files\n")) << kept;
  EXPECT_EQ(warnings, "warning: LR_data.txt: line 9: 1 gene row holds values after its last value; they are ignored\n");

  const std::string bar = showRun(ProgressMode::bar, kept, warnings);
  // The carriage return redraws the bar in place. The pattern stops before the last digit of the
  // seconds, which varies, so it matches any elapsed time under ten seconds.
  EXPECT_NE(bar.find("\r[##############################] 100%  writing the results  elapsed 0:0"), std::string::npos) << bar;
  // The bar's line has to be ended, or whatever is printed next would continue on it.
  EXPECT_TRUE(bar.ends_with("\n"));
  // Quiet silences the display only: the console text is still collected in full, as the next
  // check shows.
  EXPECT_EQ(showRun(ProgressMode::quiet, kept, warnings), "");
  EXPECT_EQ(splitLines(kept).size(), 44u);
}

// A line may fill at most one column less than the terminal has. At 80 columns the name, the
// percentage and the times leave room for a bar of 23 cells within 79 characters, and half of 23
// gives 11 filled cells. At 120 columns the bar has its full 30 cells, 15 of them filled.
TEST(EngineProgress, TheBarFitsTheTerminalsWidth) {
  const std::string longest = "calibrating the null tables";
  for (const int columns : {20, 40, 60, 80, 120, 200}) {
    SCOPED_TRACE(columns);
    // The fraction -1 lies outside the range from 0 to 1 and must still give a line that opens
    // with the bar and fits.
    for (const double fraction : {-1.0, 0.0, 0.37, 1.0}) {
      const std::string line = progressBarLine(fraction, longest, 3725, 9000, columns);
      EXPECT_LE(line.size(), static_cast<std::size_t>(columns - 1)) << line;
      EXPECT_TRUE(line.starts_with("[")) << line;
    }
  }
  // Wide enough: the whole bar and every part.
  EXPECT_EQ(progressBarLine(0.5, "scoring the gene sets", 65, 65, 120),
            "[###############---------------]  50%  scoring the gene sets  elapsed 1:05  left ~1:05");
  // Narrower: the bar gives way first.
  EXPECT_EQ(progressBarLine(0.5, "scoring the gene sets", 65, 65, 80),
            "[###########------------]  50%  scoring the gene sets  elapsed 1:05  left ~1:05");
  // A descriptor that is no terminal has no width to ask for, so 80 columns are assumed.
  EXPECT_EQ(terminalColumns(-1), 80);
  // On 80 columns every stage keeps its name and both times whole, an hour
  // in and hours left; a name too long for the line gives way, never the times.
  for (const RunStage stage : {RunStage::test, RunStage::calibrate, RunStage::score, RunStage::permute, RunStage::write}) {
    // 3725 seconds are 1:02:05 and 9000 are 2:30:00. Comparing the end of the line leaves the bar
    // free to shrink as the stage names grow longer.
    const std::string line = progressBarLine(0.9, stageText(stage), 3725, 9000, 80);
    EXPECT_TRUE(line.ends_with(std::string(stageText(stage)) + "  elapsed 1:02:05  left ~2:30:00")) << line;
  }
  const std::string cut = progressBarLine(0.9, "a stage whose name is far too long for one line of eighty", 3725, 9000, 80);
  EXPECT_TRUE(cut.ends_with("...  elapsed 1:02:05  left ~2:30:00")) << cut;
  EXPECT_LE(cut.size(), 79u);
}

// Everything a program writes to a pseudo-terminal of 80 columns.
std::string runOnTerminal(const std::vector<std::string>& args, int& status) {
  // The size is given to the terminal as it is created, so the program finds 80 columns from its
  // first look.
  winsize size{};
  size.ws_col = 80;
  size.ws_row = 24;
  int master = -1;
  // forkpty makes the new terminal the child's standard input, output and error, so the child sees
  // a real terminal where runEngineBinary gives it none. The parent reads the other end through
  // master.
  const pid_t pid = forkpty(&master, nullptr, nullptr, &size);
  if (pid == 0) {
    std::vector<char*> argv;
    std::string binary = GSENGINE_BINARY;
    // execv takes pointers to writable characters, so argv points into binary and into the copy of
    // args. Both must stay alive and unchanged until the call, and the list must end with a null
    // pointer.
    argv.push_back(binary.data());
    std::vector<std::string> words = args;
    for (std::string& w : words) argv.push_back(w.data());
    argv.push_back(nullptr);
    execv(binary.c_str(), argv.data());
    // Reached only when execv fails. _exit leaves without running the test program's exit handlers
    // or flushing its copied buffers a second time.
    _exit(127);
  }
  std::string out;
  // status is left as the caller set it, which is how the caller tells a missing terminal from a
  // program that ran.
  if (pid < 0) return out;
  char buffer[4096];
  for (;;) {
    // The output is drained before waitpid is called. Waiting first could hang, since a child that
    // has filled the terminal's buffer blocks until someone reads.
    const ssize_t n = read(master, buffer, sizeof buffer);
    if (n > 0) {
      out.append(buffer, static_cast<std::size_t>(n));
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    break;  // EIO once the child has closed the terminal
  }
  close(master);
  int raw = 0;
  waitpid(pid, &raw, 0);
  // A child ended by a signal gives 128 plus the signal's number, as shells do, so it cannot pass
  // for a success.
  status = WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw);
  return out;
}

// A space as separator splits on runs of white space and never yields an empty field, which suits
// padded columns. Other separators keep empty fields, so that positions still match the header.
std::vector<std::string> fieldsOf(const std::string& line, char separator) {
  std::vector<std::string> out;
  std::string field;
  std::istringstream in(line);
  if (separator == ' ') {
    while (in >> field) out.push_back(field);
    return out;
  }
  while (std::getline(in, field, separator)) out.push_back(field);
  // getline reports no field after a final separator. Without this, a line ending in a tab would
  // come out one field short.
  if (!line.empty() && line.back() == separator) out.push_back("");
  return out;
}

// The order matters to the tests below: they insert options before the last two words, replace the
// last word with another folder, or erase --out so that the folder is left as a plain argument.
std::vector<std::string> analyzeArguments(const std::string& example, const std::string& out) {
  return {"analyze", "--expression", example + "/expression.tsv", "--samples", example + "/samples.tsv", "--gene-sets",
          example + "/btm.gmt", "--gene-sets", example + "/kegg.gmt", "--design", "paired", "--class-column", "hours",
          "--classes", "77,0", "--pair-column", "subject", "--approximate", "--out", out};
}

TEST(Analyze, TheBundledStudyRoundTripsFromItsGmtFilesToResults) {
  const std::string example = testDataPath("../examples/influenza");
  ScratchFolder folder;
  const std::string out = folder.file("flu");
  const EngineRun run = runEngineBinary(analyzeArguments(example, out), {"GSENGINE_THREADS=2"});
  ASSERT_EQ(run.exitStatus, 0) << run.errors;
  // Standard error is no terminal here: plain progress lines; standard output stays empty.
  EXPECT_EQ(run.console, "");
  EXPECT_NE(run.errors.find("engine: calibrating the null tables"), std::string::npos) << run.errors;
  EXPECT_NE(run.errors.find("/report.html (results.tsv, genes.tsv beside it)"), std::string::npos) << run.errors;
  for (const char* name : {"report.html", "results.tsv", "run.json", "engine.log", "DEGs.txt", "prepare.json"})
    EXPECT_TRUE(fileExists(out + "/" + name)) << name;
  // The count resolved from GSENGINE_THREADS is the one every stage used and recorded.
  for (const char* record : {"/run.json", "/prepare.json"}) {
    const std::string text = readWholeFile(out + record);
    int counts = 0;
    // The search text is 10 characters long, so the value starts at at + 10. Expecting "2," with
    // its comma refuses 20 or 21. Keys that merely end in threads are found too.
    for (std::size_t at = text.find("threads\": "); at != std::string::npos; at = text.find("threads\": ", at + 1), ++counts)
      EXPECT_EQ(text.substr(at + 10, 2), "2,") << record << ": " << text.substr(at > 20 ? at - 20 : 0, 40);
    // Without this check a record holding no thread count at all would pass the loop above.
    EXPECT_GT(counts, 0) << record;
  }

  // The members of every GMT set found among the table's genes, counted here
  // from the example's own files.
  std::set<std::string> tableGenes;
  {
    std::ifstream in(example + "/expression.tsv");
    std::string line;
    // The first line is the header and names no gene.
    std::getline(in, line);
    while (std::getline(in, line)) tableGenes.insert(line.substr(0, line.find('\t')));
  }
  std::map<std::string, int> matchedSize;
  for (const char* gmt : {"/btm.gmt", "/kegg.gmt"}) {
    std::ifstream in(example + gmt);
    for (std::string line; std::getline(in, line);) {
      const std::vector<std::string> f = fieldsOf(line, '\t');
      // A set, so a gene listed twice in one line counts once.
      std::set<std::string> members;
      // A GMT line holds the set's name and a description before its genes, hence the start at 2.
      for (std::size_t i = 2; i < f.size(); ++i)
        if (tableGenes.count(f[i])) members.insert(f[i]);
      // The name is the key for looking up results later, so a name found twice, even across the
      // two files, stops the test.
      ASSERT_TRUE(matchedSize.emplace(f[0], static_cast<int>(members.size())).second) << f[0];
    }
  }
  // DEGs.txt: Index, nGenesInGeneSet, statLS, pLS, statKS, pKS after two heading lines.
  std::map<int, std::vector<std::string>> engineRow;
  const std::vector<std::string> degs = splitLines(readWholeFile(out + "/DEGs.txt"));
  for (std::size_t i = 2; i < degs.size(); ++i) {
    const std::vector<std::string> f = fieldsOf(degs[i], ' ');
    ASSERT_EQ(f.size(), 6u) << degs[i];
    // Rows are kept by their Index, so the comparison below does not depend on the order of lines
    // in either file.
    engineRow[std::stoi(f[0])] = f;
  }
  const std::vector<std::string> results = splitLines(readWholeFile(out + "/results.tsv"));
  ASSERT_GT(results.size(), 1u);
  const std::vector<std::string> header = fieldsOf(results[0], '\t');
  std::map<std::string, std::size_t> column;
  // Columns are found by name from here on, so new or moved columns in results.tsv do not break
  // the test.
  for (std::size_t c = 0; c < header.size(); ++c) column[header[c]] = c;
  for (const char* name : {"number", "name", "size", "pLS", "pKS"}) ASSERT_TRUE(column.count(name)) << name;
  EXPECT_EQ(results.size() - 1, engineRow.size());
  int kept = 0;
  // Only sets with 5 to 500 matched genes are expected in the engine's output. The limits apply to
  // the genes found in the table, not to the length of the GMT line.
  for (const auto& [name, size] : matchedSize) kept += size >= 5 && size <= 500;
  EXPECT_EQ(static_cast<int>(engineRow.size()), kept);
  for (std::size_t r = 1; r < results.size(); ++r) {
    const std::vector<std::string> f = fieldsOf(results[r], '\t');
    const int number = std::stoi(f[column["number"]]);
    ASSERT_TRUE(engineRow.count(number)) << results[r];
    const std::vector<std::string>& e = engineRow[number];
    // results.tsv gives p to six significant digits.
    EXPECT_NEAR(std::stod(f[column["pLS"]]), std::stod(e[3]), 5e-6 * std::stod(e[3])) << results[r];
    // Rounding to six significant digits moves a value by at most 5e-6 of itself, the worst case
    // being a mantissa near 1. The tolerance therefore scales with p, and a p of 0 must match
    // exactly.
    EXPECT_NEAR(std::stod(f[column["pKS"]]), std::stod(e[5]), 5e-6 * std::stod(e[5])) << results[r];
    ASSERT_TRUE(matchedSize.count(f[column["name"]])) << "not a set of the GMT files: " << f[column["name"]];
    // The size is checked along two ways: the count made here against the engine's, then the
    // table's against the engine's.
    EXPECT_EQ(matchedSize[f[column["name"]]], std::stoi(e[1])) << f[column["name"]];
    EXPECT_EQ(std::stoi(f[column["size"]]), std::stoi(e[1]));
  }
}

// --null exact: the engine runs without random sets (no calibration), and
// the results carry the exact tails as the sets' p-values.
TEST(Analyze, TheBundledStudyInExactMode) {
  const std::string example = testDataPath("../examples/influenza");
  ScratchFolder folder;
  const std::string out = folder.file("flu");
  std::vector<std::string> args = analyzeArguments(example, out);
  // erase needs a valid position, so this relies on analyzeArguments having put --approximate in
  // the list.
  args.erase(std::find(args.begin(), args.end(), "--approximate"));
  // end() - 2 is the position of --out, so the new words go in before it and the folder stays
  // last.
  args.insert(args.end() - 2, {"--null", "exact"});
  const EngineRun run = runEngineBinary(args, {"GSENGINE_THREADS=2"});
  ASSERT_EQ(run.exitStatus, 0) << run.errors;
  EXPECT_EQ(run.errors.find("calibrating"), std::string::npos) << run.errors;
  EXPECT_NE(readWholeFile(out + "/engine.log").find("Exact null tails will be used"), std::string::npos);
  EXPECT_EQ(readWholeFile(out + "/class_perm_params.txt"), "0.05 0 0 123456789 0\n");
  const std::vector<std::string> results = splitLines(readWholeFile(out + "/results.tsv"));
  ASSERT_GT(results.size(), 1u);
  const std::vector<std::string> header = fieldsOf(results[0], '\t');
  std::map<std::string, std::size_t> column;
  for (std::size_t c = 0; c < header.size(); ++c) column[header[c]] = c;
  for (const char* name : {"pLS", "pKS", "pLS_exact", "pKS_exact"}) ASSERT_TRUE(column.count(name)) << name;
  for (std::size_t r = 1; r < results.size(); ++r) {
    const std::vector<std::string> f = fieldsOf(results[r], '\t');
    // The fields are compared as text, so the two columns must agree to the last printed digit.
    EXPECT_EQ(f[column["pLS"]], f[column["pLS_exact"]]) << results[r];
    EXPECT_EQ(f[column["pKS"]], f[column["pKS_exact"]]) << results[r];
  }
}

TEST(Analyze, OnAnEightyColumnTerminalNoRedrawnLineIsWiderThanIt) {
  const std::string example = testDataPath("../examples/influenza");
  ScratchFolder folder;
  int status = -1;
  const std::string shown = runOnTerminal(analyzeArguments(example, folder.file("flu")), status);
  // Both conditions are needed: a program that ran without printing would leave a status other
  // than -1, and that has to fail the test, not skip it.
  if (shown.empty() && status == -1) GTEST_SKIP() << "no pseudo-terminal could be had";
  ASSERT_EQ(status, 0) << shown;
  std::size_t redraws = 0, pieces = 0;
  std::string piece;
  // The added newline closes the last piece, which would otherwise go unchecked if the output
  // ended without one.
  for (const char c : shown + "\n") {
    if (c != '\r' && c != '\n') {
      piece += c;
      continue;
    }
    // Lines written once may wrap; a redrawn one must not.
    if (piece.starts_with("[")) {
      // A piece that opens with a bracket is a drawing of the bar. If it were wider than the
      // terminal it would wrap, and the carriage return would then go back only to the start of
      // its last row.
      EXPECT_LE(piece.size(), 80u) << piece;
      ++redraws;
    }
    pieces += piece.empty() ? 0 : 1;
    piece.clear();
  }
  EXPECT_GT(redraws, 1u) << shown;
  // More pieces than redraws means that ordinary lines were shown as well as the bar.
  EXPECT_GT(pieces, redraws);
  EXPECT_EQ(shown.find("run it with"), std::string::npos) << shown;
  EXPECT_NE(shown.find("/report.html"), std::string::npos) << shown;
}

TEST(Analyze, ItsFolderHoldsWhatPrepareAndTheEngineWouldHaveWritten) {
  const std::string example = testDataPath("../examples/influenza");
  ScratchFolder folder;
  const std::string analyzed = folder.file("analyzed"), prepared = folder.file("prepared");
  std::vector<std::string> args = analyzeArguments(example, analyzed);
  // The direct mode: the draws of the random sets are part of the results.
  args.erase(std::find(args.begin(), args.end(), "--approximate"));
  // The words go right after the command, so the command stays at index 0 and the folder at the
  // end for the changes below.
  args.insert(args.begin() + 1, {"--null", "direct"});
  ASSERT_EQ(runEngineBinary(args, {"GSENGINE_THREADS=3"}).exitStatus, 0);
  args[0] = "prepare";
  // prepare takes its folder as a plain argument, so --out goes and the last word becomes the new
  // folder.
  args.erase(std::find(args.begin(), args.end(), "--out"));
  args.back() = prepared;
  ASSERT_EQ(runEngineBinary(args).exitStatus, 0);
  // This run uses 2 threads where analyze used 3, so the comparison also shows that the results do
  // not depend on the thread count.
  const EngineRun engine = runEngineBinary({prepared, "--threads", "2"});
  ASSERT_EQ(engine.exitStatus, 0) << engine.console;
  // Equality is tested inside EXPECT_TRUE, so a mismatch names the file and does not print both
  // contents.
  for (const char* name : {"class_perm_params.txt", "LR_data.txt", "GeneSet_data.txt", "Regpar.txt", "Pvalues.txt",
                           "GeneResults.txt", "DEGs.txt", "Success.txt"})
    EXPECT_TRUE(readWholeFile(analyzed + "/" + name) == readWholeFile(prepared + "/" + name)) << name;
  // engine.log holds the console output first and then the error output, as one text.
  EXPECT_EQ(readWholeFile(analyzed + "/engine.log"), engine.console + engine.errors);
}

TEST(Analyze, AFolderInUseAndABadThreadCountAreRefusedBeforeAnythingIsWritten) {
  const std::string example = testDataPath("../examples/influenza");
  ScratchFolder folder;
  const std::string out = folder.file("flu");
  const EngineRun badThreads = runEngineBinary(analyzeArguments(example, out), {"GSENGINE_THREADS=many"});
  EXPECT_EQ(badThreads.exitStatus, 2);
  EXPECT_EQ(badThreads.errors, "error: GSENGINE_THREADS must be a whole number from 1 to 4096, not 'many'\n");
  // The folder did not exist before, so its absence shows that the refusal came before it was
  // created.
  EXPECT_FALSE(fileExists(out));

  // The folder has to exist before the lock on it can be taken.
  std::filesystem::create_directory(out);
  FolderLock lock;
  bool busy = false;
  std::string error;
  // The test's own process holds the lock until the test ends, so both commands below, run as
  // separate processes, find the folder in use.
  ASSERT_TRUE(lock.acquire(out, FolderLockMode::exclusive, busy, error)) << error;
  for (const char* command : {"analyze", "prepare"}) {
    std::vector<std::string> args = analyzeArguments(example, out);
    if (std::string(command) == "prepare") {
      args[0] = "prepare";
      args.erase(std::find(args.begin(), args.end(), "--out"));
    }
    const EngineRun inUse = runEngineBinary(args);
    EXPECT_EQ(inUse.exitStatus, 2) << command;
    EXPECT_NE(inUse.errors.find("error: " + out + " is in use by another gsengine run\n"), std::string::npos)
        << command << ": " << inUse.errors;
    // The folder itself was made by the test, so an input file of the engine is looked for
    // instead.
    EXPECT_FALSE(fileExists(out + "/LR_data.txt")) << command;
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
  // No output at all passes too; what fails is any line that is not a warning.
  for (const std::string& line : splitLines(quiet.errors)) EXPECT_TRUE(line.starts_with("warning: ")) << line;

  args = analyzeArguments(example, folder.file("flu2"));
  *std::find(args.begin(), args.end(), "77,0") = "77,5";  // no sample of class 5
  const EngineRun refused = runEngineBinary(args);
  EXPECT_EQ(refused.exitStatus, 2);
  EXPECT_NE(refused.errors.find("error: --classes names '5', which no sample of " + example + "/expression.tsv has in column "
                                "'hours' of " + example + "/samples.tsv; the column holds '0' (17), '77' (17)"),
            std::string::npos)
      << refused.errors;
  // Like the bad thread count above, a class without samples must be refused before the folder is
  // made.
  EXPECT_FALSE(fileExists(folder.file("flu2")));
}

}  // namespace
