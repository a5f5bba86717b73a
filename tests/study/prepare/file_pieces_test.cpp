// The pieces of a plain file found on many threads: against the lines as a
// plain split of the same text gives them, for windows far smaller than the
// lines (so lines, blank runs and CRLFs cross window edges), and a file that
// changes between finding its pieces and reading them.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "study/prepare/delimited_text.h"
#include "study/prepare/file_pieces.h"
#include "study/prepare/text_lines.h"
#include "test_support.h"

namespace {

struct Lines {
  std::int64_t lines = 0, rows = 0;
};

// The lines of text[from, to), each ending in '\n', and those not blank.
Lines countLines(const std::string& text, std::size_t from, std::size_t to) {
  Lines n;
  for (std::size_t at = from; at < to;) {
    const std::size_t end = std::min(text.find('\n', at), to);
    ++n.lines;
    if (!isBlankLine(std::string_view(text).substr(at, end - at))) ++n.rows;
    at = end + 1;
  }
  return n;
}

TEST(FilePieces, CoverTheWholeLinesAfterThoseReturnedWhateverTheWindow) {
  const std::string spaces(40, ' ');
  struct Case {
    const char* what;
    std::string text;
  } cases[] = {
      {"rows, blank lines, CRLF, blanks of tabs and CRs", "h\na\tb\n\nc\r\n  \t\r\nd\n\ne\tf\r\n"},
      {"a last line without its line end", "h\nx\ny\nlast"},
      {"a last line of blanks without its line end", "h\na\n" + spaces},
      {"a row after a run of blanks", "h\n" + spaces + "z\nq\n"},
      {"a blank line longer than the windows", "h\n" + spaces + "\r\nq\n" + spaces + "\n"},
      {"lines longer than the windows", "h\n" + std::string(50, 'x') + "\n\n" + std::string(30, 'y') + "\nz\n"},
      {"the header alone", "h\n"},
      {"the header without its line end", "h"},
  };
  for (const Case& c : cases)
    for (const std::size_t window : {2, 3, 5, 8, 64, 1 << 20})
      for (const int threads : {1, 3}) {
        SCOPED_TRACE(std::string(c.what) + ", windows of " + std::to_string(window) + " on " +
                     std::to_string(threads) + " threads");
        ScratchFolder folder;
        writeWholeFile(folder.file("t.txt"), c.text);
        TextLines lines;
        ASSERT_TRUE(lines.openFile(folder.file("t.txt"), "t.txt"));
        std::string header;
        ASSERT_TRUE(lines.next(header));
        FilePieces pieces;
        ASSERT_TRUE(findFilePieces(lines, window, threads, pieces)) << lines.error();
        const std::size_t firstEnd = c.text.find('\n'), lastEnd = c.text.rfind('\n');
        const std::size_t from = firstEnd == std::string::npos ? c.text.size() : firstEnd + 1;
        EXPECT_EQ(pieces.begin, from);
        EXPECT_EQ(pieces.end, lastEnd == std::string::npos ? from : std::max(from, lastEnd + 1));
        ASSERT_EQ(pieces.starts.size(), pieces.count() + 1);
        EXPECT_EQ(pieces.starts.back(), pieces.end);
        Lines all;
        for (std::size_t p = 0; p < pieces.count(); ++p) {
          const std::size_t start = pieces.starts[p], end = pieces.starts[p + 1];
          ASSERT_LT(start, end);
          EXPECT_EQ(c.text[start - 1], '\n') << p;
          const Lines expected = countLines(c.text, start, end);
          EXPECT_EQ(pieces.lines[p], expected.lines) << p;
          EXPECT_EQ(pieces.rows[p], expected.rows) << p;
          all.lines += pieces.lines[p];
          std::string text;
          int error = 0;
          ASSERT_EQ(readFilePiece(lines, pieces, p, text, error), PieceRead::whole);
          EXPECT_EQ(text, c.text.substr(start - 1, end - start + 1));
        }
        EXPECT_EQ(all.lines, countLines(c.text, from, pieces.end).lines);
      }
}

// A file cut short or rewritten after its pieces were found: the pieces
// are no longer where they were, and reading them says so.
TEST(FilePieces, AFileThatChangesIsToldNotReadAsCounted) {
  std::string text = "h\n";
  for (int i = 0; i < 200; ++i) text += "gene" + std::to_string(i) + "\t1.5\n";
  struct Case {
    const char* what;
    std::string now;
  } cases[] = {
      {"cut short", text.substr(0, text.size() / 2)},
      {"a byte put in front", "#" + text},
      {"a byte taken out", text.substr(0, 1) + text.substr(2)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScratchFolder folder;
    writeWholeFile(folder.file("t.txt"), text);
    TextLines lines;
    ASSERT_TRUE(lines.openFile(folder.file("t.txt"), "t.txt"));
    std::string header;
    ASSERT_TRUE(lines.next(header));
    FilePieces pieces;
    ASSERT_TRUE(findFilePieces(lines, 64, 2, pieces));
    ASSERT_GT(pieces.count(), 10u);
    writeWholeFile(folder.file("t.txt"), c.now);
    std::int64_t changed = 0;
    for (std::size_t p = 0; p < pieces.count(); ++p) {
      std::string piece;
      int error = 0;
      changed += readFilePiece(lines, pieces, p, piece, error) == PieceRead::changed ? 1 : 0;
    }
    EXPECT_GT(changed, 0);
  }
}

}  // namespace
