// Gene set files in the GMT format: one set per line, its name, a tab, a
// description (often a URL or "na"), then its members, tab-separated.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "study/prepare/text_lines.h"

struct GeneSetEntry {
  std::string name;
  std::string description;
  std::string source;  // the file it came from, as named on the command line
  std::int64_t line = 0;
  std::vector<std::string> members;  // distinct, in file order
};

// Appends the sets of one file to `sets`; a set name used twice within the
// file is refused.
bool readGeneSetFile(TextLines& lines, std::vector<GeneSetEntry>& sets, std::string& refusal);

// Sets of different files that share a name get their file's name as a
// prefix ("kegg.gmt:NAME"); `note` says which. False when names still
// clash (two files of the same name).
bool prefixNamesSharedAcrossFiles(std::vector<GeneSetEntry>& sets, std::string& note, std::string& refusal);
