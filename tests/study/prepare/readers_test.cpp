// The readers of the files users bring, table-driven from text: lines
// (plain, gzip, CRLF, byte order mark), expression tables (TSV, CSV, GCT),
// sample sheets, CLS and GMT files, and every refusal with its message.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "study/prepare/delimited_text.h"
#include "study/prepare/expression_table.h"
#include "study/prepare/gene_identifiers.h"
#include "study/prepare/gene_set_file.h"
#include "study/prepare/gzip_support.h"
#include "study/prepare/sample_sheet.h"
#include "study/prepare/text_lines.h"
#include "test_support.h"

namespace {

// Reads until next() gives false, which it does both at the end of the text and at a refusal. The
// error is therefore taken after the loop: empty means the text was read to its end.
std::vector<std::string> allLines(const std::string& bytes, std::string& error) {
  TextLines lines;
  lines.openText(bytes, "f.txt");
  std::vector<std::string> out;
  std::string line;
  while (lines.next(line)) out.push_back(line);
  error = lines.error();
  return out;
}

TEST(TextLines, PlainGzipCrlfAndByteOrderMarkGiveTheSameLines) {
  // The blank second line counts as a line, and a final newline adds none: "c\r\nd\r\n" and "c\nd"
  // both end with the line "d".
  const std::vector<std::string> expected = {"a\tb", "", "c", "d"};
  const std::string plain = "a\tb\n\nc\nd";
  // Where a literal goes on with a letter after the byte order mark it is split in two, because a
  // hex escape takes in every hex digit that follows and "\xBFa" would be one escape. In the last
  // text the first gzip member stops after "c" and its newline opens the second, so one line has
  // to be put together across the members.
  for (const std::string& bytes : {plain, std::string("a\tb\r\n\r\nc\r\nd\r\n"), "\xEF\xBB\xBF" + plain, gzipped(plain),
                                   gzipped("\xEF\xBB\xBF" "a\tb\r\n\r\nc\r\nd\n"),
                                   // Two gzip members, as `cat a.gz b.gz` makes.
                                   gzipped("a\tb\n\nc") + gzipped("\nd\n")}) {
    std::string error;
    EXPECT_EQ(allLines(bytes, error), expected);
    EXPECT_EQ(error, "");
  }
}

TEST(TextLines, LongGzipTextStreamsAcrossBlocks) {
  std::string text;
  // Lines of up to 19 bytes, about 5.6 MB in all, so the text cannot come out of one small
  // decoding buffer.
  for (int i = 0; i < 300000; ++i) text += "gene" + std::to_string(i) + "\t1.5\t2.5\n";
  std::string error;
  const std::vector<std::string> lines = allLines(gzipped(text), error);
  ASSERT_EQ(lines.size(), 300000u);
  // The numbers start at 0, so a line's index is the number in its name. A line lost, doubled or
  // split at an earlier block edge would shift this one.
  EXPECT_EQ(lines[123456], "gene123456\t1.5\t2.5");
  EXPECT_EQ(error, "");
}

// How far the reading has got, which the table reader sizes its storage
// from: rising with the lines returned, near their share of the text, 1 at
// the end; for gzip the compressed bytes, decoded a block ahead, so roughly.
TEST(TextLines, ShareReadFollowsTheLinesReturned) {
  std::string text;
  // Adding 100000 keeps each name at six digits, so the lines have equal length (19 bytes) and i
  // lines are exactly i/300000 of the text. With names of mixed length the expected share below
  // would be off.
  for (int i = 0; i < 300000; ++i) text += "gene" + std::to_string(100000 + i) + "\t1.5\t2.5\n";
  for (const bool compressed : {false, true}) {
    TextLines lines;
    lines.openText(compressed ? gzipped(text) : text, "t.tsv");
    std::string line;
    double before = 0.0;
    // i goes up after the body, so inside the loop it is the number of lines returned so far, the
    // line just read included.
    for (int i = 1; lines.next(line); ++i) {
      // Six samples are taken, at 50000, 100000 and so on to 300000 lines, since checking at each
      // line would add nothing but time.
      if (i % 50000 != 0) continue;
      const double share = lines.shareRead();
      EXPECT_GE(share, before);
      EXPECT_NEAR(share, i / 300000.0, compressed ? 0.1 : 0.01) << (compressed ? "gzip" : "plain") << " line " << i;
      before = share;
    }
    // The loop has ended because next() found no more lines, and from then on the share is exactly
    // 1, for gzip as well, with no tolerance.
    EXPECT_EQ(lines.shareRead(), 1.0);
  }
}

TEST(TextLines, RefusesWhatIsNotText) {
  // The line is long enough that half of its gzip bytes still holds a whole header and the start
  // of the data, so the cut falls inside the stream and not before it.
  const std::string whole = gzipped(std::string(5000, 'x') + "\n");
  // The damaged case keeps ten bytes, the length of a gzip header without optional fields, and
  // goes on with 0x55. Read from the low bit, that starts a block with dynamic codes whose code
  // lengths cannot form a valid set, hence zlib's message. The UTF-16 literal becomes a string up
  // to its first zero byte, so the reader gets FF FE and 'a'. The last case needs its length, 6,
  // written out to carry its NUL.
  struct Case {
    std::string bytes, error;
  } cases[] = {
      {whole.substr(0, whole.size() / 2), "f.txt: the gzip data ends early (the file is cut short)"},
      {whole.substr(0, 10) + std::string(40, '\x55'), "f.txt: the gzip data is damaged (zlib: invalid code lengths set)"},
      {"\xFF\xFE" "a\0b\0", "f.txt: the file is UTF-16 text; save it as UTF-8 (or plain ASCII) text"},
      {"PK\x03\x04rest", "f.txt: the file is a zip archive (a spreadsheet workbook?); save the sheet as TSV or CSV text"},
      {std::string("a\nb\0c\n", 6), "f.txt: line 2: a NUL byte: this is not a text file"},
  };
  for (const Case& c : cases) {
    std::string error;
    allLines(c.bytes, error);
    EXPECT_EQ(error, c.error);
  }
}

// The lines after the first, a block at a time, as the table reader takes
// them: together the text as it stands (CRs kept), line numbers following,
// and a line longer than the longest read refused as next() refuses it.
TEST(TextLines, BlocksOfWholeLinesFollowTheFirstLines) {
  std::string text;
  // Every seventh line, the first included, ends in CRLF. The blocks have to keep those CRs,
  // whereas next() drops them.
  for (int i = 0; i < 40000; ++i) text += "gene" + std::to_string(i) + (i % 7 == 0 ? "\t1.5\r\n" : "\t2.5\n");
  const std::string lastLine = "last\t3.5";
  for (const bool compressed : {false, true})
    for (const bool closed : {false, true}) {
      SCOPED_TRACE(std::string(compressed ? "gzip" : "plain") + (closed ? ", the last line ended" : ", the last line open"));
      const std::string whole = text + lastLine + (closed ? "\n" : "");
      TextLines lines;
      lines.openText(compressed ? gzipped(whole) : whole, "f.txt");
      std::string first, block, joined;
      // The first line goes through next() and the rest through nextLines(), so the two calls have
      // to share one position in the text. Anything next() had buffered must come out in the first
      // block.
      ASSERT_TRUE(lines.next(first));
      EXPECT_EQ(first, "gene0\t1.5");
      std::int64_t blocks = 0;
      while (lines.nextLines(block, 100000)) {
        ++blocks;
        EXPECT_LE(block.size(), 100000u);
        // With the last line ended, each block has to stop at a newline, so that no row is split
        // between two blocks. With it open, the final block cannot end in one, and the check lets
        // any block pass.
        EXPECT_TRUE(block.back() == '\n' || !closed) << blocks;
        joined += block;
        // The number expected is 1 for the line next() took, plus the newlines seen so far, plus 1
        // if the text so far ends in an open line, which counts as a line too.
        EXPECT_EQ(lines.lineNumber(), 1 + std::count(joined.begin(), joined.end(), '\n') + (joined.back() == '\n' ? 0 : 1));
      }
      EXPECT_EQ(lines.error(), "");
      // The text is about 555 KB and a block holds at most 100000 bytes, so it takes at least six
      // reads. More than three shows that it did not come in one piece.
      EXPECT_GT(blocks, 3);
      // next() removed the CRLF of "gene0", so it is put back before comparing. The comparison
      // sits inside EXPECT_TRUE so that a failure does not print half a megabyte twice.
      EXPECT_TRUE(first + "\r\n" + joined == whole);
      EXPECT_EQ(lines.lineNumber(), 40001);
    }
  const std::string longLine = "a\nb\n" + std::string(kLongestTextLine + 1, 'x') + "\nc\n";
  const std::string refusal = "f.txt: line 3: longer than 16 MiB, the longest line read; no row of a study is that long (is this a text file of the study?)";
  for (const bool ended : {true, false}) {
    TextLines lines;
    // Dropping the last three characters, a newline, 'c' and a newline, leaves the long line open
    // at the end of the text. It has to be refused there too, where no newline ever shows its
    // length.
    lines.openText(ended ? longLine : longLine.substr(0, longLine.size() - 3), "f.txt");
    std::string line, block;
    ASSERT_TRUE(lines.next(line));
    // The block could hold 1000 bytes but gets "b\n" alone: whole lines ahead of the long one are
    // handed out first, and the refusal comes with the next call. A caller thus sees each good row
    // before the error.
    ASSERT_TRUE(lines.nextLines(block, 1000));
    EXPECT_TRUE(block == "b\n");
    EXPECT_FALSE(lines.nextLines(block, 1000));
    EXPECT_EQ(lines.error(), refusal);
  }
}

// Every number a cell holds is the double strtod reads from it, bit for
// bit: the short decimals read on the common road and the forms left to
// from_chars (more digits, exponents, a bare fraction) alike.
TEST(Cells, NumbersAreTheDoublesStrtodReads) {
  // Picked around the edges of exact conversion: 15 digits always fit a double, while
  // 9999999999999999 lies above 2^53 and has to be rounded. 4503599627370497 is 2^52 + 1, and "-0"
  // has to keep its sign.
  std::vector<std::string> cells = {"0", "-0", "+7.25", "000123.4500", "999999999999999", "9999999999999999",
                                    "0.000000000000001", "1234567.12345678", "123456789012.345", ".5", "-.5",
                                    "5.", "1e5", "-2.5E-3", "0.1", "0.3", "1.7976931348623157", "4503599627370497"};
  // The seed is fixed and the numbers come from the raw generator by remainder, not through a
  // distribution, whose results may differ between libraries. The same cells are therefore tried
  // on every run.
  std::mt19937_64 random(20270101);
  for (int i = 0; i < 20000; ++i) {
    const int digits = 1 + static_cast<int>(random() % 18);
    std::string cell = random() % 4 == 0 ? "-" : "";
    // The point's place runs from 0 to digits, and both ends give a whole number: 0 is barred
    // below and digits is never reached by the loop. So three digits with point 1 give "4.07", and
    // no random cell starts or ends with a point.
    const int point = static_cast<int>(random() % static_cast<std::uint64_t>(digits + 1));
    for (int d = 0; d < digits; ++d) {
      if (d == point && d > 0) cell += '.';
      cell += static_cast<char>('0' + random() % 10);
    }
    cells.push_back(cell);
  }
  for (const std::string& cell : cells) {
    double value = 0.0;
    ASSERT_EQ(classifyCell(cell, value), CellKind::number) << cell;
    const double expected = std::strtod(cell.c_str(), nullptr);
    // The bytes are compared because == holds 0 and -0 to be equal and would pass a lost sign.
    EXPECT_EQ(std::memcmp(&value, &expected, sizeof value), 0) << cell << ": " << value << " against " << expected;
  }
}

// Reads a table from memory with the default options apart from the identifier column; an empty
// idColumn leaves that choice to the reader. The name is what messages start with, and the
// expected texts below are written for "t.tsv".
bool readTable(const std::string& text, ExpressionTable& table, std::string& refusal, const std::string& idColumn = "",
               const std::string& name = "t.tsv") {
  TextLines lines;
  lines.openText(text, name);
  ExpressionTableOptions options;
  options.idColumn = idColumn;
  return readExpressionTable(lines, options, table, refusal);
}

// One accepted table and what it has to become. The values stand row by row, so with two samples
// the second gene's values are at 2 and 3. The identifier column comes last with a default, so
// that a case which leaves the choice to the reader can omit it.
struct TableCase {
  const char* what;
  std::string text;
  std::string format;
  std::vector<std::string> samples;
  std::vector<std::string> genes;
  std::vector<double> values;  // NaN: missing
  std::string idColumn = "";
};

TEST(ExpressionTable, ReadsTheLayoutsUsersBring) {
  const double NA = std::nan("");
  // A few cases turn on counting. The write.table header has one field fewer than its rows, so
  // each of its names is a sample. Trailing tabs add no column. "2" as the identifier column
  // counts from 1 and means "symbol". In the second GCT row the empty field between 4 and 6 is a
  // missing value and does not shift the 6.
  const TableCase cases[] = {
      {"TSV", "gene\ts1\ts2\nA\t1.5\t-2\nB\t3e-1\t.25\n", "TSV", {"s1", "s2"}, {"A", "B"}, {1.5, -2, 0.3, 0.25}},
      {"CSV with quotes and blanks", "\"gene\",\"s 1\", s2\n\"A,1\",1, 2\nB,NA,+4\n", "CSV", {"s 1", "s2"}, {"A,1", "B"},
       {1, 2, NA, 4}},
      {"missing values", "id\ta\tb\tc\td\te\nG\t\tNA\tNaN\tnan\tnull\nH\t1\t2\t3\t4\t5\n", "TSV", {"a", "b", "c", "d", "e"},
       {"G", "H"}, {NA, NA, NA, NA, NA, 1, 2, 3, 4, 5}},
      {"CRLF, BOM, trailing tabs, blank lines", "\xEF\xBB\xBFgene\ts1\ts2\t\r\nA\t1\t2\t\t\r\n\r\nB\t3\t4\r\n", "TSV",
       {"s1", "s2"}, {"A", "B"}, {1, 2, 3, 4}},
      {"R's write.table header", "s1\ts2\nA\t1\t2\nB\t3\t4\n", "TSV", {"s1", "s2"}, {"A", "B"}, {1, 2, 3, 4}},
      {"a text column after the identifier", "probe\tsymbol\ts1\ts2\np1\tTP53\t1\t2\np2\tNA\t3\t4\n", "TSV", {"s1", "s2"},
       {"p1", "p2"}, {1, 2, 3, 4}},
      {"--id-column by name", "probe\tsymbol\ts1\ts2\np1\tTP53\t1\t2\np2\tEGFR\t3\t4\n", "TSV", {"s1", "s2"},
       {"TP53", "EGFR"}, {1, 2, 3, 4}, "symbol"},
      {"--id-column by number", "probe,symbol,s1,s2\np1,TP53,1,2\np2,EGFR,3,4\n", "CSV", {"s1", "s2"}, {"TP53", "EGFR"},
       {1, 2, 3, 4}, "2"},
      {"GCT", "#1.2\n2\t3\nName\tDescription\ta\tb\tc\ng1\tna\t1\t2\t3\ng2\tdesc two\t4\t\t6\n", "GCT", {"a", "b", "c"},
       {"g1", "g2"}, {1, 2, 3, 4, NA, 6}},
      {"GCT with the description as identifier", "#1.2\n1\t1\nName\tDescription\ta\n1007_s_at\tDDR1\t7\n", "GCT", {"a"},
       {"DDR1"}, {7}, "Description"},
  };
  for (const TableCase& c : cases) {
    SCOPED_TRACE(c.what);
    ExpressionTable t;
    std::string refusal;
    ASSERT_TRUE(readTable(c.text, t, refusal, c.idColumn)) << refusal;
    EXPECT_EQ(t.format, c.format);
    EXPECT_EQ(t.sampleIds, c.samples);
    EXPECT_EQ(t.geneIds, c.genes);
    // The sizes have to agree before the loop indexes both arrays, so this one stops the test.
    ASSERT_EQ(t.values.size(), c.values.size());
    // NaN is unequal even to itself, so a missing value needs its own check. The others have to
    // match exactly: "3e-1" has to be the same double as the literal 0.3.
    for (std::size_t i = 0; i < c.values.size(); ++i)
      if (std::isnan(c.values[i]))
        EXPECT_TRUE(std::isnan(t.values[i])) << i;
      else
        EXPECT_EQ(t.values[i], c.values[i]) << i;
  }
}

TEST(ExpressionTable, GzipIsToldByItsBytesNotItsName) {
  ExpressionTable t;
  std::string refusal;
  // The name says plain text, the bytes are gzip and the content has commas. Both the compression
  // and the format have to come from the content, or the reader would refuse this or find no
  // columns.
  ASSERT_TRUE(readTable(gzipped("gene,s1\nA,1\n"), t, refusal, "", "table.txt")) << refusal;
  EXPECT_EQ(t.format, "CSV");
  EXPECT_EQ(t.geneIds, std::vector<std::string>{"A"});
}

TEST(ExpressionTable, SaysWhichColumnIsTheIdentifier) {
  ExpressionTable t;
  std::string refusal;
  // With no column asked for, the first is taken as the identifier and the second text column is
  // left out of the samples. That is a choice the user may not want, so the table is accepted with
  // a note.
  ASSERT_TRUE(readTable("probe\tsymbol\ts1\np1\tTP53\t1\n", t, refusal));
  ASSERT_EQ(t.notes.size(), 1u);
  EXPECT_EQ(t.notes[0], "t.tsv: column 2 ('symbol') holds text and is not a sample; the gene identifier is column 1 ('probe') (--id-column chooses another)");
}

TEST(ExpressionTable, RefusalsNameFileLineAndValue) {
  // Near neighbours get different messages. "2,5" stays one field in a TSV and is named as a
  // decimal comma, while in a CSV it splits and shows as 4 fields against 3. "1e400" has the form
  // of a number and is too large, whereas "Inf" is not taken as one. The GCT row count can be
  // judged only at the end of the table, so that message names the declaring line and no row.
  struct Case {
    const char* what;
    std::string text;
    std::string refusal;
    std::string idColumn = "";
  } cases[] = {
      {"empty", "", "t.tsv: the file is empty"},
      {"ragged row", "gene\ts1\ts2\nA\t1\t2\nB\t1\n", "t.tsv: line 3: 2 fields where the header has 3 (every row needs an identifier and one value per sample)"},
      {"ragged CSV row with a decimal comma", "gene,s1,s2\nA,1,5,2\n",
       "t.tsv: line 2: 4 fields where the header has 3 (every row needs an identifier and one value per sample); a decimal comma splits values in a CSV file: write decimal points"},
      {"decimal comma", "gene\ts1\ts2\nA\t1\t2,5\n", "t.tsv: line 2: column 3 ('s2'): '2,5' has a decimal comma; write numbers with a decimal point"},
      {"text among values", "gene\ts1\ts2\nA\t1\t2\nB\t3\thigh\n",
       "t.tsv: line 3: column 3 ('s2'): 'high' is not a number (missing values are written as empty, NA, NaN, nan or null)"},
      {"a number beyond doubles", "gene\ts1\nA\t1e400\nB\t1\n",
       "t.tsv: line 2: column 2 ('s1'): '1e400' is beyond the largest number a double holds (about 1.8e308); the tests expect log-scale values"},
      {"infinity is no number", "gene\ts1\nA\tInf\nB\t1\n", "t.tsv: line 2: column 2 ('s1'): 'Inf' is not a number (missing values are written as empty, NA, NaN, nan or null)"},
      {"no numeric value", "gene\ts1\ts2\nA\tNA\t\n", "t.tsv: the table has no numeric value (1 genes, 2 samples, every value missing)"},
      {"no sample column", "gene\tname\nA\tx\n", "t.tsv: line 1: no sample column: every column holds text (a table of values has one identifier column, then one numeric column per sample)"},
      {"one column", "gene\nA\n", "t.tsv: line 1: the header has one column; a table of values has an identifier column and one column per sample, separated by tabs or commas"},
      {"semicolons", "gene;s1;s2\nA;1,5;2\n", "t.tsv: line 1: the header is separated by semicolons (a spreadsheet's CSV with decimal commas?); save the table as TSV, or as CSV with commas and decimal points"},
      {"sample named twice", "gene\ts1\ts1\nA\t1\t2\n", "t.tsv: line 1: sample 's1' names columns 2 and 3"},
      {"sample without a name", "gene\ts1\t\ts3\nA\t1\t2\t3\n", "t.tsv: line 1: column 3 has no sample identifier"},
      {"empty identifier", "gene\ts1\nA\t1\n\t2\n", "t.tsv: line 3: the gene identifier (column 1 ('gene')) is empty"},
      {"missing code as a value", "gene\ts1\nA\t-9999\n",
       "t.tsv: line 2: column 2 ('s1'): '-9999' is below -999, which the engine reads as a missing value; write missing values as NA or empty"},
      {"open quote", "gene,s1\n\"A,1\n", "t.tsv: line 2: a quote opened in field 1 is not closed on this line"},
      {"--id-column unknown", "gene\tsym\ts1\nA\tX\t1\n", "t.tsv: line 1: --id-column 'symbol' names no column; the text columns are column 1 ('gene'), column 2 ('sym')", "symbol"},
      {"--id-column on values", "gene\ts1\nA\t1\n", "t.tsv: line 1: --id-column 's1': column 2 ('s1') holds sample values; the text columns are column 1 ('gene')", "s1"},
      {"GCT 1.3", "#1.3\n1\t1\t0\t0\n", "t.tsv: line 1: GCT version 1.3 (with row and column metadata) is not read; save the table as GCT 1.2, TSV or CSV"},
      {"GCT counts line", "#1.2\n2 three\n", "t.tsv: line 2: '2 three' is not the GCT counts line (the number of rows, a tab, the number of sample columns)"},
      {"GCT columns", "#1.2\n1\t3\nName\tDescription\ta\tb\ng\tna\t1\t2\n", "t.tsv: line 3: line 2 declares 3 sample columns, the header names 2"},
      {"GCT rows", "#1.2\n3\t1\nName\tDescription\ta\ng\tna\t1\nh\tna\t2\n", "t.tsv: line 2 declares 3 rows, the table has 2"},
      {"GCT ragged", "#1.2\n1\t2\nName\tDescription\ta\tb\ng\tna\t1\n", "t.tsv: line 4: 3 fields where the header has 4 (every row needs an identifier and one value per sample)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ExpressionTable t;
    std::string refusal;
    EXPECT_FALSE(readTable(c.text, t, refusal, c.idColumn));
    EXPECT_EQ(refusal, c.refusal);
  }
}

// Past the first rows (which decide the layout) the rows are read a block
// at a time on many threads: there, across blocks, plain or gzip, on any thread count,
// the same rules, the same values and the same refusals at the right line.
constexpr int kSamples = 300, kFillerRows = 6000;  // about 5.5 MB of text, more than a block
// Used both to write the filler rows and to state what is expected of them, so the two cannot
// drift apart.
std::string fillerId(int g) { return std::string("F").append(std::to_string(g)); }

TEST(ExpressionTable, RowsFarIntoTheFileFollowTheSameRules) {
  const double NA = std::nan("");
  // An identifier, cells - 1 times 1.5, then the last cell: 301 fields by default, as many as the
  // header. Passing kSamples - 1 gives the row of 300 fields, and a last cell of "1\t\tx" brings
  // two separators of its own and so makes 303. The separator is turned into a string first
  // because a char added to a literal would move the pointer.
  auto row = [](const std::string& id, const std::string& lastCell, char separator, int cells = kSamples) {
    std::string text = id;
    for (int j = 1; j < cells; ++j) text += std::string(1, separator) + "1.5";
    return text + separator + lastCell;
  };
  // In the first case A is on line @, a blank line follows on @+1, B is on @+2, a line of blanks
  // on @+3, C on @+4 and D on @+5. C's two tabs past the header cause the warning. D ends in an
  // empty cell within the header's width, which is a missing value and no cause for one.
  struct Case {
    const char* what;
    char separator;
    std::string rows;              // after the filler rows
    std::vector<std::string> genes;  // the last genes read
    std::vector<double> lastValues;  // their last sample's values
    std::string refusal;             // "@" for the line of the rows' first line
    std::string warning = "";
  } cases[] = {
      {"numbers, missing values, CRLF, a quoted identifier, blank lines, an open last line", '\t',
       row("A", "+4", '\t') + "\r\n\n" + row("\"B\"", "NA", '\t') + "\n \t\n" + row("C", "3e-1", '\t') + "\t\t\n" + row("D", "", '\t'),
       {"A", "B", "C", "D"}, {4, NA, 0.3, NA}, "", "t.tsv: line @+4: 1 row has empty cells after the header's 301 columns; they are ignored"},
      {"CSV with quoted fields", ',', row("\"A,1\"", " -2.5 ", ',') + "\n" + row("B", "\"7\"", ','), {"A,1", "B"}, {-2.5, 7}, ""},
      {"text among values", '\t', row("A", "1", '\t') + "\n" + row("B", "high", '\t') + "\n" + row("C", "x", '\t'), {}, {},
       "t.tsv: line @+1: column 301 ('s300'): 'high' is not a number (missing values are written as empty, NA, NaN, nan or null)"},
      {"a row short of a value", '\t', row("A", "1", '\t', kSamples - 1), {}, {},
       "t.tsv: line @: 300 fields where the header has 301 (every row needs an identifier and one value per sample)"},
      {"text past the header", '\t', row("A", "1\t\tx", '\t'), {}, {},
       "t.tsv: line @: 303 fields where the header has 301 (every row needs an identifier and one value per sample)"},
      {"an empty identifier", '\t', row("", "1", '\t'), {}, {}, "t.tsv: line @: the gene identifier (column 1 ('gene')) is empty"},
      {"the missing code as a value", '\t', row("A", "-9999", '\t'), {}, {},
       "t.tsv: line @: column 301 ('s300'): '-9999' is below -999, which the engine reads as a missing value; write missing values as NA or empty"},
      {"a decimal comma", '\t', row("A", "2,5", '\t'), {}, {},
       "t.tsv: line @: column 301 ('s300'): '2,5' has a decimal comma; write numbers with a decimal point"},
      {"a NUL byte", '\t', row("A", "1", '\t') + "\n" + row(std::string("B\0", 2), "1", '\t'), {}, {},
       "t.tsv: line @+1: a NUL byte: this is not a text file"},
      {"an open quote", ',', row("\"A", "1", ','), {}, {}, "t.tsv: line @: a quote opened in field 1 is not closed on this line"},
  };
  for (const Case& c : cases) {
    std::string text = "gene";
    for (int j = 1; j <= kSamples; ++j) text += std::string(1, c.separator) + "s" + std::to_string(j);
    text += "\n";
    for (int g = 0; g < kFillerRows; ++g) {
      // The last cell is the row's own number, so a row put in the wrong place by the threads
      // shows in its value as well as in its identifier.
      text += row(fillerId(g), std::to_string(g), c.separator);
      text += '\n';
    }
    text += c.rows;
    auto placed = [&](std::string message) {
      for (std::size_t at = message.find('@'); at != std::string::npos; at = message.find('@')) {
        const bool plus = message.compare(at + 1, 1, "+") == 0;
        const std::int64_t line = kFillerRows + 2 + (plus ? message[at + 2] - '0' : 0);
        message.replace(at, plus ? 3 : 1, std::to_string(line));
      }
      return message;
    };
    ScratchFolder folder;
    writeWholeFile(folder.file("t.tsv"), text);
    // Compressed once for each case, outside the loops over gzip and threads, as the text runs to
    // several megabytes.
    const std::string compressed = gzipped(text);
    for (const bool gzip : {false, true})
    for (const int threads : {1, 4}) {
      SCOPED_TRACE(std::string(c.what) + (gzip ? ", gzip" : "") + " on " + std::to_string(threads) + " threads");
      TextLines lines;
      if (gzip)
        lines.openText(compressed, "t.tsv");
      else
        ASSERT_TRUE(lines.openFile(folder.file("t.tsv"), "t.tsv"));
      ExpressionTableOptions options;
      options.threads = threads;
      ExpressionTable t;
      std::string refusal;
      const bool read = readExpressionTable(lines, options, t, refusal);
      // An accepted case expects an empty refusal, so this one comparison covers both outcomes. A
      // table refused when it should be read fails here, before the continue skips the rest.
      EXPECT_EQ(refusal, placed(c.refusal));
      if (!read) continue;
      ASSERT_EQ(t.geneCount(), static_cast<std::size_t>(kFillerRows) + c.genes.size());
      ASSERT_EQ(t.values.size(), t.geneCount() * kSamples);
      EXPECT_EQ(t.geneIds[kFillerRows - 1], fillerId(kFillerRows - 1));
      EXPECT_EQ(t.value(kFillerRows - 1, kSamples - 1), kFillerRows - 1);
      EXPECT_EQ(t.geneLines[kFillerRows - 1], kFillerRows + 1);
      for (std::size_t k = 0; k < c.genes.size(); ++k) {
        // The case's genes follow the filler directly: blank lines move the line numbers on but
        // add no gene.
        const std::size_t g = kFillerRows + k;
        EXPECT_EQ(t.geneIds[g], c.genes[k]);
        EXPECT_EQ(t.value(g, 0), 1.5);
        if (std::isnan(c.lastValues[k]))
          EXPECT_TRUE(std::isnan(t.value(g, kSamples - 1))) << k;
        else
          EXPECT_EQ(t.value(g, kSamples - 1), c.lastValues[k]) << k;
      }
      EXPECT_EQ(t.warnings, c.warning.empty() ? std::vector<std::string>{} : std::vector<std::string>{placed(c.warning)});
      // The filler has no missing cell, so the case's last cells account for every one. In the
      // first case that is 2, leaving 6004 * 300 - 2 = 1801198 numeric cells.
      const std::int64_t missing = std::count_if(c.lastValues.begin(), c.lastValues.end(), [](double v) { return std::isnan(v); });
      EXPECT_EQ(t.missingCells, missing);
      EXPECT_EQ(t.numericCells, static_cast<std::int64_t>(t.geneCount()) * kSamples - missing);
    }
  }
}

// A plain file's rows after the first ones are read in pieces on many
// threads, text in memory in order: the same bytes give the same table,
// warnings and refusal either way, whatever falls on a piece's edge.
TEST(ExpressionTable, PiecesOfAPlainFileGiveWhatTheLinesInOrderGive) {
  // 99 values that change along the row, then the given last cell, for the 100 samples of the
  // header below. Values that differ from column to column would show a row read from the wrong
  // place.
  auto row = [](const std::string& id, const std::string& lastCell) {
    std::string text = id;
    for (int j = 1; j < 100; ++j) text.append("\t").append(std::to_string(j % 7)).append(".25");
    return text.append("\t").append(lastCell);
  };
  std::string filler;
  for (int g = 0; g < 4000; ++g) {
    // Every third row ends in CRLF, and eight lines that hold no row are spread through the
    // filler, four empty and four of blanks. A reader that starts in the middle of the file has to
    // count these too, or the line numbers after them would be wrong.
    filler += row(fillerId(g), std::to_string(g)) + (g % 3 == 0 ? "\r\n" : "\n");
    if (g % 500 == 7) filler += g % 1000 == 7 ? "\n" : " \t \r\n";
  }
  // One byte over the limit. Two cases use it, once with rows after it and once as the open end of
  // the file.
  const std::string longLine(kLongestTextLine + 1, 'x');
  struct Case {
    const char* what;
    std::string rows;  // after the filler rows
  } cases[] = {
      {"rows to the end", row("A", "1") + "\n"},
      {"an open last line", row("A", "1") + "\n" + row("B", "NA")},
      {"an open last line of blanks", row("A", "1") + "\n   "},
      {"a row led by blanks, empty cells past the header", "  " + row("A", "1") + "\t\t\n"},
      {"a bad cell", row("A", "1") + "\n" + row("B", "high") + "\n" + row("C", "1") + "\n"},
      {"a NUL byte", row("A", "1") + "\n" + row(std::string("B\0", 2), "1") + "\n"},
      {"a line longer than the longest read", row("A", "1") + "\n" + longLine + "\n" + row("B", "1") + "\n"},
      {"an open last line longer than the longest read", row("A", "1") + "\n" + longLine},
  };
  std::string header = "gene";
  for (int j = 1; j <= 100; ++j) header += "\ts" + std::to_string(j);
  for (const Case& c : cases) {
    const std::string text = header + "\n" + filler + c.rows;
    ScratchFolder folder;
    writeWholeFile(folder.file("t.tsv"), text);
    for (const int threads : {1, 4}) {
      SCOPED_TRACE(std::string(c.what) + " on " + std::to_string(threads) + " threads");
      ExpressionTableOptions options;
      options.threads = threads;
      // The reading from memory serves as the reference for the reading from the file. No result
      // is written out here, so what is tested is that the two agree, not what they say.
      TextLines inOrder, inPieces;
      inOrder.openText(text, "t.tsv");
      ASSERT_TRUE(inPieces.openFile(folder.file("t.tsv"), "t.tsv"));
      ExpressionTable expected, t;
      std::string expectedRefusal, refusal;
      const bool read = readExpressionTable(inOrder, options, expected, expectedRefusal);
      // Whether the table is read has to agree as well as the message, so a refusal on one side
      // alone fails here.
      EXPECT_EQ(readExpressionTable(inPieces, options, t, refusal), read);
      EXPECT_EQ(refusal, expectedRefusal);
      // The bad cases are refused for what the file holds. That must not be reported as a failure
      // of the system to read it.
      EXPECT_EQ(inPieces.failedBySystem(), false);
      if (!read) continue;
      EXPECT_EQ(t.geneIds, expected.geneIds);
      // A row's line number depends on how many lines stand before its piece, blank ones included,
      // which a piece cannot tell from its own bytes.
      EXPECT_EQ(t.geneLines, expected.geneLines);
      ASSERT_EQ(t.values.size(), expected.values.size());
      // Comparing bytes also covers the missing cells: with == a NaN would differ from the same
      // NaN, and the case with "NA" could not pass.
      EXPECT_EQ(std::memcmp(t.values.data(), expected.values.data(), t.values.size() * sizeof(double)), 0);
      EXPECT_EQ(t.warnings, expected.warnings);
      EXPECT_EQ(t.numericCells, expected.numericCells);
      EXPECT_EQ(t.missingCells, expected.missingCells);
      // The extremes belong to the whole table, so they must not depend on how its rows were
      // shared out.
      EXPECT_EQ(t.minimum, expected.minimum);
      EXPECT_EQ(t.maximum, expected.maximum);
    }
  }
}

TEST(ExpressionTable, DuplicateIdentifiersAreRefusedOrResolved) {
  const std::string text = "gene\ts1\ts2\nA\t1\t2\nB\t3\tNA\nA\t5\t6\nb\t7\t8\nA\t9\t10\n";
  // The second of the rules folds case. The mean of A is (1 + 5 + 9) / 3 = 5 and (2 + 6 + 10) / 3
  // = 6. For B and b it is (3 + 7) / 2 = 5 and then 8, because the missing value is left out of
  // the mean and does not make it missing. "first" keeps B's row as it stands, missing value
  // included, and b as a gene of its own.
  struct Case {
    const char* what;
    IdentifierRules rules;
    DuplicateRule rule;
    std::vector<std::string> genes;
    std::vector<double> values;
    std::string refusal;
  } cases[] = {
      {"refused", {}, DuplicateRule::refuse, {}, {},
       "t.tsv: 1 gene identifier occurs more than once: 'A' (lines 2, 4, 6); --duplicates first keeps the first row, --duplicates mean the mean of the rows"},
      {"refused, case folded", {false, true}, DuplicateRule::refuse, {}, {},
       "t.tsv: 2 gene identifiers occur more than once: 'A' (lines 2, 4, 6), 'B' (lines 3, 5); --duplicates first keeps the first row, --duplicates mean the mean of the rows"},
      {"first", {}, DuplicateRule::first, {"A", "B", "b"}, {1, 2, 3, NAN, 7, 8}, ""},
      {"mean, case folded", {false, true}, DuplicateRule::mean, {"A", "B"}, {5, 6, 5, 8}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ExpressionTable t;
    std::string refusal, note;
    // Reading accepts repeated identifiers. They are dealt with in the separate step that follows,
    // which changes the table in place.
    ASSERT_TRUE(readTable(text, t, refusal));
    const bool ok = resolveDuplicateGenes(t, c.rules, c.rule, "t.tsv", refusal, note);
    EXPECT_EQ(refusal, c.refusal);
    if (!ok) continue;
    EXPECT_EQ(t.geneIds, c.genes);
    ASSERT_EQ(t.values.size(), c.values.size());
    for (std::size_t i = 0; i < c.values.size(); ++i)
      if (std::isnan(c.values[i]))
        EXPECT_TRUE(std::isnan(t.values[i]));
      else
        EXPECT_EQ(t.values[i], c.values[i]);
  }
}

TEST(GeneIdentifiers, VersionsCaseAndSpreadsheetDates) {
  EXPECT_EQ(identifierOf("ENSG00000141510.16", {true, false}), "ENSG00000141510");
  EXPECT_EQ(identifierOf("ENSG00000141510.16", {}), "ENSG00000141510.16");
  // A point with no digits after it is not a version, so the identifier stays whole even with
  // versions dropped.
  EXPECT_EQ(identifierOf("HLA-A.", {true, false}), "HLA-A.");
  EXPECT_EQ(matchKeyOf("Tp53.2", {true, true}), "TP53");
  // The form is one or two digits, a hyphen and a three-letter month in any case. "123-Mar" has a
  // digit too many and "1-Mars" a letter too many, and neither may be taken for a date.
  for (const char* id : {"1-Mar", "2-Sep", "1-Dec", "01-mar", "11-SEP"}) EXPECT_TRUE(looksLikeSpreadsheetDate(id)) << id;
  for (const char* id : {"MARCH1", "1-Mars", "Mar-1", "123-Mar", "HLA-A"}) EXPECT_FALSE(looksLikeSpreadsheetDate(id)) << id;
  // In both lists two of the three identifiers are of the kind reported, so one that differs does
  // not decide it. The example shown is the first of that kind.
  EXPECT_EQ(identifierKindOf({"AKT3", "TP53", "7157"}), "gene symbols (e.g. AKT3)");
  EXPECT_EQ(identifierKindOf({"7157", "5290", "TP53"}), "Entrez gene numbers (e.g. 7157)");
}

// Every expected message below starts with the name given here.
bool readSheet(const std::string& text, SampleSheet& sheet, std::string& refusal) {
  TextLines lines;
  lines.openText(text, "s.tsv");
  return readSampleSheet(lines, sheet, refusal);
}

TEST(SampleSheet, ReadsTsvAndCsvSheets) {
  // The TSV row of y has two tabs more than the header needs, and the extra empty fields have to
  // go while the empty "pair" stays. The CSV gives the same row with a quoted field and a byte
  // order mark before the header.
  for (const std::string& text : {std::string("sample\tclass\tpair\r\nx\tA\t1\ny\tB\t\t\t\n\n"),
                                  std::string("\xEF\xBB\xBF" "sample,class,pair\nx,A,1\n\"y\",B,\n")}) {
    SampleSheet sheet;
    std::string refusal;
    ASSERT_TRUE(readSheet(text, sheet, refusal)) << refusal;
    EXPECT_EQ(sheet.columns, (std::vector<std::string>{"sample", "class", "pair"}));
    ASSERT_EQ(sheet.rows.size(), 2u);
    EXPECT_EQ(sheet.rows[1], (std::vector<std::string>{"y", "B", ""}));
    EXPECT_EQ(sheet.rowLines[1], 3);
    EXPECT_EQ(sheetColumn(sheet, "pair"), 2);
    // A column can be asked for by its number, counted from 1, while the result is an index from
    // 0: "2" gives 1, the class column. An unknown name gives -1, so a caller has to test for that
    // before indexing a row.
    EXPECT_EQ(sheetColumn(sheet, "2"), 1);
    EXPECT_EQ(sheetColumn(sheet, "age"), -1);
  }
}

TEST(SampleSheet, Refusals) {
  // Shared by the three cases whose rows have too many or too few fields.
  const std::string kEveryCell = " (every row needs a cell for every column; an empty cell is written as an empty field)";
  struct Case {
    std::string text, refusal;
  } cases[] = {
      {"", "s.tsv: the file is empty"},
      {"sample\tclass\n", "s.tsv: the sample sheet has a header row and no sample row"},
      {"sample\tclass\nx\tA\tB\n", "s.tsv: line 2: 3 fields where the header has 2" + kEveryCell},
      // A row cut short would leave its sample without a design.
      {"sample\tclass\tpair\nx\tA\n", "s.tsv: line 2: 2 fields where the header has 3" + kEveryCell},
      {"sample\tclass\tpair\nx\n", "s.tsv: line 2: 1 field where the header has 3" + kEveryCell},
      {"sample\tclass\tclass\nx\tA\tB\n", "s.tsv: line 1: the header names column 'class' twice"},
      {"sample\t\tclass\nx\tA\tB\n", "s.tsv: line 1: column 2 has no name in the header row"},
  };
  for (const Case& c : cases) {
    SampleSheet sheet;
    std::string refusal;
    EXPECT_FALSE(readSheet(c.text, sheet, refusal));
    EXPECT_EQ(refusal, c.refusal);
  }
}

// A CLS file holds no sample names, so the caller passes the table's samples in column order and
// the labels are matched to them by position.
bool readCls(const std::string& text, const std::vector<std::string>& samples, SampleSheet& sheet, std::string& refusal) {
  TextLines lines;
  lines.openText(text, "c.cls");
  return readClassFile(lines, samples, sheet, refusal);
}

TEST(ClassFile, LabelsAreNamesOrNumbersInTheTablesOrder) {
  const std::vector<std::string> samples = {"s1", "s2", "s3", "s4"};
  // The same classes written as names, as numbers from 0 and with tabs or blanks between the
  // fields. The "#" may touch the first name. The result has the shape of a sample sheet, each row
  // a sample and its class.
  for (const std::string& text : {std::string("4 2 1\n# tumor normal\ntumor normal normal tumor\n"),
                                  std::string("4\t2\t1\r\n#tumor\tnormal\r\n0 1 1 0\r\n"),
                                  gzipped("4 2 1\n# tumor normal\n0\t1\t1\t0\n")}) {
    SampleSheet sheet;
    std::string refusal;
    ASSERT_TRUE(readCls(text, samples, sheet, refusal)) << refusal;
    EXPECT_EQ(sheet.format, "CLS");
    EXPECT_EQ(sheet.classOrder, (std::vector<std::string>{"tumor", "normal"}));
    ASSERT_EQ(sheet.rows.size(), 4u);
    EXPECT_EQ(sheet.rows[2], (std::vector<std::string>{"s3", "normal"}));
    EXPECT_EQ(sheet.rows[3], (std::vector<std::string>{"s4", "tumor"}));
  }
  EXPECT_TRUE(looksLikeClassFile("4 2 1"));
  EXPECT_FALSE(looksLikeClassFile("sample\tclass"));
}

// The format's own rule: the first label used is the first class named, the
// second distinct label the second, whatever the labels say; a reading that
// differs from the labels' own text is warned about, and the note or warning
// says which class is first.
TEST(ClassFile, TheFirstLabelUsedIsTheFirstClassNamed) {
  const std::vector<std::string> samples = {"s1", "s2", "s3", "s4"};
  // In the first case label 0 is used first and so means the first name, which is "1": the reading
  // goes against the label's own text and is warned about. In the last case 0 and 1 come in the
  // order of the names, and in the third x and y name no class, so a note is enough.
  struct Case {
    std::string text;
    std::vector<std::string> classOfSample;
    bool warned;
  } cases[] = {
      {"4 2 1\n# 1 0\n0 0 1 1\n", {"1", "1", "0", "0"}, true},
      {"4 2 1\n# A B\nB B A A\n", {"A", "A", "B", "B"}, true},
      {"4 2 1\n# ctrl case\nx y x y\n", {"ctrl", "case", "ctrl", "case"}, false},
      {"4 2 1\n# ctrl case\n0 1 0 1\n", {"ctrl", "case", "ctrl", "case"}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    SampleSheet sheet;
    std::string refusal;
    ASSERT_TRUE(readCls(c.text, samples, sheet, refusal)) << refusal;
    for (std::size_t i = 0; i < samples.size(); ++i) EXPECT_EQ(sheet.rows[i][1], c.classOfSample[i]);
    // The statement about the first class goes into one of the two lists, and the other has to
    // stay empty. Otherwise a harmless file would raise a warning, or a doubtful one be passed
    // over in a note.
    const std::vector<std::string>& said = c.warned ? sheet.warnings : sheet.notes;
    ASSERT_EQ(said.size(), 1u);
    EXPECT_EQ((c.warned ? sheet.notes : sheet.warnings).size(), 0u);
    EXPECT_NE(said[0].find("is class 1 unless --classes orders them"), std::string::npos) << said[0];
  }
  SampleSheet sheet;
  std::string refusal;
  ASSERT_TRUE(readCls("4 2 1\n# 1 0\n0 0 1 1\n", samples, sheet, refusal));
  EXPECT_EQ(sheet.warnings[0],
            "c.cls: line 3: by the CLS rule (the first label used is the first class named on line 2, the second the second, ...) "
            "label '0' is '1' (2 samples), label '1' is '0' (2 samples); the first class named, '1', is class 1 unless --classes "
            "orders them. A label that is another class's name or number does not choose that class; write the labels in the "
            "order of the names, or describe the samples in a sample sheet");
}

TEST(ClassFile, Refusals) {
  const std::vector<std::string> samples = {"s1", "s2", "s3"};
  // The last two cases show that labels are counted, not looked up among the names: 'c' and '2'
  // are refused for being a third distinct label where two classes are declared. The file with 4
  // samples agrees with itself and is refused against the table, which has 3.
  struct Case {
    std::string text, refusal;
  } cases[] = {
      {"#numeric\n#age\n1 2 3\n", "c.cls: line 1: a continuous (#numeric) CLS file is not read; give the values as a column of a sample sheet"},
      {"3 2 1\n# a b\n", "c.cls: a CLS file has three lines: NSAMPLES NCLASSES 1, then # and the class names, then one label per sample"},
      {"3 2 2\n# a b\na b a\n", "c.cls: line 1: '3 2 2' is not a CLS first line (the number of samples, the number of classes, 1)"},
      {"3 2 1\na b\na b a\n", "c.cls: line 2: the second line of a CLS file starts with # and names the classes"},
      {"3 2 1\n# a b c\na b a\n", "c.cls: line 2: line 1 declares 2 classes, this line names 3"},
      {"3 2 1\n# a b\na b\n", "c.cls: line 3: 2 labels where line 1 declares 3 samples"},
      {"4 2 1\n# a b\na b a b\n", "c.cls: line 1: the CLS file declares 4 samples, the expression table has 3 (its labels follow the table's columns in order)"},
      {"3 2 1\n# a b\na b c\n", "c.cls: line 3: label 3, 'c', is one distinct label more than the 2 classes line 1 declares"},
      {"3 2 1\n# a b\n0 1 2\n", "c.cls: line 3: label 3, '2', is one distinct label more than the 2 classes line 1 declares"},
  };
  for (const Case& c : cases) {
    SampleSheet sheet;
    std::string refusal;
    EXPECT_FALSE(readCls(c.text, samples, sheet, refusal));
    EXPECT_EQ(refusal, c.refusal);
  }
}

// Adds the file's sets to those already in the vector, so several files can be gathered by calling
// it repeatedly. The name given here ends up as each set's source.
bool readGmt(const std::string& text, std::vector<GeneSetEntry>& sets, std::string& refusal, const std::string& name = "g.gmt") {
  TextLines lines;
  lines.openText(text, name);
  return readGeneSetFile(lines, sets, refusal);
}

TEST(GeneSetFile, ReadsSetsWithNamesDescriptionsAndDistinctMembers) {
  for (const std::string& text :
       {std::string("SET one\thttp://x/1\tA\tB\tA\t\t\nSET_2\tna\tC\r\n\nEMPTY\tna\n"),
        gzipped("\xEF\xBB\xBF" "SET one\thttp://x/1\tA\tB\tA\t\t\nSET_2\tna\tC\r\n\nEMPTY\tna\n")}) {
    std::vector<GeneSetEntry> sets;
    std::string refusal;
    ASSERT_TRUE(readGmt(text, sets, refusal)) << refusal;
    ASSERT_EQ(sets.size(), 3u);
    EXPECT_EQ(sets[0].name, "SET one");
    EXPECT_EQ(sets[0].description, "http://x/1");
    EXPECT_EQ(sets[0].members, (std::vector<std::string>{"A", "B"}));
    EXPECT_EQ(sets[1].members, (std::vector<std::string>{"C"}));
    EXPECT_EQ(sets[1].line, 2);
    EXPECT_EQ(sets[2].line, 4);
    EXPECT_TRUE(sets[2].members.empty());
    EXPECT_EQ(sets[2].source, "g.gmt");
  }
}

TEST(GeneSetFile, Refusals) {
  // In the second case the bad line has blanks where tabs belong. It is refused, not split at the
  // blanks, since a set's name may itself contain them, as "SET one" does above.
  struct Case {
    std::string text, refusal;
  } cases[] = {
      {"", "g.gmt: the file holds no gene set"},
      {"S1\tna\tA\nS1 na A B\n",
       "g.gmt: line 2: no tab: a GMT line is the set's name, a tab, a description, then its members, all separated by tabs (blanks belong to names and are not separators)"},
      {"S1\tna\tA\n\tna\tB\n", "g.gmt: line 2: the set has no name (the line starts with a tab)"},
      {"S1\tna\tA\nS2\tna\tB\nS1\tna\tC\n", "g.gmt: line 3: the set name 'S1' is used again (first at line 1); names within a file must differ"},
  };
  for (const Case& c : cases) {
    std::vector<GeneSetEntry> sets;
    std::string refusal;
    EXPECT_FALSE(readGmt(c.text, sets, refusal));
    EXPECT_EQ(refusal, c.refusal);
  }
}

TEST(GeneSetFile, NamesSharedAcrossFilesGetTheFileAsPrefix) {
  std::vector<GeneSetEntry> sets;
  std::string refusal, note;
  // The second reading adds to the same vector, so its S2 lands at index 2. S1 occurs in one file
  // and keeps its name; S2 occurs in both and is renamed in both. The prefix is the file's name
  // without its folder.
  ASSERT_TRUE(readGmt("S1\tna\tA\nS2\tna\tB\n", sets, refusal, "dir/kegg.gmt"));
  ASSERT_TRUE(readGmt("S2\tna\tC\n", sets, refusal, "btm.gmt"));
  ASSERT_TRUE(prefixNamesSharedAcrossFiles(sets, note, refusal));
  EXPECT_EQ(sets[0].name, "S1");
  EXPECT_EQ(sets[1].name, "kegg.gmt:S2");
  EXPECT_EQ(sets[2].name, "btm.gmt:S2");
  EXPECT_EQ(note, "2 gene sets share their name with a set of another file and have their file's name as a prefix ('S2' became 'kegg.gmt:S2')");

  // S1 now comes from two files in different folders that are both called kegg.gmt, so the prefix
  // would give both sets the name "kegg.gmt:S1". As it cannot tell them apart the call refuses,
  // and the message gives the full paths.
  ASSERT_TRUE(readGmt("S1\tna\tD\n", sets, refusal, "other/kegg.gmt"));
  EXPECT_FALSE(prefixNamesSharedAcrossFiles(sets, note, refusal));
  EXPECT_EQ(refusal, "the gene set 'kegg.gmt:S1' is in dir/kegg.gmt (line 1) and in other/kegg.gmt (line 1), files of the same name; rename one of them");
}

}  // namespace
