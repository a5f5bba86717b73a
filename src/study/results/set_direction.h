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

#include "study/results/set_records.h"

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
