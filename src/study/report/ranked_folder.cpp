/*
 * Tells from prepare.json whether a folder's study came from a gene table, and so which engine
 * inputs belong to it. A file that is absent, does not parse or has no ranked object counts as no
 * gene table, and engineInputNamesOf then gives the full list.
 */
#include "study/report/ranked_folder.h"

#include <fstream>

#include <nlohmann/json.hpp>

#include "engine/folder_contract.h"

bool readRankedFolderRecord(const std::string& folder, RankedFolderRecord& record) {
  record = RankedFolderRecord{};
  std::ifstream in(folder + "/prepare.json", std::ios::binary);
  if (!in) return false;
  const nlohmann::json json = nlohmann::json::parse(in, nullptr, false);
  if (json.is_discarded() || !json.is_object() || !json.contains("ranked") || !json["ranked"].is_object()) return false;
  const nlohmann::json& ranked = json["ranked"];
  // A missing key or a value of another type gives an empty text, and in count a 0.
  auto text = [&ranked](const char* key) {
    const nlohmann::json& v = ranked.value(key, nlohmann::json());
    return v.is_string() ? v.get<std::string>() : std::string();
  };
  auto count = [&ranked](const char* key) {
    const nlohmann::json& v = ranked.value(key, nlohmann::json());
    return v.is_number_integer() ? v.get<std::int64_t>() : std::int64_t{0};
  };
  record.tool = text("recognised_as");
  record.pColumn = text("p_column");
  record.statisticColumn = text("statistic_column");
  record.genes = count("genes");
  record.rowsWithoutP = count("rows_without_p");
  // Should several inputs have the role ranked, the last one's path stays.
  if (json.contains("inputs") && json["inputs"].is_array())
    for (const nlohmann::json& input : json["inputs"])
      if (input.is_object() && input.value("role", "") == "ranked" && input.value("path", nlohmann::json()).is_string())
        record.table = input["path"].get<std::string>();
  // Without a positive gene count the answer is false, though the fields are already filled.
  return record.genes > 0;
}

std::vector<const char*> engineInputNamesOf(const std::string& folder) {
  RankedFolderRecord record;
  if (readRankedFolderRecord(folder, record)) return {kSettingsFileName, kGeneSetFileName};
  return {std::begin(kInputFileNames), std::end(kInputFileNames)};
}
