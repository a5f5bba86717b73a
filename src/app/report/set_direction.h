// Which way a gene set moves. With a signed gene statistic (two classes,
// pairs, survival) a set is "up" or "down" only where three readings agree:
// the sign of its members' mean statistic, the majority of its members, and
// the sign of the mean difference of their class means (or within-pair
// differences, in the expression table's units) where the design has one;
// otherwise "mixed", so a few strong genes cannot outvote the rest. Survival
// says "higher risk" / "lower risk" instead. Several classes: the class
// where the members are highest, with the spread of the members' class
// means as its effect size.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

struct ReportStudy;

struct SetDirection {
  // "up", "down", "mixed"; survival "higher risk", "lower risk", "mixed";
  // several classes "highest in <class>"; "none" for a set without members.
  std::string direction = "none";
  double meanStatistic = 0.0;      // over the set's distinct analysed members
  int up = 0, down = 0;            // members with a statistic above / below 0
  double meanDifference = 0.0;     // NaN when the design has no difference column
  // Several classes: the members' class means, each gene centred on the mean
  // of its class means, averaged over the members; the highest class
  // (0-based, -1 when none) and the largest minus the smallest of them.
  int highestClass = -1;
  double classSpread = 0.0;  // NaN outside several classes
  // Leading members (positions) by the sign of their statistic, smallest p first.
  std::vector<int> leadingUp, leadingDown;
};

// t (two classes), paired t and the Cox z have a sign, and so has a gene
// table's statistic (stat, t, log fold change); the F of several classes has none.
bool statisticHasSign(const std::string& design);
// The column of ReportStudy::means that holds a gene's difference (class 1
// minus class 2, or the mean within-pair difference); -1 when there is none.
int differenceColumn(const ReportStudy& study);
// What one set's direction is worked out from, per position (analysed gene):
// its statistic and its difference (NaN where none; null when the design has
// no difference column); for several classes classCount class means per
// position (NaN where a class has no value) and the classes' names.
struct SetDirectionGenes {
  const double* statistic = nullptr;
  const double* difference = nullptr;
  bool hasSign = false;
  bool survival = false;
  const double* classMeans = nullptr;
  std::size_t classCount = 0;
  const std::string* classNames = nullptr;
};

// Fills `d` from the set's distinct members and its distinct leading members
// (positions, smallest p first).
void describeSetDirection(const SetDirectionGenes& genes, const std::vector<int>& members,
                          const std::vector<int>& leading, SetDirection& d);
// One entry per row of study.table.
void computeSetDirections(const ReportStudy& study, std::vector<SetDirection>& perRow);
