// The report's two tab-separated tables.
#pragma once

#include <string>
#include <vector>

#include "study/results/number_text.h"
#include "study/report/report_study.h"


// results.tsv: one row per gene set in the report's order (study.listOrder).
// The set statistics are DEGs.txt's own texts; docs/results.md names every
// column.
std::string resultsTableText(const ReportStudy& study);
// genes.tsv: one row per gene of LR_data.txt in file order; it keeps the
// number and identifier columns that `gsengine prepare` wrote, so it can be
// read again as the gene names of the folder.
std::string geneTableText(const ReportStudy& study);
