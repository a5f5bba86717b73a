/*
 * Collects one report's settings, seed, counts, checksums and stage times into a JSON object and
 * returns it as indented text with a final newline. The study supplies what was analysed, the
 * options the command and engine threads, and the record what the caller measured or read. The
 * json type sorts object keys, so the order of the assignments does not show in the output.
 */
#include "app/report/run_record.h"

#include <algorithm>

#include <nlohmann/json.hpp>

#include "engine/folder_contract.h"

namespace {

// Starting from an explicit array makes an empty list come out as [] and not as null.
nlohmann::json checksumList(const std::vector<FileChecksum>& files) {
  nlohmann::json list = nlohmann::json::array();
  for (const FileChecksum& f : files)
    list.push_back({{"file", f.name}, {"bytes", f.bytes}, {"sha256", f.sha256}});
  return list;
}

// The bound is included and NaN compares false, so 0.01, 0.05 and NaN against 0.05 count as 2.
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
  // The seed the run used, as it recorded it; a folder without the record
  // gives what the seed setting says.
  if (study.seedKnown) {
    run["seed"] = study.seed.seed;
    run["seed_source"] = seedSourceName(study.seed.source);
  } else {
    // A clock seed cannot be recovered afterwards, so it is written as null, while a fixed one is
    // known from the setting alone.
    run["seed"] = s.internalRandomSeed != 0 ? json(kFixedSeed) : json(nullptr);
    run["seed_source"] = s.internalRandomSeed != 0 ? "fixed" : "clock";
  }
  run["threads"] = options.engineThreads > 0 ? json(options.engineThreads) : json(nullptr);
  run["report_threads"] = record.reportThreads;
  json model = {{"asked_for", s.randomizedVarianceModel == 1}, {"used", study.varianceModel.used}};
  // The texts are converted only when the model was used, because std::stod throws on text that
  // holds no number.
  if (study.varianceModel.used) {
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
  // Set after the loop, so this time replaces any entry of the same name among the options'
  // stages.
  stages["report"] = record.reportSeconds;
  run["stage_seconds"] = stages;
  if (!record.prepareJson.empty()) {
    // With exceptions turned off, malformed text yields a discarded value. The record is then
    // written without the prepare block, and the covariates test below is false as well.
    json prepare = json::parse(record.prepareJson, nullptr, false);
    if (!prepare.is_discarded()) run["prepare"] = prepare;
    // Each covariate beside the class and how it entered.
    if (prepare.is_object() && prepare.contains("covariates")) run["covariates"] = prepare["covariates"];
  }
  return run.dump(2) + "\n";
}
