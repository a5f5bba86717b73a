/*
 * Reads tab-separated gene set lines into entries and then makes set names unique across files.
 * The reader appends to a list that may already hold other files' sets, and the renaming expects
 * that list complete, since it compares the sources of each name. Both return false with the
 * reason in `refusal`, and what they had already added or renamed stays in the list.
 */
#include "study/prepare/gene_set_file.h"

#include <filesystem>
#include <map>
#include <set>
#include <unordered_map>
#include <unordered_set>

#include "study/prepare/delimited_text.h"

bool readGeneSetFile(TextLines& lines, std::vector<GeneSetEntry>& sets, std::string& refusal) {
  std::unordered_map<std::string, std::int64_t> lineOfName;
  std::string line;
  std::unordered_set<std::string_view> seen;
  // Counts this file's sets alone, as `sets` may not have been empty at the start.
  std::size_t read = 0;
  while (lines.next(line)) {
    if (isBlankLine(line)) continue;
    const std::int64_t at = lines.lineNumber();
    auto refuse = [&](const std::string& text) {
      refusal = lines.name() + ": line " + std::to_string(at) + ": " + text;
      return false;
    };
    if (line.find('\t') == std::string::npos)
      return refuse(std::string("no tab: a GMT line is the set's name, a tab, a description, then its members, all separated by tabs") +
                    (line.find(' ') != std::string::npos ? " (blanks belong to names and are not separators)" : ""));
    // Fields as written: no quotes are taken off in a GMT file. Members are
    // taken one field at a time, so a line of millions of tabs costs no
    // more than its text.
    GeneSetEntry set;
    set.source = lines.name();
    set.line = at;
    // The views in `seen` point into `line`, whose text the latest read has replaced, so they must
    // go before new fields are compared.
    seen.clear();
    std::size_t pos = 0;
    // Field 0 is the name, field 1 the description, the rest members. "S", "na", "TP53", an empty
    // field and "TP53" with a carriage return yield the single member TP53, since trimming comes
    // before the duplicate check.
    for (std::size_t index = 0;; ++index) {
      const std::size_t end = line.find('\t', pos);
      std::string_view f(line.data() + pos, (end == std::string::npos ? line.size() : end) - pos);
      while (!f.empty() && f.front() == ' ') f.remove_prefix(1);
      while (!f.empty() && (f.back() == ' ' || f.back() == '\r')) f.remove_suffix(1);
      if (index == 0)
        set.name = std::string(f);
      else if (index == 1)
        set.description = std::string(f);
      else if (!f.empty() && seen.insert(f).second)
        set.members.emplace_back(f);
      if (end == std::string::npos) break;
      pos = end + 1;
    }
    if (set.name.empty()) return refuse("the set has no name (the line starts with a tab)");
    // The name is recorded before `set` is moved into the list, which would leave it unspecified.
    auto [it, added] = lineOfName.emplace(set.name, at);
    if (!added)
      return refuse("the set name " + shownValue(set.name) + " is used again (first at line " + std::to_string(it->second) +
                    "); names within a file must differ");
    sets.push_back(std::move(set));
    ++read;
  }
  // The loop also ends when a read fails, so this is asked first; otherwise a read error could be
  // reported as a file without sets.
  if (lines.failed()) {
    refusal = lines.error();
    return false;
  }
  if (read == 0) {
    refusal = lines.name() + ": the file holds no gene set";
    return false;
  }
  return true;
}

bool prefixNamesSharedAcrossFiles(std::vector<GeneSetEntry>& sets, std::string& note, std::string& refusal) {
  // Holds the names as they were before any renaming. It is not updated below, so the last set
  // sharing a name still sees two sources and gets its prefix like the first.
  std::map<std::string, std::set<std::string>> sourcesOfName;
  for (const GeneSetEntry& s : sets) sourcesOfName[s.name].insert(s.source);
  std::size_t renamed = 0;
  std::string example;
  for (GeneSetEntry& s : sets) {
    if (sourcesOfName[s.name].size() < 2) continue;
    const std::string prefixed = std::filesystem::path(s.source).filename().string() + ":" + s.name;
    if (example.empty()) example = shownValue(s.name) + " became " + shownValue(prefixed);
    s.name = prefixed;
    ++renamed;
  }
  if (renamed > 0)
    note = std::to_string(renamed) + " gene sets share their name with a set of another file and have their file's name as a prefix (" +
           example + ")";
  // The pointers into `sets` stay valid because the list neither grows nor shrinks here. Only the
  // last path component serves as prefix, so NAME from a/x.gmt and from b/x.gmt both become
  // "x.gmt:NAME" and clash here.
  std::unordered_map<std::string, const GeneSetEntry*> byName;
  for (const GeneSetEntry& s : sets) {
    auto [it, added] = byName.emplace(s.name, &s);
    if (!added) {
      refusal = "the gene set " + shownValue(s.name) + " is in " + it->second->source + " (line " +
                std::to_string(it->second->line) + ") and in " + s.source + " (line " + std::to_string(s.line) +
                "), files of the same name; rename one of them";
      return false;
    }
  }
  return true;
}
