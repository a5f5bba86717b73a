/*
 * Turns a command line into one run of the engine on a folder and gives back the process exit
 * status. startRun reads the first word as the folder and takes hold of it, and only then lets
 * readOptions check the other words, so a faulty option is refused with the folder already held.
 * What was read is copied into a StudyRequest, which runStudy carries out while the hold is still
 * alive, and the outcome becomes the status. The small parsers report failure by returning false
 * and leave the message to their caller. Both runEngine overloads end in the same call and differ
 * in where warnings go.
 */
#include "engine/run_driver.h"

#include <sys/stat.h>

#include <cstdlib>
#include <cstring>
#include <iostream>
#include <string>

#include "core/outcome.h"
#include "core/parallel_loops.h"
#include "engine/folder_contract.h"
#include "engine/folder_hold.h"
#include "engine/output_format.h"
#include "engine/study_run.h"
#include "engine/termination.h"

namespace {

// Characters of the first word that are kept as the folder's name; the rest is cut off before the
// length is judged.
constexpr std::size_t kFolderHeld = 500;
// The longest name a run accepts. It is below the 500 kept, so a name of 470 characters is still
// seen to be too long after the cut.
constexpr std::size_t kFolderLongest = 450;

// The short form, printed after the reason when a command line is refused; --help prints the long
// text below instead. An option added to readOptions has to be named in both.
const char* const kUsageLine =
    "usage: gsengine FOLDER [--threads N] [--sets FROM:TO | --relabellings FROM:TO] [--seed N] [--null MODE] | "
    "gsengine merge FOLDER";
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
    "        RunSeed.txt            the seed the run used, and where it came from\n"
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
    "             drawn once and recorded in RunSeed.txt, so a run can be repeated)\n"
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

void say(std::ostream& console, const std::string& text) {
  console << FreeFormLine().text(text).str() << '\n';
}

// stat follows links, so a link to a folder counts as one. An empty path gives false, and startRun
// relies on that when it clears the name to say that no folder fits.
bool isFolder(const std::string& path) {
  struct stat info {};
  return !path.empty() && stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// Strips blanks only, not tabs: "study  " becomes "study", and a name of nothing but blanks
// becomes empty.
std::string withoutTrailingBlanks(std::string text) {
  while (!text.empty() && text.back() == ' ') text.pop_back();
  return text;
}

// The reason comes first, then the usage line. The status 2 is the one for input at fault, so
// callers can return this result directly.
int refuseCommandLine(std::ostream& console, const std::string& why) {
  say(console, why);
  say(console, kUsageLine);
  return 2;
}

// "FROM:TO" with 1 <= FROM <= TO, both plain decimal numbers.
bool parseSetRange(const std::string& range, int& first, int& last) {
  // The split is at the first colon. In "1:2:3" the right half is "2:3", which the digit test
  // refuses, so a second colon needs no check of its own.
  const std::size_t colon = range.find(':');
  if (colon == std::string::npos) return false;
  auto number = [](const std::string& digits, int& value) {
    // Nine digits at most, so the largest value is 999999999, which fits an int and keeps
    // std::stoi from throwing. The digit test also keeps out signs and blanks.
    if (digits.empty() || digits.size() > 9 || digits.find_first_not_of("0123456789") != std::string::npos)
      return false;
    value = std::stoi(digits);
    return true;
  };
  // The numbers are stored before their order is compared: "5:3" leaves 5 and 3 in the arguments
  // and still returns false. The values may be used only after true.
  return number(range.substr(0, colon), first) && number(range.substr(colon + 1), last) && first >= 1 &&
         last >= first;
}

// A seed of the random stream: 1 to 2147483646, plain decimal digits.
bool parseSeed(const std::string& digits, int& seed) {
  if (digits.empty() || digits.size() > 10 || digits.find_first_not_of("0123456789") != std::string::npos) return false;
  // Ten digits can reach 9999999999, beyond an int, so the value is read as long long and narrowed
  // only after the range check. 2147483646 passes, 2147483647 does not, and `seed` keeps its old
  // value on refusal.
  const long long value = std::stoll(digits);
  if (value < 1 || value > 2147483646) return false;
  seed = static_cast<int>(value);
  return true;
}

// `--null MODE`: the mode the word names; false for another word.
bool parseNullMode(const std::string& word, GeneSetNullMode& mode) {
  // The match is exact, case included, and `mode` is left untouched when no word fits.
  if (word == "direct") mode = GeneSetNullMode::direct;
  else if (word == "approximate") mode = GeneSetNullMode::approximate;
  else if (word == "exact") mode = GeneSetNullMode::exact;
  else if (word == "permutation") mode = GeneSetNullMode::permutation;
  else return false;
  return true;
}

// Whether the command line asks for a shard (checked in full by readOptions).
bool asksForShard(int argc, const char* const* argv) {
  // The scan starts at 2 because argv[0] is the program and argv[1] the folder. It looks at the
  // option words alone, since the kind of hold must be known before readOptions runs; a shard
  // option with a malformed range therefore still takes the shard's hold.
  for (int i = 2; i < argc; ++i)
    if (std::strcmp(argv[i], "--sets") == 0 || std::strcmp(argv[i], "--relabellings") == 0) return true;
  return false;
}

// The arguments after the folder: `--threads N`, `--sets FROM:TO`,
// `--seed N`, `--null MODE` (nullGiven tells whether it came) and
// `--permutations B` (0 when it did not come).
bool readOptions(int argc, const char* const* argv, const char*& threadOption, int& firstSet,
                 int& lastSet, int& firstRelabelling, int& lastRelabelling, int& seed, bool& nullGiven,
                 GeneSetNullMode& nullMode, int& permutations, std::string& why) {
  // These start values double as the "not yet given" marks for the duplicate check. The ranges,
  // the mode and the permutation count are not reset here and keep what the caller put in them
  // until their option comes.
  threadOption = nullptr;
  bool setsGiven = false, relabellingsGiven = false;
  seed = 0;
  nullGiven = false;
  for (int i = 2; i < argc; ++i) {
    // Each turn handles one option word. Branches that take a value move `i` past it, so the
    // loop's own step lands on the next option.
    const std::string argument = argv[i];
    // Which of two values would hold is no guess to make for the user.
    if ((argument == "--threads" && threadOption != nullptr) || (argument == "--sets" && setsGiven) ||
        (argument == "--relabellings" && relabellingsGiven) ||
        (argument == "--seed" && seed != 0) || (argument == "--null" && nullGiven)) {
      // A null pointer and a seed of 0 can stand for "not given" because a given --threads stores
      // a non-null argument and parseSeed never accepts 0.
      why = argument + " is given twice; give it once";
      return false;
    }
    if (argument == "--threads") {
      if (i + 1 >= argc) {
        why = "--threads needs a value: a whole number from 1 to 4096";
        return false;
      }
      // The word is taken unread; startRun passes it to chooseThreadCount, together with the
      // environment's value.
      threadOption = argv[++i];
    } else if (argument == "--sets") {
      if (i + 1 >= argc || !parseSetRange(argv[i + 1], firstSet, lastSet)) {
        // The value is quoted only when there is one: after a trailing --sets, argv[i + 1] lies
        // past the last argument, so an empty text goes into the message.
        why = std::string("--sets ") + (i + 1 < argc ? argv[i + 1] : "") +
              ": give FROM:TO, the 1-based numbers of the first and last gene set, with "
              "1 <= FROM <= TO (for example --sets 1:500)";
        return false;
      }
      setsGiven = true;
      ++i;
    } else if (argument == "--relabellings") {
      if (i + 1 >= argc || !parseSetRange(argv[i + 1], firstRelabelling, lastRelabelling)) {
        why = std::string("--relabellings ") + (i + 1 < argc ? argv[i + 1] : "") +
              ": give FROM:TO, the 1-based numbers of the first and last relabelled study of the B, with "
              "1 <= FROM <= TO (for example --relabellings 1:250)";
        return false;
      }
      relabellingsGiven = true;
      ++i;
    } else if (argument == "--null") {
      if (i + 1 >= argc || !parseNullMode(argv[i + 1], nullMode)) {
        why = std::string("--null ") + (i + 1 < argc ? argv[i + 1] : "") + ": give direct, approximate, exact or permutation";
        return false;
      }
      nullGiven = true;
      ++i;
    } else if (argument == "--permutations") {
      const std::string text = i + 1 < argc ? argv[i + 1] : "";
      // A missing value has become an empty text and fails here. Nine digits is again the limit
      // that fits an int, and std::stoi in the next condition runs only when this test passed.
      const bool digits = !text.empty() && text.size() <= 9 && text.find_first_not_of("0123456789") == std::string::npos;
      if (!digits || std::stoi(text) < 1) {
        why = "--permutations " + text + ": give the number of random relabellings, a whole number of 1 or more";
        return false;
      }
      permutations = std::stoi(text);
      ++i;
    } else if (argument == "--seed") {
      if (i + 1 >= argc || !parseSeed(argv[i + 1], seed)) {
        why = std::string("--seed ") + (i + 1 < argc ? argv[i + 1] : "") +
              ": give a whole number from 1 to 2147483646 (the seed setting 0 of " + kSettingsFileName +
              " asks for the clock's seed)";
        return false;
      }
      ++i;
    } else if (argument.size() > 1 && argument[0] == '-') {
      // Words of two or more characters that begin with a dash end here. A lone "-" does not, and
      // is reported as a second folder.
      why = "unknown option '" + argument + "'";
      return false;
    } else {
      why = "one working folder only: '" + argument + "' is a second one";
      return false;
    }
  }
  return true;
}

// From the command line to the stages, with the folder locked and marked
// unfinished before any check that can refuse the run.
int startRun(int argc, const char* const* argv, std::ostream& console, std::ostream& warnings) {
  if (argc < 2) {
    // Without a folder there is nothing to hold or mark, so this refusal can come before
    // everything else.
    say(console, "No working path is supplied. Program stops.");
    return 2;
  }
  const std::string first = argv[1];
  // Help and version are recognised only as the first word and are answered before any folder is
  // touched.
  if (first == "--help" || first == "-h") {
    console << kUsage;
    return 0;
  }
  if (first == "--version") {
    console << "gsengine " << GSENGINE_VERSION << '\n';
    return 0;
  }
  // A folder whose name begins with a dash can still be given with a slash in it: "./-study" or
  // "-study/" passes, while "-study" is taken for an option.
  if (first.size() > 1 && first[0] == '-' && first.find('/') == std::string::npos)
    return refuseCommandLine(console, "the working folder comes first, not the option '" + first + "'");
  // Two names are kept from here on: `folder` is the one a run would use, `named` the one that is
  // locked. They differ for a first word of 600 characters, where `folder` is cut at 500 and
  // `named` is the whole word without its trailing blanks.
  std::string folder = withoutTrailingBlanks(first.substr(0, kFolderHeld));
  // A name too long to be used still names a folder whose 1 must not stay.
  std::string named = folder.size() > kFolderLongest ? withoutTrailingBlanks(first) : folder;
  // Blanks at the end are part of a folder's name here: a folder named so is
  // used as given, and no other folder (the name without them) is ever
  // written for it.
  const bool endsInBlank = !first.empty() && first.back() == ' ';
  // For "study " the folder of exactly that name is used if there is one. If not, `named` is
  // emptied, so no lock is taken and the run ends at the missing-folder message, even when "study"
  // exists.
  if (endsInBlank) {
    if (isFolder(first))
      folder = named = first;
    else
      named.clear();
  }

  // Shards of one folder run side by side and leave the folder's files to
  // the whole run and the merge, which hold it alone.
  const bool shard = asksForShard(argc, argv);
  // Declared at function level so that the hold lasts through runStudy; in the block below it
  // would end before the options are read.
  HeldFolder held;
  if (isFolder(named)) {
    std::string message;
    // A whole run and a shard take different holds. A failure is not always the user's fault, so
    // the status comes from the outcome and is not a fixed 2.
    const Outcome o = shard ? holdFolderForShard(named, held, message) : holdFolder(named, held, message);
    if (o != Outcome::finished) {
      say(console, message);
      return exitStatusOf(o);
    }
  }
  // Checked after the hold on purpose: a folder with an overlong name has by now been held through
  // `named`, although no run will use it.
  if (folder.size() > kFolderLongest) {
    say(console, "Workpath name is too long. Stop");
    return 2;
  }
  // A failed hold has already returned above, so no lock here means that `named` was not a folder.
  if (!held.lock.held()) {
    console << FreeFormLine().text("exists").integer(0).str() << '\n';
    console << ' ' << folder << " folder does not exist. Program terminated." << '\n';
    // Explains the refusal when `folder`, which has lost its trailing blanks, may well exist under
    // the printed name.
    if (endsInBlank)
      say(console, "the folder name '" + first + "' ends in a blank, and no folder has that name; blanks are part of a "
                   "folder's name, so the run does not use '" + folder + "' in its place");
    return 2;
  }
  const char* threadOption = nullptr;
  // Zero means "not given" in all of these: the parsers accept only numbers from 1 up, so a given
  // value cannot be mistaken for it.
  int firstSet = 0, lastSet = 0, firstRelabelling = 0, lastRelabelling = 0, seed = 0;
  std::string why;
  bool nullGiven = false;
  GeneSetNullMode nullMode = GeneSetNullMode::direct;
  int permutations = 0;
  if (!readOptions(argc, argv, threadOption, firstSet, lastSet, firstRelabelling, lastRelabelling, seed, nullGiven,
                   nullMode, permutations, why))
    return refuseCommandLine(console, why);
  // The command line's value and the environment's are both handed over. A result of 0 is a
  // refusal with its reason in `why`.
  const int threads = chooseThreadCount(threadOption, std::getenv("GSENGINE_THREADS"), why);
  if (threads == 0) return refuseCommandLine(console, why);

  StudyRequest request;
  request.folder = folder;
  // Tells runStudy that the folder is already held; `held` above must therefore stay alive until
  // the call returns.
  request.callerHoldsFolder = true;
  request.firstSet = firstSet;
  request.lastSet = lastSet;
  request.firstRelabelling = firstRelabelling;
  request.lastRelabelling = lastRelabelling;
  request.threads = threads;
  // --seed N: seed N, whatever the seed setting says.
  request.seedFromSettings = seed == 0;
  request.seed = seed;
  // The mode set below counts only when --null came; otherwise this flag sends the run to the
  // settings file.
  request.nullModeFromSettings = !nullGiven;
  request.nullMode = nullMode;
  // Without --permutations the count is 0, and the request keeps its own default.
  if (permutations > 0) request.permutations = permutations;
  // Both callbacks refer to the caller's streams and do not copy them, so the request must not be
  // used after this function returns.
  request.progress.consoleLine = [&console](const std::string& line) { console << line << '\n'; };
  request.progress.warningLine = [&warnings](const std::string& line) { warnings << line << '\n'; };
  StudyResults results;
  // The results are not looked at here; the exit status depends only on the kind of outcome.
  return exitStatusOf(runStudy(request, results).kind);
}

}  // namespace

int runEngine(int argc, const char* const* argv, std::ostream& console) {
  // Callers that give no warning stream get the warnings on standard error, apart from the console
  // lines.
  return runEngine(argc, argv, console, std::cerr);
}

int runEngine(int argc, const char* const* argv, std::ostream& console, std::ostream& warnings) {
  // The lambda holds references to this call's arguments, so it is valid only until runEngine
  // returns. Its value is startRun's exit status.
  return runToTheEnd(console, "run", "the storage for the study could not be had",
                     [&] { return startRun(argc, argv, console, warnings); });
}
