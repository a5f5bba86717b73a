// Two pictures of one gene set as inline SVG: where its members fall among
// all genes ranked by their statistic (a barcode), and its leading genes'
// values across the arrays (a heat map).
#pragma once

#include <string>
#include <vector>

struct BarcodeInput {
  int geneCount = 0;      // genes ranked, most positive statistic first
  int positiveCount = 0;  // genes with a statistic above 0: where the sign changes
  std::vector<int> memberRanks, leadingRanks;  // 0-based ranks
  std::string firstEnd, lastEnd;  // what the two ends mean, e.g. "higher in 77"
};
std::string memberBarcodeSvg(const BarcodeInput& in);

struct HeatMapInput {
  std::vector<std::string> rowNames;  // genes, drawn top down
  std::vector<int> rowSign;           // +1 up, -1 down: a gap between the two groups
  std::size_t columns = 0;
  std::vector<double> values;         // rows x columns, in column order; NaN when missing
  std::vector<std::string> columnGroup;  // per column: class, or empty
  std::vector<std::string> columnName;   // per column: sample or pair, shown on hover
  // Survival: per column 1 for an event, 0 for a censored time, drawn as a
  // track above the cells; empty for other designs.
  std::vector<int> columnEvent;
  // true: each row is centred on its mean and scaled by its standard
  // deviation; false (differences): scaled only, so that 0 stays white.
  bool centreRows = true;
};
// Beyond about 120 arrays, neighbouring arrays of one group share a column
// (the event track then marks a column holding any event). A key names the
// colours' scale.
std::string heatMapSvg(const HeatMapInput& in);
