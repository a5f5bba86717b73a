// The exact null tails of every gene set beside the p-values of the
// engine's mode, as the run kept them (GeneSetExact.txt), whatever mode it
// used.
#pragma once

#include "engine/exact_tails_file.h"

struct ReportStudy;

// Fills study.pLSExact and study.pKSExact (per row of study.table) from the
// tails of every set in input order. When the run's own mode was exact
// (study.exactRun, from its record) the rows' pLS and pKS take the exact
// values in full, not DEGs.txt's eight decimals.
void addExactColumns(ReportStudy& study, const ExactTails& tails);
