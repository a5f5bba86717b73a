// Gene tables made by other tools: the headers of DESeq2's results,
// limma's topTable and edgeR's topTags as R writes them, named columns,
// and every refusal with the line it names.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "study/prepare/gzip_support.h"
#include "study/prepare/ranked_table.h"
#include "study/prepare/text_lines.h"

namespace {

// The text is opened under one fixed name, which therefore starts every refusal. Tab-separated and
// gzipped texts go under the same .csv name, so the format has to be found from the content.
bool readText(const std::string& bytes, const RankedTableOptions& options, RankedTable& table, std::string& refusal) {
  TextLines lines;
  lines.openText(bytes, "genes.csv");
  return readRankedTable(lines, options, table, refusal);
}

TEST(RankedTable, RecognisesTheToolsHeaders) {
  const struct {
    const char* what;
    std::string text;
    // The p-value column, the statistic column and the identifier column, in that order. An empty
    // name leaves the choice to the reader, and the identifier may be given as a column number
    // counted from 1, so "3" finds symbol.
    RankedTableOptions options;
    const char* tool;
    const char* p;
    // Empty when the table has no statistic with a sign, as for an F test; the statistics are then
    // 0 for each gene.
    const char* statistic;
    // Empty when the identifiers have no header: either the first name is an empty string, or the
    // header is one cell shorter than the rows because R wrote row names.
    const char* idColumn;
    std::vector<std::string> genes;
    std::vector<double> pValues, statistics;
    // Rows whose p-value is NA are counted but give no gene, as MDM2 in the first case: three
    // rows, two genes, one without a p-value.
    int withoutP;
  } cases[] = {
      {"DESeq2 write.csv: empty first name, NA for filtered genes",
       "\"\",\"baseMean\",\"log2FoldChange\",\"lfcSE\",\"stat\",\"pvalue\",\"padj\"\n"
       "\"TP53\",10,1.5,0.3,5.1,0.001,0.01\n\"MDM2\",3,NA,NA,NA,NA,NA\n\"EGFR\",8,-0.5,0.3,-1.7,0.09,0.2\n",
       {}, "DESeq2 results", "pvalue", "stat", "", {"TP53", "EGFR"}, {0.001, 0.09}, {5.1, -1.7}, 1},
      {"DESeq2 of a likelihood ratio test saved without stat: the fold change",
       "gene,log2FoldChange,pvalue\nA,-2,0.5\nB,1,0.25\n", {}, "DESeq2 results", "pvalue", "log2FoldChange", "gene",
       {"A", "B"}, {0.5, 0.25}, {-2, 1}, 0},
      {"limma write.table: row names, the header a cell shorter",
       "logFC\tAveExpr\tt\tP.Value\tadj.P.Val\tB\nA\t1.2\t7\t4.5\t0.0001\t0.01\t2\nB\t-0.3\t6\t-1.1\t0.3\t0.6\t-4\n", {},
       "limma topTable", "P.Value", "t", "", {"A", "B"}, {0.0001, 0.3}, {4.5, -1.1}, 0},
      {"limma with an ID column of gene annotation",
       "ID\tlogFC\tAveExpr\tt\tP.Value\tadj.P.Val\tB\nA\t1.2\t7\t4.5\t0.0001\t0.01\t2\n", {}, "limma topTable",
       "P.Value", "t", "ID", {"A"}, {0.0001}, {4.5}, 0},
      {"limma of an F test: no signed statistic, no direction",
       "\tAveExpr\tF\tP.Value\tadj.P.Val\nA\t7\t12\t0.001\t0.01\n", {}, "limma topTable", "P.Value", "", "", {"A"},
       {0.001}, {0}, 0},
      {"edgeR topTags of a quasi-likelihood F test",
       "\"\",\"logFC\",\"logCPM\",\"F\",\"PValue\",\"FDR\"\n\"A\",2.5,6,30,1e-6,1e-4\n\"B\",-1,5,3,0.07,0.3\n", {},
       "edgeR topTags", "PValue", "logFC", "", {"A", "B"}, {1e-6, 0.07}, {2.5, -1}, 0},
      {"edgeR exactTest, gzip",
       gzipped("logFC\tlogCPM\tPValue\tFDR\nA\t-3\t4\t0.002\t0.01\n"), {}, "edgeR topTags", "PValue", "logFC", "",
       {"A"}, {0.002}, {-3}, 0},
      {"named columns, the identifier by number",
       "p_val,avg_log2FC,symbol\n0.01,1.5,A\n0.5,-0.2,B\n", {"p_val", "avg_log2FC", "3"}, "named columns", "p_val",
       "avg_log2FC", "symbol", {"A", "B"}, {0.01, 0.5}, {1.5, -0.2}, 0},
      {"--p-column alone finds a statistic of a known name",
       "gene,score,t,pv\nA,3,2.5,0.01\n", {"pv", "", ""}, "named columns", "pv", "t", "gene", {"A"}, {0.01}, {2.5}, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    RankedTable table;
    std::string refusal;
    ASSERT_TRUE(readText(c.text, c.options, table, refusal)) << refusal;
    EXPECT_EQ(table.tool, c.tool);
    EXPECT_EQ(table.pColumnName, c.p);
    EXPECT_EQ(table.statisticColumnName, c.statistic);
    EXPECT_EQ(table.idColumnName, c.idColumn);
    EXPECT_EQ(table.geneIds, c.genes);
    // Exact comparison of doubles: the text must be read to the same double as the literal in the
    // case.
    EXPECT_EQ(table.pValue, c.pValues);
    EXPECT_EQ(table.statistic, c.statistics);
    EXPECT_EQ(table.withoutP, c.withoutP);
    // Every row is accounted for, either as a gene or as one without a p-value. The size is cast
    // because it is unsigned while the row count is signed.
    EXPECT_EQ(table.rowsRead, static_cast<std::int64_t>(c.genes.size()) + c.withoutP);
  }
}

TEST(RankedTable, RefusesBadTablesNamingTheLine) {
  const struct {
    const char* what;
    std::string text;
    RankedTableOptions options;
    const char* says;
  } cases[] = {
      {"no p-value column", "gene,logFC,score\nA,1,2\n", {},
       "genes.csv: no p-value column: the header has 'gene', 'logFC', 'score'; DESeq2's pvalue, limma's P.Value and "
       "edgeR's PValue are recognised, --p-column names another"},
      {"--p-column not in the header", "gene,pvalue\nA,0.1\n", {"pval", "", ""},
       "genes.csv: --p-column 'pval' is not in the header ('gene', 'pvalue')"},
      {"--statistic-column not in the header", "gene,pvalue\nA,0.1\n", {"", "stat", ""},
       "genes.csv: --statistic-column 'stat' is not in the header ('gene', 'pvalue')"},
      {"a p-value above 1", "gene,stat,pvalue\nA,1,0.5\nB,2,1.5\n", {},
       "genes.csv: line 3: the p-value '1.5' (column 'pvalue') is outside 0 to 1"},
      {"a negative p-value", "gene,stat,pvalue\nA,1,-0.01\n", {},
       "genes.csv: line 2: the p-value '-0.01' (column 'pvalue') is outside 0 to 1"},
      {"a p-value that is text", "gene,stat,pvalue\nA,1,<1e-16\n", {},
       "genes.csv: line 2: the p-value '<1e-16' (column 'pvalue') is not a number"},
      {"a statistic missing where the p-value is given", "gene,stat,pvalue\nA,NA,0.2\n", {},
       "genes.csv: line 2: the statistic 'NA' (column 'stat') is not a number where the p-value is given"},
      {"an identifier given twice",
       "gene,stat,pvalue\nA,1,0.1\nB,1,0.2\nA,2,0.3\nC,1,0.1\nB,0,0.9\n", {},
       "genes.csv: 2 gene identifiers are given again: 'A' on lines 2 and 4; 'B' on lines 3 and 6. A gene table has "
       "one row per gene: keep one row of each"},
      {"an empty identifier", "gene,stat,pvalue\n,1,0.1\n", {}, "genes.csv: line 2: the gene identifier is empty"},
      {"a ragged row", "gene,stat,pvalue\nA,1,0.1\nB,0.2\n", {}, "genes.csv: line 3: 2 fields, but the header has 3"},
      {"every p-value missing", "gene,stat,pvalue\nA,NA,NA\nB,NA,NA\n", {},
       "genes.csv: no gene has a p-value (2 rows, 2 without one)"},
      {"a header alone", "gene,stat,pvalue\n", {}, "genes.csv: the table has a header row and no gene row"},
      {"one column", "pvalue\n0.1\n", {},
       "genes.csv: line 1: the header has one column; a gene table has an identifier column, a p-value column and "
       "a statistic, separated by tabs or commas"},
      {"an empty file", "", {}, "genes.csv: the file is empty"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    RankedTable table;
    std::string refusal;
    // A refusal is a false return together with its text; the table is not looked at afterwards.
    EXPECT_FALSE(readText(c.text, c.options, table, refusal));
    EXPECT_EQ(refusal, c.says);
  }
}

TEST(RankedTable, ZeroPValuesBecomeTheSmallestTheStatisticsTake) {
  RankedTable table;
  std::string refusal;
  ASSERT_TRUE(readText("gene,stat,pvalue\nA,9,0\nB,1,0.2\nC,8,0\n", {}, table, refusal)) << refusal;
  // A p-value of 0 is raised to 1e-8, or to the smallest positive p-value of the table if that is
  // lower. Here the smallest is 0.2, so both zeros become 1e-8 and 0.2 stays.
  EXPECT_EQ(table.pValue, (std::vector<double>{1e-8, 0.2, 1e-8}));
  EXPECT_EQ(table.zeroP, 2);
  EXPECT_EQ(table.firstZeroPLine, 2);
  // Below the floor of LS, the table's own smallest p keeps the order.
  ASSERT_TRUE(readText("gene,stat,pvalue\nA,9,0\nB,1,3e-12\n", {}, table, refusal)) << refusal;
  // 3e-12 is below 1e-8, so the zero takes 3e-12; raising it to 1e-8 would rank A behind B. The
  // same table object was filled before, and two values show that the earlier three were cleared.
  EXPECT_EQ(table.pValue, (std::vector<double>{3e-12, 3e-12}));
}

TEST(RankedTable, ColumnsOfAPackageAreCheckedAsAFileIs) {
  RankedTable table;
  std::string refusal;
  // In columns handed over from memory a NaN does the work that NA does in a file.
  const double na = std::nan("");
  ASSERT_TRUE(rankedTableFromColumns("res", {"A", "B", "C"}, {0.01, na, 0.5}, {2, na, -1}, "pvalue", "stat", table,
                                     refusal))
      << refusal;
  // B has no p-value and is dropped from the identifiers as well, which keeps the columns of the
  // table in step.
  EXPECT_EQ(table.geneIds, (std::vector<std::string>{"A", "C"}));
  EXPECT_EQ(table.withoutP, 1);
  EXPECT_FALSE(rankedTableFromColumns("res", {"A", "A"}, {0.01, 0.2}, {}, "pvalue", "", table, refusal));
  EXPECT_EQ(refusal, "res: 1 gene identifier is given again: 'A' on lines 2 and 3. A gene table has one row per gene: "
                     "keep one row of each");
  EXPECT_FALSE(rankedTableFromColumns("res", {"A"}, {2.0}, {}, "pvalue", "", table, refusal));
  // The refusal also names the gene, since columns in memory have no line that a user could look
  // up.
  EXPECT_EQ(refusal, "res: line 2 ('A'): the p-value 2 (pvalue) is outside 0 to 1");
}

}  // namespace
