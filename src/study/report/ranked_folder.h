// A folder whose study is a gene table made by another tool (analyze
// --ranked): its prepare.json says so, it holds no LR_data.txt, and its
// gene results are the table's, kept by the run in GeneResults.txt.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct RankedFolderRecord {
  std::string table;            // the gene table's path as typed
  std::string tool;             // "DESeq2 results", "limma topTable", "edgeR topTags", "named columns"
  std::string pColumn;
  std::string statisticColumn;  // empty when the table had none
  std::int64_t genes = 0;       // the genes with a p-value: the study's genes
  std::int64_t rowsWithoutP = 0;
};

// True, with `record` filled, when the folder's prepare.json records a gene table.
bool readRankedFolderRecord(const std::string& folder, RankedFolderRecord& record);

// The engine inputs a finished run of the folder is checked against: the
// three files, or for a gene table's study the settings and the gene sets.
std::vector<const char*> engineInputNamesOf(const std::string& folder);
