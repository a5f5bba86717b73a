// Readers of the engine's result files and of genes.tsv / sets.tsv: what
// they accept, and each refusal with the file, line and text named.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "study/report/engine_result_files.h"
#include "study/report/study_annotations.h"
#include "test_support.h"

namespace {

const char* const kTableHead =
    " Max Number of significant GeneSet categories:     2\n"
    " Index    nGenesInGeneSet    statLS           pLS              statKS           pKS\n";

TEST(GeneSetTableReader, KeepsTheEnginesTexts) {
  ScratchFolder folder;
  // The first row ends in \r\n and the second in \n, so the pKS text expected for row 0 also
  // proves that no carriage return sticks to the last column. Index 2 stands before index 1 on
  // purpose: rows must come back in file order, not sorted.
  writeWholeFile(folder.file("DEGs.txt"),
                 std::string(kTableHead) +
                     "          2          5        5.01789223       0.00000000       0.39533717       0.25637954\r\n"
                     "          1         26        3.22573160       0.06887336       0.32788197       1.00000000\n");
  std::vector<GeneSetTableRow> rows;
  std::string error;
  ASSERT_TRUE(readGeneSetTableFile(folder.file("DEGs.txt"), rows, error)) << error;
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0].index, 2);
  EXPECT_EQ(rows[0].size, 5);
  EXPECT_EQ(rows[0].pLSText, "0.00000000");
  // Exact comparison is fine for 0 and 1, which a double holds exactly; 0.25637954 has no exact
  // binary form and gets the tolerant check.
  EXPECT_EQ(rows[0].pLS, 0.0);
  EXPECT_EQ(rows[0].pKSText, "0.25637954");
  EXPECT_DOUBLE_EQ(rows[0].pKS, 0.25637954);
  EXPECT_EQ(rows[1].pKS, 1.0);
}

TEST(GeneSetTableReader, Refusals) {
  // The short row has five of the six columns. The asterisks row has all six, so it can only be
  // refused for the content of statLS. Index 0 is numeric yet refused.
  struct Case {
    const char* name;
    std::string content;
    const char* message;
  } cases[] = {
      {"no heading", "", "the two heading lines of the gene set table are missing"},
      {"short row", std::string(kTableHead) + "  1  5  5.0  0.1  0.3\n",
       "line 3: \"  1  5  5.0  0.1  0.3\" is not a gene set row"},
      {"asterisks", std::string(kTableHead) + "  1  5  ***************  0.1  0.3  0.2\n",
       "line 3: statLS \"***************\" is not a number the engine writes there"},
      {"index 0", std::string(kTableHead) + "  0  5  5.0  0.1  0.3  0.2\n",
       "line 3: Index \"0\" is not a number"},
      {"size text", std::string(kTableHead) + "  1  x  5.0  0.1  0.3  0.2\n",
       "line 3: nGenesInGeneSet \"x\""},
  };
  for (const Case& c : cases) {
    ScratchFolder folder;
    writeWholeFile(folder.file("DEGs.txt"), c.content);
    std::vector<GeneSetTableRow> rows;
    std::string error;
    EXPECT_FALSE(readGeneSetTableFile(folder.file("DEGs.txt"), rows, error)) << c.name;
    EXPECT_NE(error.find(c.message), std::string::npos) << c.name << ": " << error;
    EXPECT_NE(error.find(folder.file("DEGs.txt")), std::string::npos) << c.name;
  }
}

TEST(RegparAndStatusReaders, LinesAsTheEngineWritesThem) {
  ScratchFolder folder;
  std::string error;
  VarianceModelLine line;
  // A heading with no values under it is a successful read, reported through used being false.
  writeWholeFile(folder.file("Regpar.txt"), " a,  b,  KSstat,  KScond\n");
  ASSERT_TRUE(readRegparFile(folder.file("Regpar.txt"), line, error)) << error;
  EXPECT_FALSE(line.used);
  writeWholeFile(folder.file("Regpar.txt"),
                 " a,  b,  KSstat,  KScond\n        3.558225 ,        1.139131 ,        0.020591 ,      1\n");
  ASSERT_TRUE(readRegparFile(folder.file("Regpar.txt"), line, error)) << error;
  EXPECT_TRUE(line.used);
  // The padding around the commas must be gone from the stored texts, while the digits stay as
  // written.
  EXPECT_EQ(line.aText, "3.558225");
  EXPECT_EQ(line.KSstatText, "0.020591");
  writeWholeFile(folder.file("Regpar.txt"), " a,  b,  KSstat,  KScond\n 3.5 , 1.1\n");
  EXPECT_FALSE(readRegparFile(folder.file("Regpar.txt"), line, error));
  // The refused line is quoted untrimmed, with its leading space.
  EXPECT_NE(error.find("line 2: \" 3.5 , 1.1\""), std::string::npos) << error;

  // Starting at -1 makes the later check for 1 prove that the reader stored a value.
  int status = -1;
  writeWholeFile(folder.file("Success.txt"), "           1\n");
  ASSERT_TRUE(readRunStatusFile(folder.file("Success.txt"), status, error));
  EXPECT_EQ(status, 1);
  writeWholeFile(folder.file("Success.txt"), "done\n");
  EXPECT_FALSE(readRunStatusFile(folder.file("Success.txt"), status, error));
  EXPECT_NE(error.find("\"done\" is not a run status"), std::string::npos) << error;
}

TEST(StudyAnnotations, ReadByHeaderInAnyOrderWithExtraColumns) {
  ScratchFolder folder;
  // One file combines a UTF-8 byte order mark, \r\n endings, a blank line and an extra column p.
  // The number column decides the position: TNF has number 2 and lands in ids[1], although its row
  // comes first. A hex escape swallows every hex digit after it, so a header starting with a to f
  // would need the literal split after \xBF.
  writeWholeFile(folder.file("genes.tsv"),
                 "\xEF\xBB\xBFidentifier\tp\tnumber\r\nTNF\t0.1\t2\r\nIL6\t0.2\t1\r\n\r\nMYC\tNA\t3\r\n");
  std::vector<std::string> ids;
  std::string error;
  ASSERT_TRUE(readGeneIdentifiers(folder.file("genes.tsv"), 3, ids, error)) << error;
  EXPECT_EQ(ids, (std::vector<std::string>{"IL6", "TNF", "MYC"}));

  // Empty fields still count as columns: B ends in a tab with nothing after it, and A has two tabs
  // in a row for its empty description.
  writeWholeFile(folder.file("sets.tsv"),
                 "number\tname\tsource\tdescription\tunmatched\n2\tB\tb.gmt\tsecond\t\n1\tA\ta.gmt\t\tX,Y\n");
  std::vector<SetDescription> sets;
  ASSERT_TRUE(readSetDescriptions(folder.file("sets.tsv"), 2, sets, error)) << error;
  EXPECT_EQ(sets[0].name, "A");
  EXPECT_EQ(sets[0].description, "");
  EXPECT_EQ(sets[1].source, "b.gmt");
}

TEST(StudyAnnotations, Refusals) {
  struct Case {
    const char* name;
    const char* content;
    const char* message;
  } cases[] = {
      {"no header", "", "line 1: the header row is missing"},
      {"no identifier column", "number\tname\n1\tA\n", "line 1: the header has no column \"identifier\""},
      {"number out of range", "number\tidentifier\n1\tA\n4\tD\n", "line 3: number \"4\" is not a whole number from 1 to 3"},
      {"number twice", "number\tidentifier\n1\tA\n1\tB\n", "line 3: number \"1\" appears twice"},
      {"number text", "number\tidentifier\nx\tA\n", "line 2: number \"x\" is not a whole number"},
      {"short row", "number\tidentifier\n1\n", "line 2: 1 columns, the header names more"},
      {"gene missing", "number\tidentifier\n1\tA\n3\tC\n", "no row for gene 2 of 3"},
  };
  for (const Case& c : cases) {
    ScratchFolder folder;
    writeWholeFile(folder.file("genes.tsv"), c.content);
    std::vector<std::string> ids;
    std::string error;
    EXPECT_FALSE(readGeneIdentifiers(folder.file("genes.tsv"), 3, ids, error)) << c.name;
    EXPECT_NE(error.find(c.message), std::string::npos) << c.name << ": " << error;
  }
}

}  // namespace
