// From the table's samples and the sample sheet to the engine's design: which
// table column goes to which array, class by class (class 1 first), the pairs
// of a paired design, the times and events of a survival design.
#pragma once

#include <string>
#include <vector>

#include "study/option_names.h"
#include "study/prepare/sample_sheet.h"

enum class DesignKind { twoClass, multiClass, paired, survival };

// "two-class", "multi-class", "paired", "survival"; false when unknown.
bool designKindOf(const std::string& name, DesignKind& kind);
const char* designName(DesignKind kind);

struct DesignOptions {
  DesignKind kind = DesignKind::twoClass;
  std::string sampleColumn;  // empty: the sheet's first column
  std::string classColumn;
  std::vector<std::string> classes;  // the order of the classes; empty: as they first appear
  std::string pairColumn;
  std::string timeColumn;
  std::string eventColumn;
  OptionSpelling spelling = OptionSpelling::commandLine;  // how the messages name the options
};

// One sample of the table and where it went.
struct SamplePlacement {
  std::string sample;
  int tableSample = 0;  // 0-based among the table's samples
  int array = 0;        // 1-based position in a gene's read, 0 when left out
  int classNumber = 0;  // 1-based; survival: 1 censored, 2 event
  std::string className;
  std::string pair;
  std::string time;
  int event = -1;       // 1 event, 0 censored, -1 not a survival design
  std::string leftOut;  // why the sample is not used, empty when it is
};

struct DesignMapping {
  DesignKind kind = DesignKind::twoClass;
  int ngroup = 0;
  int paired = 0;
  int singleClassEvent = 0;
  std::vector<int> classSizes;
  std::vector<std::string> classNames;  // survival: "censored", "event"
  // 0-based table sample of every value of a gene's read, in order: the
  // arrays class by class; paired: the first members, then the second.
  std::vector<int> readSamples;
  std::vector<double> survivalTimes;    // one per array, survival designs only
  std::vector<SamplePlacement> placements;  // every sample of the table, in array order, then the left out
  int leftOutCount = 0;
  std::vector<std::size_t> sheetRowOf;  // the sheet row of each table sample
  std::vector<std::string> warnings;
};

// Maps the design; false with `refusal` naming the file, line and value.
bool mapDesign(const std::vector<std::string>& tableSamples, const std::string& tableName,
               const SampleSheet& sheet, const DesignOptions& options, DesignMapping& mapping,
               std::string& refusal);

// Event values: 1/0, yes/no, true/false, dead/alive (any case). False when
// the text is none of them.
bool eventValueOf(const std::string& text, int& event);
