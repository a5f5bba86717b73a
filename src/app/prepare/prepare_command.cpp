/*
 * Defines the `prepare` subcommand and runs it. Option values are parsed by CLI11 straight into a
 * PrepareOptions, with words and ranges refused during parsing by the shared validators. Once
 * parsing has succeeded, the callback settles the thread count, records the typed words and hands
 * everything to prepareStudy. The outcome reaches the caller through exitStatus.
 */
#include "app/prepare/prepare_command.h"

#include <iostream>
#include <memory>

#include "app/option_checks.h"
#include "app/step_ending.h"
#include "app/thread_count.h"

// CLI11 keeps references to the fields of `o` and writes to them while parsing, so `o` must
// outlive the parse. Defaults must already be in the fields, because capture_default_str copies
// them into the help text at this point.
void addPrepareOptions(CLI::App& command, PrepareOptions& o) {
  command.add_option("--expression", o.expression,
                     "gene-by-sample table: TSV, CSV or GCT 1.2, plain or gzip; first column the gene identifier, header row the samples")
      ->required()
      ->group("Inputs");
  command.add_option("--samples", o.samples,
                     "sample sheet (TSV/CSV with a header row, one row per sample) or a categorical CLS file")
      ->required()
      ->group("Inputs");
  // A list option would otherwise swallow the bare words after it. With extra arguments off, each
  // --gene-sets takes one file, and in `--gene-sets a.gmt out` the word `out` is left for
  // OUT_FOLDER.
  command.add_option("--gene-sets", o.geneSets, "GMT file of gene sets, plain or gzip (repeatable)")
      ->required()
      ->allow_extra_args(false)
      ->group("Inputs");
  command.add_option("--id-column", o.idColumn,
                     "the table's identifier column, by header name or 1-based number (default: the first)")
      ->group("Inputs");
  command.add_option("--sample-column", o.sampleColumn, "the sheet's column of sample identifiers (default: the first)")
      ->group("Inputs");
  command.add_flag("--counts", o.counts,
                   "the table holds RNA-seq read counts: barely counted genes are left out (edgeR's filterByExpr "
                   "rule), libraries TMM-normalised and each gene tested on its log2-CPM (prior count 2)")
      ->group("Inputs");

  // The choice is checked while parsing, so no other word gets as far as prepareStudy.
  command.add_option("--design", o.design, "two-class, multi-class, paired or survival")
      ->required()
      ->check(choiceCheck({"two-class", "multi-class", "paired", "survival"}))
      ->group("Design");
  command.add_option("--class-column", o.classColumn, "the sheet's column of classes (class designs and paired)")
      ->group("Design");
  // The delimiter splits `77,0` into two classes in the order typed. In `--classes 77 0` the
  // second word is not taken as a class; classesWordsProblem words the message for that mistake.
  command.add_option("--classes", o.classes,
                     "classes in order, comma-separated (two-class and paired: the first is class 1; others are left out)")
      ->delimiter(',')
      ->allow_extra_args(false)
      ->group("Design");
  command.add_option("--pair-column", o.pairColumn, "paired: the sheet's column of pair identifiers")->group("Design");
  command.add_option("--covariates", o.covariates,
                     "sheet columns that enter every gene's model beside the class, comma-separated (numbers as "
                     "numbers, text as a factor whose first level in the sheet is the reference)")
      ->delimiter(',')
      ->allow_extra_args(false)
      ->group("Design");
  command.add_option("--factors", o.factors,
                     "covariate columns of numeric codes (batch 1..5) taken as factors, comma-separated; "
                     "they need not be repeated in --covariates")
      ->delimiter(',')
      ->allow_extra_args(false)
      ->group("Design");
  command.add_option("--time-column", o.timeColumn, "survival: the sheet's column of survival times")->group("Design");
  command.add_option("--event-column", o.eventColumn,
                     "survival: the sheet's column of events (1/0, yes/no, true/false, dead/alive)")
      ->group("Design");

  command.add_option("--duplicates", o.duplicates,
                     "repeated gene identifiers: refused unless 'first' (keep the first row) or 'mean' (mean of the rows)")
      ->check(choiceCheck({"first", "mean"}))
      ->group("Genes and sets");
  command.add_flag("--ignore-case", o.ignoreCase, "match gene set members to identifiers regardless of case")
      ->group("Genes and sets");
  command.add_flag("--strip-version", o.stripVersion,
                   "take a version suffix off identifiers and members (ENSG00000141510.16 -> ENSG00000141510)")
      ->group("Genes and sets");
  // The number checks are attached with transform, not check, because they rewrite the text: "042"
  // is handed on as "42". CLI11 discards changes made by a validator attached with check, and its
  // own conversion would then see the leading zero.
  command.add_option("--min-size", o.minSize, "smallest matched gene set size kept")
      ->capture_default_str()
      ->transform(wholeNumberCheck(kSetSizeBounds))
      ->group("Genes and sets");
  command.add_option("--max-size", o.maxSize, "largest matched gene set size kept (at most 5000)")
      ->capture_default_str()
      ->transform(wholeNumberCheck(kSetSizeBounds))
      ->group("Genes and sets");

  // The ends are excluded here: 0.05 passes, while 0 and 1 are refused.
  command.add_option("--alpha", o.alpha, "the report lists every gene set with qLS or qKS at or below alpha, besides its top table")
      ->capture_default_str()
      ->check(fractionCheck(false))
      ->group("Settings");
  // The lower bound is written as 0 rather than taken from kSeedBounds, because 0 is a request to
  // draw a seed. The upper bound is the shared one.
  command.add_option("--seed", o.seed, "seed of the random gene sets, 1 to 2147483646 (0: drawn from the clock once and recorded in RunRecord.txt)")
      ->capture_default_str()
      ->transform(wholeNumberCheck(0, kSeedBounds.highest))
      ->group("Settings");
  command.add_flag("--approximate", o.approximate,
                   "gene set p-values from calibrated tables (faster) instead of 100000 random sets per set")
      ->group("Settings");
  // The mode is kept in its own field, apart from the --approximate flag, and nothing at this
  // point compares the two. A command line with both reaches prepareStudy with both set.
  command.add_option("--null", o.nullMode,
                     "how gene set p-values are had: exact (the default: the null tails computed, no random "
                     "sets; the engine is then run with --null exact), direct (100000 random sets per set), "
                     "approximate (as --approximate) or permutation (relabellings of the arrays: self-contained, holds for "
                     "correlated genes; the competitive p-values of --approximate or the exact tails beside)")
      ->check(choiceCheck({"direct", "approximate", "exact", "permutation"}))
      ->group("Settings");
  // Only the range is checked during parsing; the count is accepted whatever --null says.
  command.add_option("--permutations", o.permutations, "relabellings for --null permutation")
      ->capture_default_str()
      ->transform(wholeNumberCheck(kPermutationCountBounds))
      ->group("Settings");
  command.add_flag("--variance-model", o.varianceModel,
                   "fit the randomized variance model; only genes of the use filter are analysed")
      ->group("Settings");
  // Unlike alpha, this fraction may be 0 or 1; 1 asks for presence on every array or pair.
  command.add_option("--min-present", o.minPresent,
                     "use filter of the variance model: a gene is used when present on at least this fraction of the "
                     "arrays (pairs) and not constant")
      ->capture_default_str()
      ->check(fractionCheck(true))
      ->group("Settings");
  command.add_flag("--force", o.force, "write into a folder that holds other files too (inputs are never overwritten)");
}

// The callback runs during the later parse, after this function has returned. It holds exitStatus
// and typedWords by reference, so the caller must keep both alive until parsing has ended.
void addPrepareCommand(CLI::App& app, const std::vector<std::string>& typedWords, int& exitStatus) {
  CLI::App* command = app.add_subcommand("prepare", "write a study folder the engine runs on, from an expression table, "
                                                    "a sample sheet and GMT gene sets");
  // These values are shared with the callback, whose copies of the pointers keep them alive as
  // long as the subcommand. Plain locals would be gone by the time CLI11 stores the parsed values
  // in them.
  auto options = std::make_shared<PrepareOptions>();
  auto outFolder = std::make_shared<std::string>();
  // The range check refuses 0 on the command line, so a 0 still here at run time means --threads
  // was not given.
  auto threads = std::make_shared<int>(0);
  addPrepareOptions(*command, *options);
  command->add_option("OUT_FOLDER", *outFolder, "the study folder to write")->required();
  command->add_option("--threads", *threads, "threads that read and write (default: all cores, or GSENGINE_THREADS)")
      ->transform(threadCountCheck());
  command->callback([&exitStatus, &typedWords, options, outFolder, threads]() {
    // A thread count that cannot be settled ends the command with status 2 before prepareStudy is
    // called, so no study is prepared.
    if (!resolveThreadCount(*threads, options->threads, std::cerr)) {
      exitStatus = 2;
      return;
    }
    options->commandLine = typedWords;
    // prepareStudy finishes before sayStepEnding is entered, since its result is the argument.
    // Both write to standard error, so the ending comes after the messages of the work itself, and
    // the value returned becomes the exit status.
    exitStatus = sayStepEnding(prepareStudy(*options, *outFolder, std::cerr), std::cerr);
  });
}
