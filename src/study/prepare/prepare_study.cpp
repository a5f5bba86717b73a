/*
 * Turns a study's own files into a folder the engine runs on, in stages that each end the work
 * when they refuse: the checks that need no reading, the reading of the tables, the records, the
 * folder's files. prepareStudyFolder leads through them and leaves the folder held for its caller;
 * prepareStudy wraps it for a caller who wants the folder alone and adds the closing line. The
 * list of inputs keeps one order throughout, the expression table, the sample sheet, then the gene
 * sets, because digests, sizes and records are matched to it by index.
 */
#include "study/prepare/prepare_study.h"

#include <exception>
#include <filesystem>
#include <new>
#include <set>

#include "study/prepare/delimited_text.h"
#include "study/prepare/file_digest.h"
#include "study/prepare/output_folder.h"
#include "study/prepare/prepare_messages.h"
#include "study/prepare/prepare_records.h"
#include "study/prepare/study_folder.h"
#include "study/prepare/study_tables.h"
#include "study/prepare/text_lines.h"
#include "study/run_request.h"
#include "engine/folder_contract.h"
#include "engine/folder_hold.h"

namespace {

int checkInputsNamed(PrepareMessages& p, const PrepareOptions& o) {
  if (o.expression.empty()) return p.refuse("--expression is needed: the gene-by-sample table");
  if (o.samples.empty()) return p.refuse("--samples is needed: the sample sheet or CLS file");
  if (o.geneSets.empty()) return p.refuse("--gene-sets is needed: at least one GMT file");
  return 0;
}

// Names are compared as text: the same spelling given twice is refused, whatever its place in the
// list.
int checkGeneSetFilesDistinct(PrepareMessages& p, const PrepareOptions& o) {
  std::set<std::string> seen;
  for (const std::string& g : o.geneSets)
    if (!seen.insert(g).second) return p.refuse("--gene-sets " + g + " is given twice");
  return 0;
}

// Everything refused before a file is read: the options, the inputs named,
// the folder to write.
int checkBeforeReading(PrepareMessages& p, const PrepareOptions& options, const std::string& outFolder,
                       const std::vector<std::string>& inputs) {
  // Missing inputs are told first, so a user who left out --expression hears of that before any
  // fault in the other options.
  if (int status = checkInputsNamed(p, options); status != 0) return status;
  // The records prepared later keep what it types; here it only refuses.
  StudyOptions typed;
  if (const OptionCheck check = checkStudyOptions(options, typed); check.kind != Outcome::finished)
    return p.refuse(check.message);
  if (int status = checkGeneSetFilesDistinct(p, options); status != 0) return status;
  if (outFolder.empty()) return p.refuse("the study folder to write is not named");
  if (int status = refuseIrregularInputs(p, inputs); status != 0) return status;
  std::string refusal;
  if (!checkOutputFolder(outFolder, options.force, inputs, refusal)) return p.refuse(refusal);
  return 0;
}

}  // namespace

StepOutcome prepareStudyFolder(const PrepareOptions& options, const std::string& outFolder, PreparedStudy& prepared,
                               HeldFolder& held, std::ostream& messages, EngineMatrix matrix) {
  std::vector<std::string> warnings;
  PrepareMessages p{messages, options.quiet, warnings};
  std::vector<std::string> inputs = {options.expression, options.samples};
  inputs.insert(inputs.end(), options.geneSets.begin(), options.geneSets.end());
  if (checkBeforeReading(p, options, outFolder, inputs) != 0) return p.outcome();
  // Taken while the study is read and its folder written; prepare.json is the first to need them.
  DigestsUnderway inputDigests;
  inputDigests.start(inputs);

  StudyTables tables;
  std::string refusal;
  if (!readStudyFiles(options, tables, refusal)) {
    // A file the process may not read is the system's fault (1), not the input's.
    tables.readFailedBySystem ? p.fail(refusal) : p.refuse(refusal);
    return p.outcome();
  }
  // One size per input, by index. Only the expression table's bytes are filled in; the others stay
  // 0.
  inputDigests.sizesRead.assign(inputs.size(), 0);
  inputDigests.sizesRead[0] = tables.expressionBytes;
  // From here the step's own outcome is returned, not that of p: prepareStudyRecords brings its
  // own refusal and warnings.
  if (StepOutcome step = prepareStudyRecords(tables, options, prepared, messages, matrix);
      step.kind != Outcome::finished)
    return step;
  std::vector<PreparedInput> read;
  // With two GMT files there are four inputs: 0 is the expression table, 1 the samples, 2 and 3
  // gene sets. Each FileDigest is left empty because the digests may still be underway;
  // writePreparedFolder gets them through inputDigests.
  for (std::size_t i = 0; i < inputs.size(); ++i)
    read.push_back({i == 0 ? "expression" : i == 1 ? "samples" : "gene_sets", inputs[i], FileDigest()});
  return writePreparedFolder(prepared, options, outFolder, read, held, messages, &prepared.writtenFiles,
                             &inputDigests);
}

StepOutcome prepareStudy(const PrepareOptions& options, const std::string& outFolder, std::ostream& messages) {
  PreparedStudy prepared;
  HeldFolder held;
  // The folder is all prepare makes: the engine's matrix is never needed.
  const StepOutcome step = prepareStudyFolder(options, outFolder, prepared, held, messages, EngineMatrix::leftInTable);
  // Built from the options as typed into prepared, so it has to follow the call above.
  const std::string run = "gsengine " + outFolder + engineRunWords(prepared.options);
  if (step.kind == Outcome::finished && !options.quiet)
    messages << "wrote " << outFolder << " (run it with: " << run << ")\n";
  return step;
}
