// Readers of the engine's result files as a finished run left them.
#pragma once

#include <fstream>
#include <string>
#include <vector>

// One row of DEGs.txt. The numbers are kept as the engine wrote them (eight
// decimals) and as the doubles those texts denote.
struct GeneSetTableRow {
  int index = 0;  // 1-based set number in GeneSet_data.txt
  int size = 0;   // members the statistics used
  std::string statLSText, pLSText, statKSText, pKSText;
  double statLS = 0.0, pLS = 1.0, statKS = 0.0, pKS = 1.0;
};

// The variance model line of Regpar.txt, present only when the model was used.
struct VarianceModelLine {
  bool used = false;
  std::string aText, bText, KSstatText;
};

// Opens a file of the folder for reading; false with "PATH: cannot open the
// file (reason)" when the system refuses it (no permission, a folder in its place).
bool openForReading(const std::string& path, std::ifstream& in, std::string& error);

// Each reader fills its output or returns false with a message naming the
// file, the line and the offending text.
bool readRunStatusFile(const std::string& path, int& status, std::string& error);
bool readGeneSetTableFile(const std::string& path, std::vector<GeneSetTableRow>& rows,
                          std::string& error);
bool readRegparFile(const std::string& path, VarianceModelLine& line, std::string& error);
// The same from the text the run writes into Regpar.txt.
bool parseRegparText(const std::string& text, VarianceModelLine& line);
