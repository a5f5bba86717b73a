// GeneSetExact.txt: every gene set's exact null tails (genesets/exact_null.h),
// computed once by the run whatever mode made its p-values, so that a
// reader of the folder shows them without computing a null of its own.
//
//   set<TAB>pLS<TAB>pKS
//   1<TAB>0.000123...<TAB>0.0412...
//
// One row per gene set in input order; numbers in their shortest form that
// reads back exactly.
#pragma once

#include <string>
#include <vector>

// Per set, in input order.
struct ExactTails {
  std::vector<double> pLS, pKS;
};

std::string exactTailsText(const ExactTails& tails);
bool writeExactTails(const std::string& folder, const ExactTails& tails, std::string& error);
// Reads the file of a study of `setCount` sets. False with `error` (the file
// and line) when it cannot be read or is not of this form.
bool readExactTails(const std::string& path, int setCount, ExactTails& tails, std::string& error);
