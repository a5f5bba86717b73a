/*
 * Checks the options as given one after another and copies them into typed values, stopping at the
 * first refusal. Names are resolved first, since later checks depend on them: the duplicate rule
 * against read counts, the design against class names, and the null mode against the approximate
 * flag. A refusal travels back as a value whose message names the option in the caller's own
 * spelling. By then some typed fields may already be set, so they count only when the outcome is
 * finished.
 */
#include "study/study_options.h"

#include "core/parallel_loops.h"
#include "core/whole_numbers.h"
#include "study/prepare/delimited_text.h"
#include "study/prepare/prepare_options.h"

namespace {

OptionCheck refused(std::string message) { return {Outcome::refusedInput, std::move(message)}; }

// An empty name means the option was not given and selects refuse; an unknown name returns false
// and leaves the rule untouched.
bool duplicateRuleOf(const std::string& name, DuplicateRule& rule) {
  if (name.empty() || name == "refuse")
    rule = DuplicateRule::refuse;
  else if (name == "first")
    rule = DuplicateRule::first;
  else if (name == "mean")
    rule = DuplicateRule::mean;
  else
    return false;
  return true;
}

// --null, or without it --approximate: approximate, else exact (deterministic,
// no floor at 1e-5, and the fastest).
OptionCheck checkNullMode(const PrepareOptions& o, StudyOptions& typed) {
  const auto name = [&o](std::string_view flag) { return optionName(flag, o.spelling); };
  if (o.nullMode.empty())
    typed.nullMode = o.approximate ? GeneSetNullMode::approximate : GeneSetNullMode::exact;
  else if (!nullModeOfName(o.nullMode, typed.nullMode))
    return refused(name("null") + " " + shownValue(o.nullMode) + " is none of direct, approximate, exact, permutation");
  // The permutation null keeps --approximate's random-set p-values beside.
  if (o.approximate && !o.nullMode.empty() && typed.nullMode != GeneSetNullMode::approximate &&
      typed.nullMode != GeneSetNullMode::permutation)
    return refused(name("approximate") + " and " + name("null") + " " + o.nullMode + " ask for different null modes: give one");
  // Set in two cases: the approximate null itself, or a permutation run that was also given
  // --approximate.
  typed.approximateTables = typed.nullMode == GeneSetNullMode::approximate ||
                            (typed.nullMode == GeneSetNullMode::permutation && o.approximate);
  return {};
}

}  // namespace

OptionCheck checkStudyOptions(const PrepareOptions& o, StudyOptions& typed) {
  const auto name = [&o](std::string_view flag) { return optionName(flag, o.spelling); };
  if (!designKindOf(o.design, typed.design))
    return refused(name("design") + " " + shownValue(o.design) + " is none of two-class, multi-class, paired, survival");
  if (!duplicateRuleOf(o.duplicates, typed.duplicates))
    return refused(name("duplicates") + " " + shownValue(o.duplicates) + " is neither first nor mean");
  if (o.minSize < 1) return refused(name("min-size") + " " + std::to_string(o.minSize) + ": a gene set needs at least 1 member");
  if (o.maxSize > kLargestEngineSet)
    return refused(name("max-size") + " " + std::to_string(o.maxSize) + ": the engine takes gene sets of at most 5000 members");
  // With the two checks above, this leaves 1 <= minSize <= maxSize <= kLargestEngineSet.
  if (o.maxSize < o.minSize)
    return refused(name("max-size") + " " + std::to_string(o.maxSize) + " is below " + name("min-size") + " " +
                   std::to_string(o.minSize));
  // Written as a negated range so that NaN, which fails every comparison, is refused too.
  if (!(o.alpha > 0.0 && o.alpha < 1.0)) return refused(name("alpha") + " must lie between 0 and 1");
  if (!(o.minPresent >= 0.0 && o.minPresent <= 1.0)) return refused(name("min-present") + " must lie between 0 and 1");
  // This bound also keeps the casts to int further down within range.
  if (o.seed < 0 || o.seed > kSeedBounds.highest)
    return refused(name("seed") + " " + std::to_string(o.seed) +
                   ": give a whole number from 1 to 2147483646, or 0 for a seed drawn from the clock");
  if (OptionCheck mode = checkNullMode(o, typed); mode.kind != Outcome::finished) return mode;
  // The command line checks its own words; a package's caller reaches here directly.
  if (o.threads < 1 || o.threads > kMostThreads)
    return refused(name("threads") + " " + std::to_string(o.threads) + ": give a whole number from 1 to " +
                   std::to_string(kMostThreads));
  if (o.permutations < kPermutationCountBounds.lowest || o.permutations > kPermutationCountBounds.highest)
    return refused(name("permutations") + ": " + wholeNumberProblem(std::to_string(o.permutations), kPermutationCountBounds));
  // The mean of counts 3 and 4 would be 3.5, which is no longer a count.
  if (o.counts && typed.duplicates == DuplicateRule::mean)
    return refused(name("duplicates") + " mean would average read counts into fractions: give " + name("duplicates") +
                   " first, or add up the duplicates' counts in the table");
  if (typed.design == DesignKind::survival && !o.classes.empty())
    return refused(name("classes") + " does not apply to a survival design (its classes are censored and event)");
  typed.permutations = o.permutations;
  // The settings file says only fixed (non-zero) or the clock (0).
  typed.settingsSeed = static_cast<int>(o.seed);
  // Clears a seed left by an earlier check into the same object.
  typed.ownSeed.reset();
  // Seed 0 and the fixed seed can both be expressed by the settings file, so neither becomes an
  // own seed; any other value, such as 7, does.
  if (o.seed != 0 && o.seed != kFixedSeed) typed.ownSeed = static_cast<int>(o.seed);
  typed.minSize = o.minSize;
  typed.maxSize = o.maxSize;
  typed.alpha = o.alpha;
  return {};
}
