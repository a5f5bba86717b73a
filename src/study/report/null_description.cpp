/*
 * Words the page's texts that depend on how the set p-values were made, mostly by a switch on
 * study.nullMode. For each mode, the text shown for an unresolved p, the test for it and the bound
 * for its q have to agree on one limit: 1e-5 for the two random-set modes, kSmallestWrittenTail
 * for exact tails, none for permutation. A change of mode or limit must be carried through these
 * functions together. scatterNullNote and qValueFootnote return text with HTML entities, while the
 * others write a bare less-than sign.
 */
#include "study/report/null_description.h"

#include <cstdio>

#include <fstream>
#include <sstream>
#include <sys/stat.h>

#include "study/report/report_study.h"
#include "study/results/number_text.h"

namespace {

// Begins with a blank because it is appended to a finished sentence. It goes with the competitive
// nulls only; the permutation null keeps the correlation it warns about.
const char* const kIndependence =
    " They treat the genes as independent, so a set of co-regulated genes (a module, a pathway) can come out "
    "smaller than it should; the option --null permutation asks instead whether the set's genes respond at "
    "all, with the correlation between them kept.";

// Three significant digits: 1/1001 gives 0.000999 and 2/70 gives 0.0286.
std::string digits(double v) {
  char b[32];
  std::snprintf(b, sizeof b, "%.3g", v);
  return b;
}

// The smallest p-value the permutation null can give. When all relabellings were enumerated it is
// the share of the mirror images, so 2 among 70 give 0.0286; a sampled null with B = 999 gives
// 1/1000 = 0.001. The test for a positive count guards the division.
std::string floorOf(const GeneSetNullRecord& r) {
  const PermutationNullOutcome& o = r.outcome;
  if (o.enumerated && o.distinctRelabellings > 0)
    return digits(static_cast<double>(o.mirrorImages) / static_cast<double>(o.distinctRelabellings));
  return digits(1.0 / (o.relabelledStudies + 1.0));
}

// Puts the origin before the number, as in 1/(B+1) = 0.001, to complete the words "never below" in
// setPValueMeaning.
std::string floorInWords(const GeneSetNullRecord& r) {
  return (r.outcome.enumerated ? "the design's own floor, " : "1/(B+1) = ") + floorOf(r);
}

std::string relabellingsInWords(const GeneSetNullRecord& r) {
  if (r.outcome.enumerated) return "all " + relabellingCountWords(r) + " distinct relabellings of the arrays";
  return "B = " + std::to_string(r.outcome.relabelledStudies) + " random relabellings of the arrays";
}

}  // namespace

// The permutation sentence comes ready-made from the record; a note on the competitive p-values is
// added only when random sets were used as well. Exact mode returns before linearApproximation is
// looked at, so that value matters to the direct and approximate modes alone.
std::string geneSetNullSentence(GeneSetNullMode mode, int linearApproximation, const GeneSetNullRecord& permutation) {
  switch (mode) {
    case GeneSetNullMode::permutation: {
      std::string s = permutation.sentence;
      if (permutation.randomSetNull != "none")
        s += " The competitive p-values against random gene sets (" + permutation.randomSetNull +
             " mode), which ask whether the set's genes stand out from the study's other genes and "
             "assume those genes independent, are in results.tsv beside them, with q-values of their own.";
      return s;
    }
    case GeneSetNullMode::exact:
      return std::string("competitive, exact: the probability, computed and not sampled, that a random set of the "
                         "set's size reaches its statistic, however small; no random gene sets were drawn. They ask "
                         "whether a set's genes stand out from the study's other genes.") + kIndependence;
    case GeneSetNullMode::direct:
    case GeneSetNullMode::approximate:
      break;
  }
  // Only 0 and 1 stand for a run that computed p-values, and the wording below follows this value,
  // not the mode.
  if (linearApproximation != 0 && linearApproximation != 1) return "not computed (every p-value is 1)";
  const std::string how = linearApproximation == 1
                              ? "interpolated in tables calibrated on 100000 random gene sets per size"
                              : "from 100000 random gene sets of each set's size";
  return "competitive, " + how + ": they ask whether a set's genes stand out from the study's other genes." +
         kIndependence;
}

std::string relabellingCountWords(const GeneSetNullRecord& record) {
  return relabellingCountText(record.outcome.distinctRelabellings);
}

std::string nullInFewWords(const ReportStudy& study) {
  switch (study.nullMode) {
    case GeneSetNullMode::direct: return "100000 random gene sets per set";
    case GeneSetNullMode::approximate: return "tables calibrated on 100000 random gene sets per size";
    case GeneSetNullMode::exact: return "the exact null tails";
    case GeneSetNullMode::permutation: return relabellingsInWords(study.geneSetNull);
  }
  return "";
}

// Only the direct and approximate texts use the shared phrase; the exact text speaks of a
// probability and the permutation text of relabelled studies, so they word it themselves.
std::string setPValueMeaning(const ReportStudy& study, const std::string& statistic) {
  const std::string reaches = "whose " + statistic + " statistic reaches the set's";
  switch (study.nullMode) {
    case GeneSetNullMode::direct:
      return "the share of 100000 random gene sets of the same size " + reaches +
             " (competitive); 0, shown as < 1e-5, when none did.";
    case GeneSetNullMode::approximate:
      return "the share of random gene sets of the same size " + reaches +
             " (competitive), interpolated in tables calibrated on 100000 random sets per size; never below the "
             "tables' smallest level, 1e-5, which is shown as \u2264 1e-5.";
    case GeneSetNullMode::exact:
      return "the probability, computed and not sampled, that a random set of the same size (its genes drawn at "
             "random from the analysed genes) reaches the set's " + statistic +
             " statistic (competitive); a tail smaller than a double holds (1e-307) is shown "
             "as < 1e-307.";
    case GeneSetNullMode::permutation:
      // The study itself counts among the relabelled ones, hence the 1 above and below: with B =
      // 999, 4 reaching it give 5/1000 = 0.005, and none give the floor, 0.001.
      return "the share of the relabelled studies, the study's own included, whose " + statistic +
             " statistic for the set reaches the study's own: (1 + relabellings reaching it) / (1 + B), over " +
             relabellingsInWords(study.geneSetNull) + " (self-contained); never below " +
             floorInWords(study.geneSetNull) + ".";
  }
  return "";
}

std::string setQValueMeaning(const ReportStudy& study) {
  std::string s = "Benjamini-Hochberg q-values of pLS and pKS, the p-values of " + nullInFewWords(study) + ", over all " +
                  std::to_string(study.table.size()) + " scored sets: the false discovery rate of the list down to this set.";
  // One unresolved p of either statistic in any row is enough for the mode's note. Permutation
  // mode never has one, since pIsUnresolved is false there, so the last branch speaks for direct
  // mode alone.
  bool anyUnresolved = false;
  for (const GeneSetTableRow& row : study.table)
    anyUnresolved = anyUnresolved || pIsUnresolved(study, row.pLS) || pIsUnresolved(study, row.pKS);
  if (anyUnresolved && study.nullMode == GeneSetNullMode::exact)
    s += " Where p is below 1e-307 the q-value is that of 1e-307: an upper bound.";
  else if (anyUnresolved && study.nullMode == GeneSetNullMode::approximate)
    s += " Where p is at the tables' smallest level the q-value is shown as at most its own.";
  else if (anyUnresolved)
    s += " Where p is 0 the q-value is shown as below the one p = 1e-5 would give.";
  if (!study.qLSRandomSets.empty())
    s += " The random-set p-values in results.tsv have q-values of their own (qLS_random_sets, qKS_random_sets).";
  return s;
}

// The tie note names the p-value that many sets can share in each mode. Exact mode has neither the
// note nor the step by the exact tail of LS, because its pLS already is that tail.
std::string setOrderMeaning(const ReportStudy& study) {
  std::string tie;
  switch (study.nullMode) {
    case GeneSetNullMode::direct: tie = " (0 is shared by every set no random set reached)"; break;
    case GeneSetNullMode::approximate: tie = " (1e-5, the tables' smallest level, by every set beyond it)"; break;
    case GeneSetNullMode::permutation: tie = " (the floor " + floorOf(study.geneSetNull) + " is shared by every set no relabelling reached)"; break;
    case GeneSetNullMode::exact: break;
  }
  if (study.nullMode == GeneSetNullMode::exact) return "by pLS; sets with equal pLS by the larger statLS.";
  return "by pLS; sets with equal pLS" + tie + " by the exact tail of LS, then by the larger statLS.";
}

// The approximate tables can return their smallest level itself, so the true value is at most
// that; in the other modes an unresolved p lies strictly below the limit.
std::string unresolvedRelation(const ReportStudy& study) {
  return study.nullMode == GeneSetNullMode::approximate ? "\u2264" : "<";
}

// Permutation mode leaves the switch and gives an empty text, matching pIsUnresolved, which is
// false for it.
std::string unresolvedPText(const ReportStudy& study) {
  switch (study.nullMode) {
    case GeneSetNullMode::approximate: return "\u2264 1e-5";
    case GeneSetNullMode::direct: return "< 1e-5";
    case GeneSetNullMode::exact: return "< 1e-307";
    case GeneSetNullMode::permutation: break;
  }
  return "";
}

// The same p can differ by mode: 1e-5 is resolved in direct mode, where it means one random set in
// 100000, but unresolved in approximate mode, where it is the lowest level. Direct mode can
// compare with 0 exactly, since a share with no hits is exactly 0.
bool pIsUnresolved(const ReportStudy& study, double p) {
  switch (study.nullMode) {
    case GeneSetNullMode::direct: return p == 0.0;
    case GeneSetNullMode::approximate: return p <= 1e-5;
    case GeneSetNullMode::exact: return p < kSmallestWrittenTail;
    case GeneSetNullMode::permutation: break;
  }
  return false;
}

// Permutation mode gets 1e-5 as well, but has no unresolved p to use it for.
double unresolvedPBound(const ReportStudy& study) {
  return study.nullMode == GeneSetNullMode::exact ? kSmallestWrittenTail : 1e-5;
}

// The permutation note ignores anyUnresolved, and exact mode has a note either way; the other two
// modes say nothing when all points lie within the axes. The text is ready for the page: escaping
// it again would show the entity's letters.
std::string scatterNullNote(const ReportStudy& study, bool anyUnresolved) {
  switch (study.nullMode) {
    case GeneSetNullMode::direct:
      return anyUnresolved ? " A p-value of 0 means that no random set reached the observed statistic: it is shown as "
                             "&lt; 1e-5 (the resolution of 100000 random sets) and drawn in the shaded band beyond the axis."
                           : "";
    case GeneSetNullMode::approximate:
      return anyUnresolved ? " A p-value at the tables' smallest level, 1e-5, is shown as \u2264 1e-5 and drawn in the "
                             "shaded band beyond the axis."
                           : "";
    case GeneSetNullMode::exact:
      return anyUnresolved ? " Exact tails below 1e-307, smaller than a double holds, are drawn in the shaded band beyond "
                             "the axis."
                           : " The axes reach the smallest exact tail.";
    case GeneSetNullMode::permutation:
      return " No permutation p-value is below " + floorOf(study.geneSetNull) + ", so no point lies beyond -log10 of it.";
  }
  return "";
}

// Unlike setQValueMeaning, this adds the mode's note on unresolved p-values whether or not the
// table has one; permutation mode gets none.
std::string qValueFootnote(const ReportStudy& study) {
  std::string s = "q-values: Benjamini-Hochberg over all analysed genes, and over all scored sets of the pLS and pKS "
                  "the tables show (" + nullInFewWords(study) + ").";
  if (study.nullMode == GeneSetNullMode::direct)
    s += " A set p-value of 0 means that none of the 100000 random sets reached the observed statistic; it is shown "
         "as &lt; 1e-5, and its q-value as below the q-value that p = 1e-5 would give.";
  if (study.nullMode == GeneSetNullMode::approximate)
    s += " A set p-value at the tables' smallest level, 1e-5, is shown as \u2264 1e-5, and its q-value as at most its own.";
  if (study.nullMode == GeneSetNullMode::exact)
    s += " An exact tail below 1e-307 is shown as &lt; 1e-307, and its q-value is that of 1e-307.";
  return s;
}
