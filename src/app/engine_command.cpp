/*
 * Reads the engine's own command line into an EngineCommand and hands it to the run. Help, version
 * and an option in the folder's place are answered first, from the first word alone. The remaining
 * words go through a CLI11 parser that serves as a splitter, while the checks of values and the
 * wording of most refusals are done here. A bad option does not stop the reading with an
 * exception: its reason is stored in the command's refusal, which travels on to runEngineFolder. A
 * folder that holds a gene table's study is turned away just before that call.
 */
#include "app/engine_command.h"

#include <cstdlib>

#include <CLI/CLI.hpp>

#include "study/report/ranked_folder.h"
#include "core/outcome.h"
#include "core/parallel_loops.h"
#include "core/whole_numbers.h"
#include "engine/folder_contract.h"
#include "engine/output_format.h"

namespace {

// The short form that accompanies a refusal; --help prints the long text below instead.
const char* const kUsageLine =
    "usage: gsengine FOLDER [--threads N] [--sets FROM:TO | --relabellings FROM:TO] [--seed N] [--null MODE] | "
    "gsengine merge FOLDER";
// The limits in this text and in kOptions are typed by hand, while takeValue checks against the
// bounds constants, so a changed bound has to be changed in all these places.
const char* const kUsage =
    "usage: gsengine FOLDER [--threads N] [--sets FROM:TO | --relabellings FROM:TO] [--seed N] [--null MODE]\n"
    "                       [--permutations B]\n"
    "       gsengine merge FOLDER\n"
    "       gsengine prepare|analyze|report ...  (from a study's own files; see gsengine COMMAND --help)\n"
    "\n"
    "Tests every gene of a study and scores every gene set, reading and writing\n"
    "text files in FOLDER.\n"
    "\n"
    "reads:  class_perm_params.txt  the five settings\n"
    "        LR_data.txt            design counts, class sizes, survival times, log-ratios\n"
    "        GeneSet_data.txt       the gene sets as lists of gene numbers\n"
    "        Covariates.txt         when present: covariates beside the class in every\n"
    "                               gene's model (a line of values per term)\n"
    "writes: Success.txt            0 while running, 1 when the run finished\n"
    "        Regpar.txt             variance model parameters\n"
    "        Pvalues.txt            one p-value per analysed gene\n"
    "        GeneResults.txt        every gene's statistic and p-value, and whether analysed\n"
    "        DEGs.txt               gene sets ranked by their LS p-value\n"
    "        GeneSetExact.txt       every gene set's exact null tails, whatever the mode\n"
    "        RunRecord.txt          the null mode, seed, threads, design and inputs of the run\n"
    "        GeneSetNull.txt        with --null permutation: how the p-values were\n"
    "                               made, and the random-set p-values beside\n"
    "\n"
    "--threads N  threads to use, 1 to 4096 (default: all cores, or GSENGINE_THREADS)\n"
    "--sets FROM:TO  a shard: score only gene sets FROM..TO (1-based, inclusive)\n"
    "             and write only DEGs.part-FROM-TO.txt; shards of one folder may\n"
    "             run at the same time (they need the fixed seed). `gsengine merge\n"
    "             FOLDER` then joins all parts into the Regpar.txt, Pvalues.txt,\n"
    "             DEGs.txt and Success.txt of one run, byte for byte (with --null\n"
    "             permutation GeneSetNull.txt too; every shard runs all B relabellings)\n"
    "--relabellings FROM:TO  a shard of --null permutation: run only the relabelled\n"
    "             studies FROM..TO of the B, for every set, and write only\n"
    "             DEGs.part-relabellings-FROM-TO.txt; merge adds up the counts of\n"
    "             the parts into one run's files\n"
    "--seed N     seed the random gene sets with N (1 to 2147483646) instead of\n"
    "             what the seed setting gives (non-zero: 123456789; 0: the clock,\n"
    "             drawn once and recorded in RunRecord.txt, so a run can be repeated)\n"
    "--null MODE  how gene set p-values are had, instead of the settings file's\n"
    "             choice: direct (100000 random sets per set), approximate\n"
    "             (calibrated tables) or exact (the null tails computed, no\n"
    "             random sets; p-values far below 1e-5 keep their size)\n"
    "             or permutation (B relabellings of the arrays, every gene tested\n"
    "             and every set scored again: self-contained, it holds for\n"
    "             correlated genes; the settings' random-set p-values go beside,\n"
    "             into GeneSetNull.txt)\n"
    "--permutations B  relabellings for --null permutation (default 1000); every\n"
    "             distinct relabelling instead when the design has at most B\n"
    "\n"
    "exit status: 0 the run finished (or the gene set file declares no sets)\n"
    "             2 the input is at fault: an argument, a folder in use by another\n"
    "               run, a missing input file, a malformed or out-of-range value,\n"
    "               a failed design or gene set check\n"
    "             1 the system is at fault: a read or write error, a full disk, a\n"
    "               permission, memory, threads, or a signal that ended the run\n"
    "Success.txt is 1 only when the run finished; the result files in FOLDER are\n"
    "then all this run's.\n";

// The options and what each says when its value is missing or not of its form.
struct ValueOption {
  // Spelled with its dashes: the same string registers the option with the parser and selects the
  // branch in takeValue.
  const char* name;
  // Completes a sentence that ends in "give" or "needs a value:", so it has to read on from there.
  const char* wants;
};
// --threads must stay first: problemOf takes values[0] as the thread count and sends the rows from
// 1 on to takeValue. A new row also needs a branch there, or its value is accepted and dropped.
const ValueOption kOptions[] = {
    {"--threads", "a whole number from 1 to 4096"},
    {"--sets", "FROM:TO, the 1-based numbers of the first and last gene set, with 1 <= FROM <= TO (for example --sets 1:500)"},
    {"--relabellings", "FROM:TO, the 1-based numbers of the first and last relabelled study of the B, with 1 <= FROM <= "
                       "TO (for example --relabellings 1:250)"},
    {"--seed", "a whole number from 1 to 2147483646 (the seed setting 0 of class_perm_params.txt asks for the clock's seed)"},
    {"--null", "direct, approximate, exact or permutation"},
    {"--permutations", "the number of random relabellings, a whole number from 1 to 999999999"},
};

// "FROM:TO" with 1 <= FROM <= TO.
bool readSetRange(const std::string& range, int& first, int& last) {
  // "1:500" gives 1 and 500; "500:1" reads as two numbers and then fails the order test. On false
  // the outputs may already have been changed, so the caller must not use them.
  const std::size_t colon = range.find(':');
  return colon != std::string::npos && readWholeNumber(range.substr(0, colon), kSetNumberBounds, first) &&
         readWholeNumber(range.substr(colon + 1), kSetNumberBounds, last) && first <= last;
}

// The value of one option, into the command; false with the reason.
bool takeValue(const std::string& name, const std::string& value, EngineCommand& c, std::string& why) {
  // Starts true, so a name that matches no branch passes without a complaint.
  bool ok = true;
  if (name == "--sets") ok = readSetRange(value, c.firstSet, c.lastSet);
  else if (name == "--relabellings") ok = readSetRange(value, c.firstRelabelling, c.lastRelabelling);
  else if (name == "--seed") ok = c.seedGiven = readWholeNumber(value, kSeedBounds, c.seed);
  else if (name == "--null") ok = c.nullGiven = nullModeOfName(value, c.nullMode);
  else if (name == "--permutations") ok = readWholeNumber(value, kPermutationCountBounds, c.permutations);
  if (ok) return true;
  // For --sets 5:2 the reason reads "--sets 5:2: give FROM:TO, ...", with the typed value repeated
  // so the user can see which word was meant.
  for (const ValueOption& o : kOptions)
    if (name == o.name) why = name + " " + value + ": give " + o.wants;
  return false;
}

// Why the words after the folder cannot be run; empty when they can.
std::string problemOf(const std::vector<std::string>& words, const char* environment, EngineCommand& c) {
  CLI::App parser{"gsengine FOLDER"};
  // Words the parser does not know are collected instead of thrown, so the loop over remaining()
  // can tell an unknown option from a second folder.
  parser.allow_extras();
  // One list per row of kOptions, at the same index. A list, not a single string, so that an
  // option given twice shows up as two values.
  std::vector<std::string> values[std::size(kOptions)];
  // Each option takes exactly one word per use, which leaves a stray word after a value among the
  // extras instead of making it a second value.
  for (std::size_t k = 0; k < std::size(kOptions); ++k)
    parser.add_option(kOptions[k].name, values[k])
        ->expected(1)
        ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll)
        ->allow_extra_args(false);
  // CLI11's parse of a vector takes the words from the back, so they are handed over last first.
  std::vector<std::string> reversed(words.rbegin(), words.rend());
  try {
    parser.parse(reversed);
  } catch (const CLI::ParseError& e) {
    // Only a value missing at the end of the words gets here.
    for (const ValueOption& o : kOptions)
      if (std::string(e.what()).starts_with(std::string(o.name) + ":"))
        return std::string(o.name) + (std::string(o.name) == "--threads" ? " needs a value: " : " : give ") + o.wants;
    return e.what();
  }
  // Which of two values would hold is no guess to make for the user.
  for (std::size_t k = 0; k < std::size(kOptions); ++k)
    if (values[k].size() > 1) return std::string(kOptions[k].name) + " is given twice; give it once";
  // Both branches return, so the first leftover word decides the message. A lone "-" counts as a
  // folder name, not an option.
  for (const std::string& extra : parser.remaining()) {
    if (extra.size() > 1 && extra[0] == '-') return "unknown option '" + extra + "'";
    return "one working folder only: '" + extra + "' is a second one";
  }
  std::string why;
  // Values are taken in the table's order, not as typed, so with two bad values the one earlier in
  // kOptions is reported.
  for (std::size_t k = 1; k < std::size(kOptions); ++k)
    if (!values[k].empty() && !takeValue(kOptions[k].name, values[k][0], c, why)) return why;
  // A null first argument says that --threads was not typed. A result of 0 is the mark of failure,
  // with the reason in `why`.
  c.threads = chooseThreadCount(values[0].empty() ? nullptr : values[0][0].c_str(), environment, why);
  return c.threads == 0 ? why : "";
}

}  // namespace

void readEngineCommand(const std::vector<std::string>& words, const char* threadsFromEnvironment,
                       EngineCommand& command) {
  // Clears whatever an earlier use left, so flags such as seedGiven speak for these words alone.
  command = EngineCommand{};
  // No words is not a refusal here: folderGiven stays false and the caller has to look at it.
  if (words.empty()) return;
  command.folderGiven = true;
  command.folder = words[0];
  const std::vector<std::string> rest(words.begin() + 1, words.end());
  // Looked up in the raw words, in both spellings (--sets 1:5 and --sets=1:5), so that `shard` is
  // set even when the parse below refuses the command.
  for (const std::string& w : rest)
    for (const char* option : {"--sets", "--relabellings"})
      command.shard = command.shard || w == option || w.starts_with(std::string(option) + "=");
  // Options accepted before the failing one have already been stored, so a command with a refusal
  // can be partly filled.
  const std::string why = problemOf(rest, threadsFromEnvironment, command);
  if (!why.empty()) command.refusal = {why, kUsageLine};
}

// Returns the exit status. Help and version are recognised as the first word alone; after a folder
// they go to the option parser.
int runEngineCommand(const std::vector<std::string>& words, std::ostream& console, std::ostream& warnings) {
  if (!words.empty() && (words[0] == "--help" || words[0] == "-h")) {
    console << kUsage;
    return 0;
  }
  if (!words.empty() && words[0] == "--version") {
    console << "gsengine " << GSENGINE_VERSION << '\n';
    return 0;
  }
  // The conditional yields a temporary string, which this reference keeps alive to the end of the
  // function.
  const std::string& first = words.empty() ? std::string() : words[0];
  // A slash marks a path, so a folder whose name starts with a dash can be given as ./-x, or as
  // -x/run; a plain -x is taken for an option.
  if (first.size() > 1 && first[0] == '-' && first.find('/') == std::string::npos) {
    for (const std::string& line :
         {"the working folder comes first, not the option '" + first + "'", std::string(kUsageLine)})
      console << FreeFormLine().text(line).str() << '\n';
    return 2;
  }
  EngineCommand command;
  // getenv gives null when the variable is unset, and that null is passed on as it is to
  // chooseThreadCount.
  readEngineCommand(words, std::getenv("GSENGINE_THREADS"), command);
  // A gene table's folder has no arrays to test: a run would clear its
  // results before finding that out, so it is refused before anything in
  // the folder changes.
  RankedFolderRecord ranked;
  // The folder's record is looked at only for a command that would otherwise run; one with a
  // refusal skips this and takes its reason along to runEngineFolder.
  if (command.folderGiven && command.refusal.empty() && readRankedFolderRecord(command.folder, ranked)) {
    console << FreeFormLine()
                   .text(command.folder + ": the study is a gene table (analyze --ranked), with no arrays for the "
                         "engine to test; its results are kept. Run `gsengine analyze --ranked` again to redo it.")
                   .str()
            << '\n';
    return exitStatusOf(Outcome::refusedInput);
  }
  // A call without words arrives here too, with folderGiven false.
  return runEngineFolder(command, console, warnings);
}
