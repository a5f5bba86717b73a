// The result tables' sources of a study prepared in memory (analyze, the
// packages): its names, design and class means from the prepared records
// before the run (which narrows them and releases the matrix), its members
// as the run's analysed genes place them after it.
#pragma once

#include "study/prepare/prepare_records.h"
#include "study/prepare/ranked_study.h"
#include "study/results/result_sources.h"

// Before the run. The design is the engine's reading of the records, as
// the report reads it from the folder: two classes asked for as several
// are two classes.
void startPreparedSources(const PreparedStudy& prepared, int threads, ResultSources& sources);
// After the run; `results` must outlive `sources`.
void finishPreparedSources(const PreparedStudy& prepared, const StudyResults& results, ResultSources& sources);
// A gene table's, after its run: its genes are the table's, with no class means.
void fillRankedSources(const PreparedRankedStudy& prepared, const StudyResults& results, ResultSources& sources);
