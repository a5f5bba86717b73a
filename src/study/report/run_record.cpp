/*
 * Builds the text of run.json in memory: fields of the gathered study, the options and the record
 * inputs are copied into one JSON object, which is returned indented by two spaces. It opens no
 * file and reads no clock, so the caller must fill in the checksums, the times and prepare.json's
 * text beforehand. The object sorts its keys by name, so the order of the assignments does not
 * show in the output.
 */
#include "study/report/run_record.h"

#include <algorithm>

#include <nlohmann/json.hpp>

#include "engine/folder_contract.h"

namespace {

// Starts from an explicit array, so that an empty list is written as [] and not as null; the files
// keep the order they are passed in.
nlohmann::json checksumList(const std::vector<FileChecksum>& files) {
  nlohmann::json list = nlohmann::json::array();
  for (const FileChecksum& f : files)
    list.push_back({{"file", f.name}, {"bytes", f.bytes}, {"sha256", f.sha256}});
  return list;
}

// The bound itself counts and a NaN does not: 0.01, 0.05, 0.2 and NaN with a bound of 0.05 give 2.
std::size_t countAtMost(const std::vector<double>& q, double bound) {
  return static_cast<std::size_t>(
      std::count_if(q.begin(), q.end(), [bound](double v) { return v <= bound; }));
}

}  // namespace

std::string runRecordJson(const ReportStudy& study, const ReportOptions& options,
                          const RunRecordInputs& record) {
  using nlohmann::json;
  const RunSettings& s = study.settings;
  json run;
  run["version"] = GSENGINE_VERSION;
  run["command"] = options.command;
  run["folder"] = study.folder;
  run["created"] = record.createdUtc;
  run["design"] = study.design;
  run["settings"] = {{"alpha", s.alpha},
                     {"variance_model", s.randomizedVarianceModel},
                     {"survival", s.survivalAnalysis},
                     {"fixed_seed", s.internalRandomSeed},
                     {"linear_approximation", s.linearApproximation}};
  // The run as it recorded itself: its null mode, relabellings, seed and
  // threads (a merge of shards names none: each shard had its own).
  const RunRecord& r = study.run;
  run["null"] = nullModeName(r.nullMode);
  run["permutations"] = r.nullMode == GeneSetNullMode::permutation
                            ? json{{"asked", r.permutationsAsked}, {"used", r.permutationsUsed}, {"all", r.permutationsAll}}
                            : json(nullptr);
  run["seed"] = r.seed.seed;
  run["seed_source"] = seedSourceName(r.seed.source);
  run["threads"] = r.threads > 0 ? json(r.threads) : json(nullptr);
  run["engine_version"] = r.version;
  run["report_threads"] = record.reportThreads;
  json model = {{"asked_for", s.randomizedVarianceModel == 1}, {"used", study.varianceModel.used}};
  if (study.varianceModel.used) {
    // std::stod throws on text that is no number, so the three texts are converted only when the
    // model was used; otherwise their keys are absent.
    model["a"] = std::stod(study.varianceModel.aText);
    model["b"] = std::stod(study.varianceModel.bText);
    model["KSstat"] = std::stod(study.varianceModel.KSstatText);
  }
  run["variance_model"] = model;
  run["counts"] = {{"arrays", study.arrayCount},
                   {"class_sizes", study.classSizes},
                   {"genes_in_file", study.genesInFile},
                   {"genes_analysed", study.genesAnalysed},
                   {"gene_sets", study.setCount},
                   {"genes_q_at_most_0.05", countAtMost(study.qValue, 0.05)},
                   {"sets_qLS_at_most_0.05", countAtMost(study.qLS, 0.05)},
                   {"sets_qKS_at_most_0.05", countAtMost(study.qKS, 0.05)}};
  run["inputs"] = checksumList(record.engineInputs);
  run["results"] = checksumList(record.engineResults);
  json stages = json::object();
  for (const auto& [name, seconds] : options.stageSeconds) stages[name] = seconds;
  // Set after the loop, so this time replaces that of a stage the options also call "report".
  stages["report"] = record.reportSeconds;
  run["stage_seconds"] = stages;
  if (!record.prepareJson.empty()) {
    // With exceptions turned off, text that does not parse gives a discarded value: the record is
    // then written without "prepare" and "covariates".
    json prepare = json::parse(record.prepareJson, nullptr, false);
    if (!prepare.is_discarded()) run["prepare"] = prepare;
    // Each covariate beside the class and how it entered.
    if (prepare.is_object() && prepare.contains("covariates")) run["covariates"] = prepare["covariates"];
  }
  return run.dump(2) + "\n";
}
