/*
 * Builds the HTML of the methods paragraph and, when prepare left any, the list of its warnings.
 * methodsSectionHtml parses the prepare.json text into one object; the helpers read their keys
 * from it and fall back to the report's options, the run record or the study where a key is
 * absent. The helpers return plain text for the caller to escape, except inputsOf, which returns
 * finished markup and escapes its own parts.
 */
#include "study/report/methods_section.h"

#include <nlohmann/json.hpp>

#include "study/report/null_description.h"
#include "study/report/text_escaping.h"
#include "engine/folder_contract.h"

namespace {

using nlohmann::json;

// An empty word is quoted too, so that it stays visible as ''; a word with a blank, such as my
// data.txt, becomes 'my data.txt'.
std::string quotedCommand(const std::vector<std::string>& words) {
  std::string s;
  for (const std::string& w : words) {
    if (!s.empty()) s += ' ';
    const bool plain = !w.empty() && w.find_first_of(" \t'\"\\$`*?;&|<>()") == std::string::npos;
    s += plain ? w : "'" + w + "'";
  }
  return s;
}

// Entries of command_line that are not strings are skipped; when no word is left, the command in
// the report's options stands in.
std::string commandOf(const json& prepare, const ReportOptions& options) {
  std::vector<std::string> words;
  if (prepare.contains("command_line") && prepare["command_line"].is_array())
    for (const json& w : prepare["command_line"])
      if (w.is_string()) words.push_back(w.get<std::string>());
  if (words.empty()) words = options.command;
  return quotedCommand(words);
}

// Keeps 16 of the 64 hex digits; inputsOf puts an ellipsis after them to show the cut.
std::string shortSum(const std::string& sha256) { return sha256.substr(0, 16); }

// The user's files as prepare recorded them, else the engine's three.
std::string inputsOf(const json& prepare, const RunRecordInputs& record) {
  std::string s;
  if (prepare.contains("inputs") && prepare["inputs"].is_array())
    for (const json& in : prepare["inputs"]) {
      // An entry without a path or checksum is passed over; if that leaves nothing, the engine's
      // own inputs are listed instead.
      if (!in.is_object() || !in.contains("path") || !in.contains("sha256")) continue;
      if (!s.empty()) s += "; ";
      s += "<code>" + htmlEscaped(in["path"].get<std::string>()) + "</code> (" +
           htmlEscaped(in.value("role", std::string("input"))) + ", sha256 " +
           htmlEscaped(shortSum(in["sha256"].get<std::string>())) + "&hellip;)";
    }
  if (!s.empty()) return s;
  for (const FileChecksum& f : record.engineInputs) {
    if (!s.empty()) s += "; ";
    s += "<code>" + htmlEscaped(f.name) + "</code> (sha256 " + htmlEscaped(shortSum(f.sha256)) + "&hellip;)";
  }
  return s;
}

// The limits and counts are fetched as json and dumped, so they print as stored, and a missing one
// prints as 0. A record may read: sets of 10 to 500 matched genes: 180 of 200 sets kept (15
// smaller, 5 larger left out).
std::string setFilterOf(const json& prepare, const ReportStudy& study) {
  if (!prepare.contains("gene_sets") || !prepare["gene_sets"].is_object())
    return std::to_string(study.setCount) + " gene sets as the folder's GeneSet_data.txt lists them";
  const json& g = prepare["gene_sets"];
  std::string s = "sets of " + g.value("min_size", json(0)).dump() + " to " + g.value("max_size", json(0)).dump() +
                  " matched genes: " + g.value("sets_kept", json(0)).dump() + " of " + g.value("sets_read", json(0)).dump() +
                  " sets kept";
  // The bracket appears when either count is above 0 and then gives both, so one of them may read
  // 0.
  const long small = g.value("left_out_too_small", 0L), large = g.value("left_out_too_large", 0L);
  if (small > 0 || large > 0)
    s += " (" + std::to_string(small) + " smaller, " + std::to_string(large) + " larger left out)";
  return s;
}

std::string nullOf(const ReportStudy& study) {
  switch (study.nullMode) {
    case GeneSetNullMode::direct: return "random gene sets, 100000 per set (direct)";
    case GeneSetNullMode::approximate: return "random gene sets, tables calibrated on 100000 per size (approximate)";
    case GeneSetNullMode::exact: return "exact null tails, no random sets (exact)";
    case GeneSetNullMode::permutation: {
      // An enumerated null is described by the number of distinct relabellings, a sampled one by
      // the B it drew.
      const PermutationNullOutcome& o = study.geneSetNull.outcome;
      return "relabellings of the arrays (permutation), " +
             (o.enumerated ? "every one of the " + relabellingCountWords(study.geneSetNull) + " distinct ones"
                           : "B = " + std::to_string(o.relabelledStudies));
    }
  }
  return "";
}

// A recorded seed wins; without one, a nonzero internalRandomSeed setting means the constant
// kFixedSeed, and otherwise the seed is not known.
std::string seedOf(const ReportStudy& study) {
  if (study.seedKnown) return std::to_string(study.seed.seed);
  return study.settings.internalRandomSeed != 0 ? std::to_string(kFixedSeed) : "not recorded";
}

}  // namespace

std::string methodsSectionHtml(const ReportStudy& study, const ReportOptions& options, const RunRecordInputs& record) {
  json prepare = json::object();
  if (!record.prepareJson.empty()) {
    // With exceptions switched off, broken JSON comes back as a discarded value. Anything but an
    // object is replaced by an empty one, because value() throws on other types and the helpers
    // rely on it.
    prepare = json::parse(record.prepareJson, nullptr, false);
    if (prepare.is_discarded() || !prepare.is_object()) prepare = json::object();
  }
  std::string s = "<h2 id=\"methods\">Methods</h2><p class=\"methods\">";
  // The date of the analysis is prepare's when it recorded one, else the time of this report.
  s += "Analysed with gsengine " + htmlEscaped(GSENGINE_VERSION) + " on " +
       htmlEscaped(prepare.value("created", record.createdUtc)) + ", by <code>" +
       htmlEscaped(commandOf(prepare, options)) + "</code>. Inputs: " + inputsOf(prepare, record) + ". ";
  if (!study.contrast.covariates.empty())
    s += "Covariates beside the class in every gene's model: " + htmlEscaped(study.contrast.covariates) + "; " +
         htmlEscaped(study.contrast.statisticMeaning) + " ";
  s += "Gene sets: " + htmlEscaped(setFilterOf(prepare, study)) + ". ";
  s += "Null of the set p-values: " + htmlEscaped(nullOf(study)) + "; random seed " + htmlEscaped(seedOf(study)) + ". ";
  s += "Report written " + htmlEscaped(record.createdUtc) + ".</p>";
  if (prepare.contains("warnings") && prepare["warnings"].is_array() && !prepare["warnings"].empty()) {
    s += "<p class=\"sub\">Warnings of prepare:</p><ul class=\"warnings\">";
    for (const json& w : prepare["warnings"])
      if (w.is_string()) s += "<li>" + htmlEscaped(w.get<std::string>()) + "</li>";
    s += "</ul>";
  }
  return s;
}
