// The description of the samples: a sample sheet (TSV or CSV, a header row,
// one row per sample) or a categorical CLS class file. A CLS file is read
// into a sheet of two columns, "sample" and "class", in the table's column
// order, so the design is mapped the same way from either.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "study/prepare/text_lines.h"

struct SampleSheet {
  std::string fileName;
  std::string format;  // "TSV", "CSV" or "CLS"
  std::vector<std::string> columns;
  std::vector<std::vector<std::string>> rows;  // each as wide as `columns`
  std::vector<std::int64_t> rowLines;          // file line of each row
  bool inMemory = false;                       // a caller's table: its places are rows, not lines
  std::vector<std::string> classOrder;         // a CLS file's class names, in its order
  std::vector<std::string> notes;              // how the file was read, for the user
  std::vector<std::string> warnings;           // how it was read where another reading is likely meant
};

// Where row `row` is, for a message: "line 3" of a file, "row 2" of a table
// in memory.
std::string sheetRowPlace(const SampleSheet& sheet, std::size_t row);

// A sheet: the first line that is not blank is the header.
bool readSampleSheet(TextLines& lines, SampleSheet& sheet, std::string& refusal);

// A CLS file: `NSAMPLES NCLASSES 1`, `# name1 name2 ...`, then one label per
// sample in the order of `tableSamples`. As the format's authors define it,
// the first label used is the first class named, the second distinct label
// the second class, and so on, whatever the labels' own text.
bool readClassFile(TextLines& lines, const std::vector<std::string>& tableSamples, SampleSheet& sheet,
                   std::string& refusal);

// True when the text starts as a CLS file does (a line of three integers).
bool looksLikeClassFile(const std::string& firstLine);

// The 0-based column named `name` (or given by a 1-based number); -1 if none.
int sheetColumn(const SampleSheet& sheet, const std::string& name);
