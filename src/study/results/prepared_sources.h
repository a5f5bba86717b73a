// The result tables' sources of a study prepared in memory (analyze, the
// packages): its names and members from the prepared records, its results
// from the run they were handed to.
#pragma once

#include "study/prepare/prepare_records.h"
#include "study/prepare/ranked_study.h"
#include "study/results/result_sources.h"

ResultDesign resultDesignOf(DesignKind kind);

// The class means, made before the run, which releases the matrix.
void computePreparedMeans(const PreparedStudy& prepared, int threads, GeneMeans& means);

// `means` is moved into `sources`; `results` must outlive it.
void fillPreparedSources(const PreparedStudy& prepared, const StudyResults& results, GeneMeans& means,
                         ResultSources& sources);
// A gene table's: its genes are the table's, with no class means.
void fillRankedSources(const PreparedRankedStudy& prepared, const StudyResults& results, ResultSources& sources);
