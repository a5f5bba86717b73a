// A study of a gene table made by another tool (analyze --ranked): the
// genes with a p-value are the study and the universe of the random sets;
// their p-values and statistics take the place of the gene tests. The gene
// sets are matched and kept as for an expression study; the folder holds
// the settings, the gene sets, the listings and prepare.json, and no
// matrix: the run is handed the gene results (StudyRequest::givenGenes).
#pragma once

#include <ostream>
#include <string>
#include <vector>

#include "study/prepare/engine_files.h"
#include "study/prepare/gene_set_file.h"
#include "study/prepare/gene_set_matching.h"
#include "study/prepare/ranked_table.h"
#include "study/prepare/study_folder.h"
#include "core/study_records.h"
#include "study/study_options.h"

struct HeldFolder;
struct PrepareOptions;

// The design kind prepare.json records for such a study.
inline constexpr const char* kRankedDesignName = "ranked";

struct PreparedRankedStudy {
  // settings and sets as the engine's readers would fill them; data holds
  // only nspot, the genes with a p-value.
  StudyRecords engine;
  GeneTestResults genes;  // per gene: the table's statistic and p-value
  EngineSettings settings;
  StudyOptions options;  // as the one check typed them
  std::string tableName;
  RankedTable table;
  std::vector<GeneSetEntry> geneSets;
  std::vector<MatchedGeneSet> matched;
  std::vector<MemberMatchCount> matchCounts;
  KeptGeneSets kept;
  std::vector<std::string> warnings;
};

// The options a gene table takes, before anything is read: no sample
// sheet, design or variance model, and no permutation null (no samples to
// relabel); then the options of any study, `typed` filled.
OptionCheck checkRankedOptions(const PrepareOptions& options, StudyOptions& typed);

// Reads options.ranked and every GMT file; false with `refusal` (and
// `bySystem` when the system failed to read a file).
bool readRankedFiles(const PrepareOptions& options, RankedTable& table, std::vector<GeneSetEntry>& geneSets,
                     bool& bySystem, std::string& refusal);

// Checks the options (checkRankedOptions), matches the sets to the table's
// genes and fills `prepared` (the table and sets moved in). Notes and
// warnings go to `messages` as they arise, the warnings kept in `prepared`
// too; the outcome (finished or refusedInput), the refusal and the
// warnings come back as values.
StepOutcome prepareRankedRecords(const std::string& tableName, RankedTable& table, std::vector<GeneSetEntry>& geneSets,
                                 const PrepareOptions& options, PreparedRankedStudy& prepared,
                                 std::ostream& messages);

// The folder, held for the caller: class_perm_params.txt, GeneSet_data.txt,
// genes.tsv, sets.tsv and prepare.json. The outcome (the folder refused, a
// failure of the system), the line that ended the step and the warnings
// come back as values; notes go to `messages`.
StepOutcome writeRankedFolder(const PreparedRankedStudy& prepared, const PrepareOptions& options, const std::string& folder,
                              const std::vector<PreparedInput>& inputs, HeldFolder& held, std::ostream& messages);

// All of the above for `analyze --ranked`: the options checked, the files
// read, the study prepared and its folder written and held. Returns as
// prepareStudyFolder does.
StepOutcome prepareRankedFolder(const PrepareOptions& options, const std::string& outFolder,
                                PreparedRankedStudy& prepared, HeldFolder& held, std::ostream& messages);
