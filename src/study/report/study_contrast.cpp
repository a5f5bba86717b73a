/*
 * Puts into words what the study compares: the summary, the meaning of a gene's statistic, the
 * covariates and the arrays' names. describeContrast starts from an empty result and picks the
 * wording by design, with column names from prepare.json where it has them. describeCovariates
 * comes after that, since it uses the difference already set and replaces the statistic's meaning
 * when covariates are present. A gene table takes a path of its own and gets no array names. Files
 * that are absent or cannot be parsed cause no error; the text just falls back to more general
 * words.
 */
#include "study/report/study_contrast.h"

#include <algorithm>
#include <fstream>
#include <sstream>

#include <nlohmann/json.hpp>

#include "engine/folder_contract.h"

#include "study/report/ranked_folder.h"
#include "study/report/report_study.h"

namespace {

std::vector<std::string> tabFields(const std::string& line) {
  std::vector<std::string> fields;
  std::istringstream in(line);
  for (std::string f; std::getline(in, f, '\t');) fields.push_back(f);
  // getline gives no field after a final tab, so the empty one is added here; otherwise a line
  // whose last cell is empty would come out one field short.
  if (!line.empty() && line.back() == '\t') fields.emplace_back();
  return fields;
}

// The design's column names as prepare recorded them; empty when unknown.
std::string designColumn(const nlohmann::json& record, const char* key) {
  // The record is null without a prepare.json and discarded when that did not parse; neither is an
  // object. Each key is tested before it is read, because operator[] on a const object requires
  // the key to exist.
  if (!record.is_object() || !record.contains("design") || !record["design"].is_object()) return "";
  const nlohmann::json& value = record["design"].value(key, nlohmann::json());
  return value.is_string() ? value.get<std::string>() : "";
}

// samples.tsv names each engine array; a paired design's array k is the k-th pair.
void readArrayNames(const ReportStudy& study, std::vector<std::string>& names) {
  // The numbered names are set first, so that each early return below, and each array the file
  // does not name, still leaves a usable name such as "array 3".
  const std::size_t arrays = static_cast<std::size_t>(study.arrayCount);
  names.assign(arrays, "");
  for (std::size_t a = 0; a < arrays; ++a)
    names[a] = (study.design == "paired" ? "pair " : "array ") + std::to_string(a + 1);
  std::ifstream in(study.folder + "/samples.tsv", std::ios::binary);
  std::string line;
  if (!in || !std::getline(in, line)) return;
  const std::vector<std::string> header = tabFields(line);
  // The header's size stands for "not found", as no column can have that position.
  std::size_t arrayAt = header.size(), nameAt = header.size();
  const std::string nameColumn = study.design == "paired" ? "pair" : "sample";
  for (std::size_t k = 0; k < header.size(); ++k) {
    if (header[k] == "array") arrayAt = k;
    if (header[k] == nameColumn) nameAt = k;
  }
  if (arrayAt == header.size() || nameAt == header.size()) return;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    const std::vector<std::string> f = tabFields(line);
    // Skips blank and short lines as well as rows that belong to no array.
    if (f.size() <= std::max(arrayAt, nameAt) || f[arrayAt].empty()) continue;
    std::size_t array = 0;
    try {
      // std::stoul throws on text that does not start with a number and on one too large; such a
      // row is passed over and the array keeps its numbered name.
      array = std::stoul(f[arrayAt]);
    } catch (const std::exception&) {
      continue;
    }
    // Array numbers count from 1, so array 3 fills names[2]; numbers outside the study are
    // ignored, and the last row for an array wins.
    if (array >= 1 && array <= arrays && !f[nameAt].empty()) names[array - 1] = f[nameAt];
  }
}

// A class without a recorded name is called by its number from 1: index 0 gives "class1".
std::string className(const ReportStudy& study, std::size_t c) {
  return c < study.classNames.size() ? study.classNames[c] : "class" + std::to_string(c + 1);
}

// A gene table's statistic is the other tool's: its column is named, its
// sign read as that tool's (above 0 up).
void describeGeneTable(const ReportStudy& study, StudyContrast& contrast) {
  RankedFolderRecord ranked;
  readRankedFolderRecord(study.folder, ranked);
  // The record's fields may be empty, so each optional part of the sentence is added only when it
  // has something to say.
  const std::string table = ranked.table.empty() ? "the gene table" : ranked.table;
  contrast.summary = "gene table " + table + (ranked.tool.empty() ? "" : " (" + ranked.tool + ")") + ", p-values " +
                     ranked.pColumn;
  if (ranked.rowsWithoutP > 0)
    contrast.summary += " (" + std::to_string(ranked.rowsWithoutP) + " rows without one left out)";
  // Without a statistic column there is no sign to explain, so the description ends here.
  if (ranked.statisticColumn.empty()) {
    contrast.summary += ", no statistic";
    contrast.statisticMeaning = "the gene table has no statistic column: every gene's statistic is 0 and sets get "
                                "no direction.";
    return;
  }
  contrast.summary += ", statistic " + ranked.statisticColumn;
  contrast.statisticMeaning = "the column " + ranked.statisticColumn + " of " + table +
                              " as that tool computed it: above 0 when a gene is up in its contrast.";
}

// The covariates prepare recorded, or the terms of a covariates file made
// by hand; the gene statistic then comes from the model with them.
void describeCovariates(const nlohmann::json& record, const ReportStudy& study, StudyContrast& contrast) {
  // A recorded list takes precedence even when it is empty: the covariates file is looked at only
  // when the record has no such array.
  if (record.is_object() && record.contains("covariates") && record["covariates"].is_array()) {
    for (const nlohmann::json& c : record["covariates"]) {
      // value() throws on anything but an object, so the type is tested first; an entry whose
      // column is not text is left out.
      if (!c.is_object() || !c.value("column", nlohmann::json()).is_string()) continue;
      const nlohmann::json described = c.value("described", nlohmann::json());
      if (!contrast.covariates.empty()) contrast.covariates += ", ";
      contrast.covariates += c["column"].get<std::string>() + (described.is_string() ? " (" + described.get<std::string>() + ")" : "");
    }
  } else if (std::ifstream file(study.folder + "/" + kCovariateFileName); file) {
    // The file's first number is taken as the count of terms; if it cannot be read or is not above
    // 0, the study counts as having no covariates.
    long terms = 0;
    if (file >> terms && terms > 0) contrast.covariates = std::to_string(terms) + " terms of " + kCovariateFileName;
  }
  // Without covariates the meaning describeContrast has set stays as it is.
  if (contrast.covariates.empty()) return;
  const std::string a = className(study, 0), b = className(study, 1);
  if (study.design == "two-class")
    contrast.statisticMeaning = "t of the class coefficient (" + contrast.difference +
                                ") in the linear model with the covariates (df n - rank): above 0 when a gene is higher in " +
                                a + " than in " + b + " at the same covariates.";
  else if (study.design == "paired")
    contrast.statisticMeaning = "t of the mean within-pair difference " + contrast.difference +
                                " in the linear model of the differences on the covariates' within-pair differences: "
                                "above 0 when a gene is higher in " + a + " than in " + b + " within pairs at the same covariates.";
  else if (study.design == "multi-class")
    contrast.statisticMeaning = "F of the classes against the linear model with the covariates only: large when the "
                                "class means differ beyond what the covariates explain; it has no sign, so sets get no direction.";
  else
    contrast.statisticMeaning = "Wald z of the gene in the Cox model with the covariates: above 0 when higher "
                                "expression goes with a higher hazard at the same covariates.";
}

}  // namespace

void describeContrast(const ReportStudy& study, StudyContrast& contrast) {
  // Clears what an earlier call left, since the covariates below are appended to and an empty
  // field means "none".
  contrast = StudyContrast{};
  nlohmann::json record;
  if (std::ifstream in(study.folder + "/prepare.json", std::ios::binary); in)
    record = nlohmann::json::parse(in, nullptr, false);
  if (isGeneTableDesign(study.design)) {
    describeGeneTable(study, contrast);
    return;
  }
  const std::string classColumn = designColumn(record, "class_column");
  const std::string ofColumn = classColumn.empty() ? "" : ", column " + classColumn;
  const std::string a = className(study, 0), b = className(study, 1);
  if (study.design == "two-class" || study.design == "paired") {
    // The first class minus the second, the direction that the texts on the sign rely on: above 0
    // is higher in the first.
    contrast.difference = a + " minus " + b;
    contrast.summary = "difference: " + contrast.difference + ofColumn;
  }
  if (study.design == "two-class") {
    contrast.statisticMeaning = "Student's two-sample t of " + contrast.difference +
                                " (pooled variance): above 0 when a gene is higher in " + a + " than in " + b + ".";
  } else if (study.design == "paired") {
    const std::string pairColumn = designColumn(record, "pair_column");
    if (!pairColumn.empty()) contrast.summary += ", pairs by " + pairColumn;
    contrast.statisticMeaning = "paired t of the within-pair differences " + contrast.difference +
                                ": above 0 when a gene is higher in " + a + " than in " + b + " within pairs.";
  } else if (study.design == "multi-class") {
    std::string classes;
    // The number of classes comes from their sizes, so a class without a name is still listed
    // under its number.
    for (std::size_t c = 0; c < study.classSizes.size(); ++c) classes += (c > 0 ? ", " : "") + className(study, c);
    contrast.summary = "F test across " + classes + ofColumn + "; sets named by their highest class";
    contrast.statisticMeaning = "one-way ANOVA F across the classes: large when the class means differ; "
                                "it has no sign, so a set's direction is the class where its members are highest.";
  } else {
    // Every design not named above ends here and is described as survival.
    const std::string time = designColumn(record, "time_column"), event = designColumn(record, "event_column");
    contrast.summary = "Cox model of survival";
    if (!time.empty()) contrast.summary += ", time column " + time;
    if (!event.empty()) contrast.summary += ", event column " + event;
    contrast.statisticMeaning = "Cox model z (coefficient over its standard error): above 0 when higher "
                                "expression goes with a higher hazard, that is shorter survival.";
  }
  // Must follow the branches above: it reads the difference they set and overwrites their
  // statisticMeaning.
  describeCovariates(record, study, contrast);
  readArrayNames(study, contrast.arrayNames);
}
