// The result files, each written through the atomic writer (atomic_file.h):
// a run that dies while writing leaves the old file or the new one, never a
// torn one.
#pragma once

#include <ostream>
#include <string>
#include <vector>

#include "core/study_records.h"
#include "engine/atomic_file.h"
#include "variance/variance_model_fit.h"


std::string runStatusText(int status);
std::string pvaluesText(const double* pValue, int geneCount);
std::string regparText(const VarianceModelFit& fit);
// First line of the gene set table (also shown on the console).
std::string geneSetTableTitle(int nDeg);
// Rows in rank order: ranked[k] is the 0-based position of the set at rank k.
std::string geneSetTableText(const GeneSetResults& results, const std::vector<int>& ranked,
                             const std::vector<int>& setSizes, int nDeg);

bool writeRunStatus(const std::string& folder, int status, std::string& error);
// Success.txt = 0 at the start of a run. When the file cannot be replaced
// it is overwritten in place, and failing that removed, so that an earlier
// run's 1 never outlives this run's start; false (with what was done in
// `error`) whenever the replacement failed, since such a folder cannot take
// the results either.
bool markRunUnfinished(const std::string& folder, std::string& error);
bool writePvalues(const std::string& folder, const double* pValue, int geneCount,
                  std::string& error);
bool writeRegpar(const std::string& folder, const VarianceModelFit& fit, std::string& error);
bool writeGeneSetTable(const std::string& folder, const GeneSetResults& results,
                       const std::vector<int>& ranked, const std::vector<int>& setSizes, int nDeg,
                       std::ostream& console, std::string& error);
// Ranks the gene sets by pLS (all N of `results`, in input order) and
// writes DEGs.txt, with the console lines of a run; a whole run and the
// merge of shards share it, so both write the same bytes.
bool rankAndWriteGeneSetTable(const std::string& folder, double alpha, const GeneSetResults& results,
                              const std::vector<int>& setSizes, std::ostream& console, std::string& error);
