// The report's two tab-separated tables.
#pragma once

#include <string>
#include <vector>

#include "app/report/report_study.h"

// Shortest text that reads back as the same double; "NA" for NaN.
std::string exactNumberText(double value);

// Distinct leading members of row r, as positions, from the smallest p up.
void leadingMembers(const ReportStudy& study, std::size_t row, std::vector<int>& positions);
// Distinct members of row r, as positions, from the smallest p up.
void distinctMembers(const ReportStudy& study, std::size_t row, std::vector<int>& positions);

// results.tsv: one row per gene set in the engine's rank order. The set
// statistics and p-values are DEGs.txt's own texts.
std::string resultsTableText(const ReportStudy& study);
// genes.tsv: one row per gene of LR_data.txt in file order; it keeps the
// number and identifier columns that `gsengine prepare` wrote, so it can be
// read again as the gene names of the folder.
std::string geneTableText(const ReportStudy& study);
