// `gsengine prepare`: from a study's own files (expression table, sample
// sheet or CLS file, GMT gene sets) to a folder the engine runs on.
#pragma once

#include <ostream>
#include <string>

#include "core/outcome.h"
#include "study/prepare/prepare_options.h"

#include "study/prepare/prepare_records.h"

struct HeldFolder;

// Reads the files `options` names, prepares the study and writes the
// folder `outFolder`, which it holds as a run does (its lock, no earlier
// result left; a folder in use by a run is refused) from before the first
// file is written; `held` keeps holding it for the caller. `prepared`
// keeps the study, its engine records included (with
// EngineMatrix::leftInTable all but the matrix, which fillEngineMatrix then
// makes of the table's values). Returns as prepareStudy does.
StepOutcome prepareStudyFolder(const PrepareOptions& options, const std::string& outFolder, PreparedStudy& prepared,
                               HeldFolder& held, std::ostream& messages, EngineMatrix matrix = EngineMatrix::copied);

// Writes the study folder `outFolder`. Notes and warnings are said on
// `messages` as they arise; the outcome (finished, refusedInput for the
// input or the options, a read or write failure), the refusal or failure
// that ended it and the warnings come back as values, for the caller to say.
StepOutcome prepareStudy(const PrepareOptions& options, const std::string& outFolder, std::ostream& messages);
