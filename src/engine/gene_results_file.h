// GeneResults.txt: the per-gene results a run holds, one row per gene of the
// study, so that what reads a folder (the report) need not redo the tests.
//
//   gene<TAB>statistic<TAB>p<TAB>analysed
//   1<TAB>2.0417...<TAB>0.0412...<TAB>1
//   2<TAB>NA<TAB>NA<TAB>0
//
// Numbers are written in their shortest form that reads back exactly; a
// gene that was not analysed (the variance model's use flag) has NA.
#pragma once

#include <string>
#include <vector>

#include "core/outcome.h"
#include "core/study_records.h"

// The genes of a study as a run analysed them.
struct AnalysedGenes {
  int genesRead = 0;               // G0
  std::vector<int> geneNumbers;    // per position 1..G: the 1-based gene number, ascending
  GeneTestResults results;         // per position: statistic and pValue
};

std::string geneResultsText(const AnalysedGenes& genes);
bool writeGeneResults(const std::string& folder, const AnalysedGenes& genes, std::string& error);

// Reads folder's GeneResults.txt for a study of `genesRead` genes. Returns
// Outcome::finished, or refusedInput (a malformed file, or one of another
// gene count) or readFailure with `message` naming the file and line.
Outcome readGeneResults(const std::string& path, int genesRead, AnalysedGenes& genes,
                        std::string& message);
