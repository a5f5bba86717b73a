#include "study/prepare/expression_table.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <exception>
#include <new>
#include <string_view>
#include <thread>
#include <unordered_map>

#include "study/prepare/delimited_text.h"
#include "study/prepare/file_pieces.h"
#include "core/parallel_loops.h"
#include "core/plain_decimal.h"

namespace {

// Rows looked at to tell text columns from sample columns.
constexpr std::size_t kLayoutRows = 200;

struct Reading {
  TextLines& lines;
  ExpressionTable& table;
  std::string& refusal;
  Delimiter delimiter = Delimiter::tab;
  std::size_t width = 0;  // fields of a row
  int threads = 1;
  // Rows with empty cells past the header's last column, for one warning.
  std::int64_t emptyCellRows = 0;
  std::int64_t firstEmptyCellLine = 0;

  bool refuse(std::int64_t line, const std::string& text) {
    refusal = lines.name() + ": line " + std::to_string(line) + ": " + text;
    return false;
  }
  bool refuseFile(const std::string& text) {
    refusal = lines.name() + ": " + text;
    return false;
  }
  bool readFailed() {
    refusal = lines.error();
    return false;
  }
};

std::string tooManyColumns() {
  return "the header names more than " + std::to_string(kMostColumns) +
         " columns, the most a table may have; is this the table of the study?";
}

std::string columnLabel(const ExpressionTable& t, std::size_t column) {
  std::string label = "column " + std::to_string(column + 1);
  if (column < t.columnNames.size() && !t.columnNames[column].empty())
    label += " (" + shownValue(t.columnNames[column]) + ")";
  return label;
}

// The next line that is not blank; false at the end or on a failure.
bool nextLine(TextLines& lines, std::string& line) {
  while (lines.next(line))
    if (!isBlankLine(line)) return true;
  return false;
}

std::string raggedText(const Reading& r, std::size_t fields) {
  std::string text = std::to_string(fields) + " fields where the header has " + std::to_string(r.width) +
                     " (every row needs an identifier and one value per sample)";
  if (r.delimiter == Delimiter::comma && fields > r.width)
    text += "; a decimal comma splits values in a CSV file: write decimal points";
  return text;
}

std::string cellRefusal(const ExpressionTable& t, std::size_t column, const std::string& cell) {
  if (looksLikeDecimalComma(cell))
    return columnLabel(t, column) + ": " + shownValue(cell) + " has a decimal comma; write numbers with a decimal point";
  if (isNumberBeyondDoubles(cell))
    return columnLabel(t, column) + ": " + shownValue(cell) +
           " is beyond the largest number a double holds (about 1.8e308); the tests expect log-scale values";
  return columnLabel(t, column) + ": " + shownValue(cell) +
         " is not a number (missing values are written as empty, NA, NaN, nan or null)";
}

struct RowSummary {
  bool emptyCellsPastHeader = false;
  std::int64_t numeric = 0;
  std::int64_t missing = 0;
  double minimum = 0.0;
  double maximum = 0.0;
  std::string refusal;  // without the file and line
};

// Parses one row into its identifier and its values; the row's refusal,
// if any, is kept in `summary`.
void parseRow(const Reading& r, std::string_view line, std::vector<std::string>& fields, std::string& id,
              double* values, RowSummary& summary) {
  const ExpressionTable& t = r.table;
  std::string problem;
  FieldsPast past;
  if (!splitFields(line, r.delimiter, fields, problem, {r.width, r.width}, &past)) {
    summary.refusal = problem;
    return;
  }
  if (fields.size() != r.width || past.lastText > 0) {
    summary.refusal = raggedText(r, fieldsWithText(fields, past, r.width));
    return;
  }
  summary.emptyCellsPastHeader = past.count > 0;
  id = fields[static_cast<std::size_t>(t.idColumn)];
  if (id.empty()) {
    summary.refusal = "the gene identifier (" + columnLabel(t, static_cast<std::size_t>(t.idColumn)) + ") is empty";
    return;
  }
  std::size_t j = 0;
  for (const int column : t.sampleColumns) {
    const std::string& cell = fields[static_cast<std::size_t>(column)];
    double value = 0.0;
    switch (classifyCell(cell, value)) {
      case CellKind::missing:
        values[j++] = kMissingValue;
        ++summary.missing;
        break;
      case CellKind::text:
        summary.refusal = cellRefusal(t, static_cast<std::size_t>(column), cell);
        return;
      case CellKind::number:
        if (value > kLargestValue) {
          summary.refusal = columnLabel(t, static_cast<std::size_t>(column)) + ": " + shownValue(cell) +
                            " is above 1e100, the largest value the engine takes; write NA for a value that is no measurement, or rescale the table (log2)";
          return;
        }
        if (value < kLowestPresentValue) {
          summary.refusal = columnLabel(t, static_cast<std::size_t>(column)) + ": " + shownValue(cell) +
                            " is below -999, which the engine reads as a missing value; write missing values as NA or empty";
          return;
        }
        if (summary.numeric == 0 || value < summary.minimum) summary.minimum = value;
        if (summary.numeric == 0 || value > summary.maximum) summary.maximum = value;
        ++summary.numeric;
        values[j++] = value;
        break;
    }
  }
}

// The first rows, read line by line to decide the layout, parsed together.
struct RowBatch {
  std::vector<std::string> lines;
  std::vector<std::int64_t> lineNumbers;
  std::size_t size = 0;

  void add(const std::string& line, std::int64_t number) {
    lines.push_back(line);
    lineNumbers.push_back(number);
    ++size;
  }
};

// Room for `rows` more genes; the matrix grows by realloc, which moves a
// large array's pages without copying them, so growing never holds two
// matrices. (Huge pages are not asked for: the kernel's zeroing of them
// made the reading on one thread half again as slow.)
void growTable(ExpressionTable& t, std::size_t rows) {
  const std::size_t genes = t.geneIds.size() + rows;
  if (!t.values.growUnfilled(genes * t.sampleColumns.size())) throw std::bad_alloc();
  t.geneIds.resize(genes);
  t.geneLines.resize(genes);
}

// What the rows of a piece of the text gave: counts and range of their
// values, and the first refusal among them.
struct PieceSummary {
  std::int64_t numeric = 0;
  std::int64_t missing = 0;
  double minimum = 0.0;
  double maximum = 0.0;
  std::int64_t emptyCellRows = 0;
  std::int64_t firstEmptyCellLine = 0;
  std::int64_t refusedLine = 0;  // 0: none
  std::string refusal;

  void add(const RowSummary& row, std::int64_t line) {
    if (row.emptyCellsPastHeader && emptyCellRows++ == 0) firstEmptyCellLine = line;
    if (row.numeric > 0) {
      if (numeric == 0 || row.minimum < minimum) minimum = row.minimum;
      if (numeric == 0 || row.maximum > maximum) maximum = row.maximum;
    }
    numeric += row.numeric;
    missing += row.missing;
  }
};

// Adds a piece's summary to the table's, pieces in file order; false with
// the refusal when the piece has one.
bool addSummary(Reading& r, const PieceSummary& s) {
  ExpressionTable& t = r.table;
  if (s.emptyCellRows > 0 && r.emptyCellRows == 0) r.firstEmptyCellLine = s.firstEmptyCellLine;
  r.emptyCellRows += s.emptyCellRows;
  if (s.numeric > 0) {
    if (t.numericCells == 0 || s.minimum < t.minimum) t.minimum = s.minimum;
    if (t.numericCells == 0 || s.maximum > t.maximum) t.maximum = s.maximum;
  }
  t.numericCells += s.numeric;
  t.missingCells += s.missing;
  if (s.refusedLine > 0) return r.refuse(s.refusedLine, s.refusal);
  return true;
}

std::string_view trimmedField(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t' || s.front() == '\r')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
  return s;
}

// What each of a row's first `width` columns is to the reader.
constexpr int kIgnoredColumn = -1;
constexpr int kIdentifierColumn = -2;
std::vector<int> columnRoles(const Reading& r) {
  std::vector<int> roles(r.width, kIgnoredColumn);
  roles[static_cast<std::size_t>(r.table.idColumn)] = kIdentifierColumn;
  for (std::size_t j = 0; j < r.table.sampleColumns.size(); ++j)
    roles[static_cast<std::size_t>(r.table.sampleColumns[j])] = static_cast<int>(j);
  return roles;
}

// A row on the common road: no quote, as many fields as the header (empty
// ones may follow), an identifier and a number or a missing value in every
// sample column. Such a row gives what parseRow gives; for any other row
// this says false, its values perhaps half written and its summary
// untouched, and parseRow reads it again with all the rules and their messages.
bool parsePlainRow(const Reading& r, const std::vector<int>& roles, std::string_view line, std::string& id,
                   double* values, RowSummary& summary) {
  if (line.find('"') != std::string_view::npos) return false;
  const char separator = r.delimiter == Delimiter::tab ? '\t' : ',';
  RowSummary s;
  std::string_view identifier;
  std::size_t field = 0, pos = 0;
  for (;;) {
    // The common cell, a short decimal right before the separator, read where it lies.
    if (field < r.width && roles[field] >= 0) {
      double value = 0.0;
      const char* stop = parsePlainDecimal(line.data() + pos, line.data() + line.size(), value);
      const std::size_t end = stop == nullptr ? pos : static_cast<std::size_t>(stop - line.data());
      if (stop != nullptr && (end == line.size() || line[end] == separator) && value >= kLowestPresentValue) {
        if (s.numeric == 0 || value < s.minimum) s.minimum = value;
        if (s.numeric == 0 || value > s.maximum) s.maximum = value;
        ++s.numeric;
        values[roles[field]] = value;
        ++field;
        if (end >= line.size()) break;
        pos = end + 1;
        continue;
      }
    }
    std::size_t end = line.find(separator, pos);
    if (end == std::string_view::npos) end = line.size();
    const std::string_view cell = trimmedField(line.substr(pos, end - pos));
    if (field < r.width) {
      const int role = roles[field];
      if (role >= 0) {
        double value = 0.0;
        switch (classifyCell(cell, value)) {
          case CellKind::missing:
            values[role] = kMissingValue;
            ++s.missing;
            break;
          case CellKind::text:
            return false;
          case CellKind::number:
            if (value > kLargestValue || value < kLowestPresentValue) return false;
            if (s.numeric == 0 || value < s.minimum) s.minimum = value;
            if (s.numeric == 0 || value > s.maximum) s.maximum = value;
            ++s.numeric;
            values[role] = value;
            break;
        }
      } else if (role == kIdentifierColumn) {
        if (cell.empty()) return false;
        identifier = cell;
      }
    } else if (!cell.empty()) {
      return false;
    }
    ++field;
    if (end >= line.size()) break;
    pos = end + 1;
  }
  if (field < r.width) return false;
  s.emptyCellsPastHeader = field > r.width;
  id.assign(identifier);
  summary = s;
  return true;
}

// The rows of `batch` parsed on the threads into the table's next rows.
bool addRows(Reading& r, const std::vector<int>& roles, RowBatch& batch) {
  if (batch.size == 0) return true;
  ExpressionTable& t = r.table;
  const std::size_t samples = t.sampleColumns.size();
  const std::size_t firstGene = t.geneIds.size();
  growTable(t, batch.size);
  std::vector<RowSummary> summaries(batch.size);
  const int threads = batch.size >= 64 ? r.threads : 1;
  std::vector<std::vector<std::string>> fields(static_cast<std::size_t>(threads));
  parallelFor(static_cast<std::int64_t>(batch.size), threads, [&](std::int64_t begin, std::int64_t end, int worker) {
    for (std::int64_t i = begin; i < end; ++i) {
      const std::size_t row = static_cast<std::size_t>(i);
      std::string& id = t.geneIds[firstGene + row];
      double* values = t.values.data() + (firstGene + row) * samples;
      if (!parsePlainRow(r, roles, batch.lines[row], id, values, summaries[row]))
        parseRow(r, batch.lines[row], fields[static_cast<std::size_t>(worker)], id, values, summaries[row]);
    }
  });
  for (std::size_t row = 0; row < batch.size; ++row) {
    PieceSummary piece;
    piece.add(summaries[row], batch.lineNumbers[row]);
    if (!summaries[row].refusal.empty()) {
      piece.refusedLine = batch.lineNumbers[row];
      piece.refusal = summaries[row].refusal;
    }
    if (!addSummary(r, piece)) return false;
    t.geneLines[firstGene + row] = batch.lineNumbers[row];
  }
  batch = RowBatch();
  return true;
}

// The lines of a block from `from` up to `to`, each without its line end
// and CR; body(line, endOfLine) returns false to stop.
template <class Body>
void forEachLine(const std::string& text, std::size_t from, std::size_t to, Body body) {
  while (from < to) {
    const void* found = std::memchr(text.data() + from, '\n', to - from);
    const std::size_t end = found == nullptr ? to : static_cast<std::size_t>(static_cast<const char*>(found) - text.data());
    std::string_view line(text.data() + from, end - from);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (!body(line)) return;
    from = end + 1;
  }
}

// A block of whole lines, cut into pieces at line starts, with the rows and
// lines of each piece counted: made on the reading thread while the threads
// parse the block before.
struct LineBlock {
  std::string text;
  std::int64_t firstLine = 0;
  std::vector<std::size_t> starts;  // piece p is [starts[p], starts[p + 1])
  std::vector<std::int64_t> rows, lines;
};

void cutIntoPieces(LineBlock& block, std::size_t pieces) {
  const std::string& text = block.text;
  pieces = std::max<std::size_t>(1, pieces);
  block.starts.assign(pieces + 1, text.size());
  block.starts[0] = 0;
  for (std::size_t p = 1; p < pieces; ++p) {
    const std::size_t at = std::max(block.starts[p - 1], text.size() * p / pieces);
    const std::size_t lineEnd = at == 0 ? std::string::npos : text.find('\n', at - 1);
    block.starts[p] = at == 0 ? 0 : lineEnd == std::string::npos ? text.size() : lineEnd + 1;
  }
  block.rows.assign(pieces, 0);
  block.lines.assign(pieces, 0);
  for (std::size_t p = 0; p < pieces; ++p)
    forEachLine(text, block.starts[p], block.starts[p + 1], [&](std::string_view line) {
      ++block.lines[p];
      if (!isBlankLine(line)) ++block.rows[p];
      return true;
    });
}

// What parseLines went through: the lines, and the rows they gave.
struct LinesParsed {
  std::int64_t lines = 0;
  std::size_t rows = 0;
  bool pastRowEnd = false;  // a row more than there was room for
};

// The lines of text[from, to) parsed into rows `firstRow` up to `rowEnd`,
// the first of them line `firstLine` of the file; blank lines skipped. The
// first refusal is kept in `summary` and ends the parsing.
LinesParsed parseLines(Reading& r, const std::vector<int>& roles, const std::string& text, std::size_t from,
                       std::size_t to, std::size_t firstRow, std::size_t rowEnd, std::int64_t firstLine,
                       std::vector<std::string>& fields, PieceSummary& summary) {
  ExpressionTable& t = r.table;
  const std::size_t samples = t.sampleColumns.size();
  LinesParsed parsed;
  forEachLine(text, from, to, [&](std::string_view line) {
    const std::int64_t number = firstLine + parsed.lines++;
    if (line.find('\0') != std::string_view::npos) {
      summary.refusedLine = number;
      summary.refusal = "a NUL byte: this is not a text file";
      return false;
    }
    if (isBlankLine(line)) return true;
    const std::size_t row = firstRow + parsed.rows;
    if (row >= rowEnd) {
      parsed.pastRowEnd = true;
      return false;
    }
    RowSummary rowSummary;
    double* values = t.values.data() + row * samples;
    if (!parsePlainRow(r, roles, line, t.geneIds[row], values, rowSummary)) {
      parseRow(r, line, fields, t.geneIds[row], values, rowSummary);
      if (!rowSummary.refusal.empty()) {
        summary.refusedLine = number;
        summary.refusal = rowSummary.refusal;
        return false;
      }
    }
    summary.add(rowSummary, number);
    t.geneLines[row] = number;
    ++parsed.rows;
    return true;
  });
  return parsed;
}

// A block's rows, room made for them all, then each piece parsed into its
// rows' places, pieces handed to the threads as each becomes free. The
// pieces' summaries are taken in file order, so the first bad row is the
// one refused.
bool addBlock(Reading& r, const std::vector<int>& roles, const LineBlock& block) {
  ExpressionTable& t = r.table;
  const std::size_t pieces = block.rows.size();
  std::vector<std::size_t> firstRow(pieces + 1, t.geneIds.size());
  std::vector<std::int64_t> pieceLine(pieces, block.firstLine);
  for (std::size_t p = 1; p <= pieces; ++p) {
    firstRow[p] = firstRow[p - 1] + static_cast<std::size_t>(block.rows[p - 1]);
    if (p < pieces) pieceLine[p] = pieceLine[p - 1] + block.lines[p - 1];
  }
  growTable(t, firstRow[pieces] - firstRow[0]);
  std::vector<PieceSummary> summaries(pieces);
  std::vector<std::vector<std::string>> fields(static_cast<std::size_t>(r.threads));
  parallelUnits(static_cast<std::int64_t>(pieces), r.threads, [&](std::int64_t unit, int worker) {
    const std::size_t p = static_cast<std::size_t>(unit);
    parseLines(r, roles, block.text, block.starts[p], block.starts[p + 1], firstRow[p], firstRow[p + 1], pieceLine[p],
               fields[static_cast<std::size_t>(worker)], summaries[p]);
  });
  for (const PieceSummary& summary : summaries)
    if (!addSummary(r, summary)) return false;
  return true;
}

// The rows of a plain file after the first ones, read where they lie: the
// file's pieces of whole lines found and counted on all threads, then each
// piece read and parsed into its rows' places by one thread, in a buffer of
// that thread's own, so no thread copies the whole text and the text held
// at once is a few pieces. What follows the pieces is left to the lines
// read in order.
constexpr std::size_t kFilePieceBytes = std::size_t{256} << 10;

bool readRowsByPieces(Reading& r, const std::vector<int>& roles) {
  ExpressionTable& t = r.table;
  FilePieces pieces;
  if (!findFilePieces(r.lines, kFilePieceBytes, r.threads, pieces)) return r.readFailed();
  const std::size_t count = pieces.count();
  std::vector<std::size_t> firstRow(count + 1, t.geneIds.size());
  std::vector<std::int64_t> firstLine(count + 1, r.lines.lineNumber() + 1);
  for (std::size_t p = 0; p < count; ++p) {
    firstRow[p + 1] = firstRow[p] + static_cast<std::size_t>(pieces.rows[p]);
    firstLine[p + 1] = firstLine[p] + pieces.lines[p];
  }
  growTable(t, firstRow[count] - firstRow[0]);
  std::vector<PieceSummary> summaries(count);
  std::vector<PieceRead> reads(count, PieceRead::whole);
  std::vector<int> errors(count, 0);
  std::vector<std::string> texts(static_cast<std::size_t>(r.threads));
  std::vector<std::vector<std::string>> fields(static_cast<std::size_t>(r.threads));
  parallelUnits(static_cast<std::int64_t>(count), r.threads, [&](std::int64_t unit, int worker) {
    const std::size_t p = static_cast<std::size_t>(unit);
    std::string& text = texts[static_cast<std::size_t>(worker)];
    reads[p] = readFilePiece(r.lines, pieces, p, text, errors[p]);
    if (reads[p] != PieceRead::whole) return;
    const LinesParsed parsed = parseLines(r, roles, text, 1, text.size(), firstRow[p], firstRow[p + 1], firstLine[p],
                                          fields[static_cast<std::size_t>(worker)], summaries[p]);
    // Lines and rows other than those counted a moment before: the file changed.
    if (summaries[p].refusedLine == 0 &&
        (parsed.pastRowEnd || parsed.lines != pieces.lines[p] || firstRow[p] + parsed.rows != firstRow[p + 1]))
      reads[p] = PieceRead::changed;
  });
  for (std::size_t p = 0; p < count; ++p) {
    if (reads[p] == PieceRead::failed) r.lines.failReading(errors[p]);
    if (reads[p] == PieceRead::changed) r.lines.failChanged();
    if (reads[p] != PieceRead::whole) return r.readFailed();
    if (!addSummary(r, summaries[p])) return false;
  }
  r.lines.skipTo(pieces.end, firstLine[count] - firstLine[0]);
  return true;
}

// Text taken from the file a block at a time: the next block is read (for
// gzip inflated) and cut into pieces on a thread of its own while the
// threads parse this one. Pieces of about 256 KB, and a few per thread, so
// that a thread the system holds back leaves its share to the others.
constexpr std::size_t kBlockBytes = std::size_t{8} << 20;
constexpr std::size_t kPieceBytes = std::size_t{256} << 10;

struct BlockReader {
  explicit BlockReader(TextLines& from) : lines(from) {}
  TextLines& lines;
  LineBlock block;
  bool got = false;
  std::exception_ptr failure;

  void read(int threads) {
    try {
      block.firstLine = lines.lineNumber() + 1;
      got = lines.nextLines(block.text, kBlockBytes);
      if (got)
        cutIntoPieces(block, std::min(4 * static_cast<std::size_t>(threads), block.text.size() / kPieceBytes));
    } catch (...) {
      // Nothing may escape a thread of its own: it is raised on the reading's thread.
      failure = std::current_exception();
      got = false;
    }
  }
};

// The rows after the header (and the ones already in `batch`), to the end.
bool readRows(Reading& r, RowBatch& batch) {
  const std::vector<int> roles = columnRoles(r);
  if (!addRows(r, roles, batch)) return false;
  if (r.lines.readsByPosition() && !readRowsByPieces(r, roles)) return false;
  BlockReader blocks[2] = {BlockReader(r.lines), BlockReader(r.lines)};
  const int threads = r.threads;
  blocks[0].read(threads);
  for (std::size_t now = 0; blocks[now].got; now ^= 1) {
    BlockReader& next = blocks[now ^ 1];
    bool added = false;
    {
      std::jthread reader([&next, threads] { next.read(threads); });
      added = addBlock(r, roles, blocks[now].block);
    }
    if (!added) return false;
  }
  for (const BlockReader& b : blocks)
    if (b.failure) std::rethrow_exception(b.failure);
  if (r.lines.failed()) return r.readFailed();
  r.table.values.shrinkToFit();
  if (r.emptyCellRows > 0)
    r.table.warnings.push_back(r.lines.name() + ": line " + std::to_string(r.firstEmptyCellLine) + ": " +
                               std::to_string(r.emptyCellRows) + (r.emptyCellRows == 1 ? " row has" : " rows have") +
                               " empty cells after the header's " + std::to_string(r.width) +
                               " columns; they are ignored");
  return true;
}

bool checkSampleNames(Reading& r, std::int64_t headerLine) {
  ExpressionTable& t = r.table;
  std::unordered_map<std::string, int> seen;
  for (std::size_t j = 0; j < t.sampleColumns.size(); ++j) {
    const std::size_t column = static_cast<std::size_t>(t.sampleColumns[j]);
    const std::string& name = t.columnNames[column];
    if (name.empty()) return r.refuse(headerLine, "column " + std::to_string(column + 1) + " has no sample identifier");
    auto [it, added] = seen.emplace(name, static_cast<int>(column));
    if (!added)
      return r.refuse(headerLine, "sample " + shownValue(name) + " names columns " +
                                      std::to_string(it->second + 1) + " and " + std::to_string(column + 1));
    t.sampleIds.push_back(name);
  }
  if (t.sampleIds.empty())
    return r.refuse(headerLine, "no sample column: every column holds text (a table of values has one identifier column, then one numeric column per sample)");
  return true;
}

// The identifier column chosen with --id-column, among the text columns.
bool chooseIdColumn(Reading& r, const ExpressionTableOptions& options, std::int64_t headerLine) {
  ExpressionTable& t = r.table;
  if (options.idColumn.empty()) {
    t.idColumn = 0;
    return true;
  }
  int chosen = -1;
  for (std::size_t c = 0; c < t.columnNames.size(); ++c)
    if (t.columnNames[c] == options.idColumn) {
      chosen = static_cast<int>(c);
      break;
    }
  if (chosen < 0) {
    int number = 0;
    const char* end = options.idColumn.data() + options.idColumn.size();
    auto [ptr, ec] = std::from_chars(options.idColumn.data(), end, number);
    if (ec == std::errc() && ptr == end && number >= 1 && static_cast<std::size_t>(number) <= t.columnNames.size())
      chosen = number - 1;
  }
  std::string textNames;
  for (const int c : t.textColumns) appendItem(textNames, ", ", columnLabel(t, static_cast<std::size_t>(c)));
  if (chosen < 0)
    return r.refuse(headerLine, "--id-column " + shownValue(options.idColumn) +
                                    " names no column; the text columns are " + textNames);
  bool isText = false;
  for (const int c : t.textColumns) isText = isText || c == chosen;
  if (!isText)
    return r.refuse(headerLine, "--id-column " + shownValue(options.idColumn) + ": " +
                                    columnLabel(t, static_cast<std::size_t>(chosen)) +
                                    " holds sample values; the text columns are " + textNames);
  t.idColumn = chosen;
  return true;
}

void noteTextColumns(ExpressionTable& t, const std::string& name) {
  if (t.textColumns.size() < 2) return;
  std::string others;
  for (const int c : t.textColumns)
    if (c != t.idColumn) appendItem(others, ", ", columnLabel(t, static_cast<std::size_t>(c)));
  t.notes.push_back(name + ": " + others + " hold" + (t.textColumns.size() == 2 ? "s" : "") +
                    " text and " + (t.textColumns.size() == 2 ? "is" : "are") +
                    " not a sample; the gene identifier is " +
                    columnLabel(t, static_cast<std::size_t>(t.idColumn)) + " (--id-column chooses another)");
}

// A column right after the first is text when most of its cells are neither
// numbers nor missing.
bool isTextColumn(const std::vector<std::vector<std::string>>& rows, std::size_t column) {
  std::size_t numbers = 0, texts = 0;
  for (const auto& row : rows) {
    double value = 0.0;
    const CellKind kind = classifyCell(row[column], value);
    if (kind == CellKind::number) ++numbers;
    if (kind == CellKind::text && !looksLikeDecimalComma(row[column])) ++texts;
  }
  return texts > numbers;
}

bool readDelimited(Reading& r, const ExpressionTableOptions& options, const std::string& headerLine) {
  ExpressionTable& t = r.table;
  const std::int64_t headerNumber = r.lines.lineNumber();
  std::string problem;
  FieldsPast past;
  if (!splitFields(headerLine, r.delimiter, t.columnNames, problem, {kMostColumns, 1}, &past))
    return r.refuse(headerNumber, problem);
  if (past.lastText > 0) return r.refuse(headerNumber, tooManyColumns());

  // The first rows decide the layout: read in order, split on the threads.
  RowBatch batch;
  std::string line;
  while (batch.size < kLayoutRows && nextLine(r.lines, line)) batch.add(line, r.lines.lineNumber());
  const std::vector<std::int64_t>& rowLines = batch.lineNumbers;
  // Room for the header's width and one more (a header without the cell
  // above the identifiers).
  const FieldLimits layoutLimits{t.columnNames.size() + 1, t.columnNames.size() + 1};
  std::vector<std::vector<std::string>> rows(batch.size);
  std::vector<std::size_t> rowFields(batch.size, 0);
  std::vector<std::string> problems(batch.size);
  std::vector<char> split(batch.size, 0);
  parallelFor(static_cast<std::int64_t>(batch.size), batch.size >= 64 ? r.threads : 1,
              [&](std::int64_t begin, std::int64_t end, int) {
                for (std::size_t i = static_cast<std::size_t>(begin); i < static_cast<std::size_t>(end); ++i) {
                  FieldsPast rowPast;
                  split[i] = splitFields(batch.lines[i], r.delimiter, rows[i], problems[i], layoutLimits, &rowPast) ? 1 : 0;
                  rowFields[i] = rowPast.lastText > 0 ? layoutLimits.most + rowPast.lastText : 0;
                }
              });
  // The first row that cannot be split is refused, before a failure of the lines after it.
  for (std::size_t i = 0; i < batch.size; ++i)
    if (!split[i]) return r.refuse(rowLines[i], problems[i]);
  if (r.lines.failed()) return r.readFailed();
  if (rows.empty()) return r.refuse(headerNumber, "the table has a header row and no gene row");
  r.width = t.columnNames.size();
  {
    std::vector<std::string> first = rows.front();
    dropTrailingEmptyFields(first, r.width + 1);
    // R's write.table leaves out the header cell above the row names. (In a
    // CSV file an extra field is more often a decimal comma.)
    if (r.delimiter == Delimiter::tab && first.size() == r.width + 1 && !first.back().empty()) {
      t.columnNames.insert(t.columnNames.begin(), std::string());
      r.width += 1;
      t.notes.push_back(r.lines.name() + ": the header row has no cell above the identifiers (as R's write.table writes it); its cells name the samples");
    }
  }
  if (r.width < 2)
    return r.refuse(headerNumber, "the header has one column; a table of values has an identifier column and one column per sample, separated by tabs or commas");
  for (std::size_t i = 0; i < rows.size(); ++i) {
    dropTrailingEmptyFields(rows[i], r.width);
    if (rowFields[i] > 0) return r.refuse(rowLines[i], raggedText(r, rowFields[i]));
    if (rows[i].size() != r.width) return r.refuse(rowLines[i], raggedText(r, rows[i].size()));
  }
  t.textColumns.push_back(0);
  std::size_t column = 1;
  while (column < r.width && isTextColumn(rows, column)) t.textColumns.push_back(static_cast<int>(column++));
  for (; column < r.width; ++column) t.sampleColumns.push_back(static_cast<int>(column));
  if (!checkSampleNames(r, headerNumber)) return false;
  if (!chooseIdColumn(r, options, headerNumber)) return false;
  noteTextColumns(t, r.lines.name());

  rows.clear();
  return readRows(r, batch);
}

bool readGct(Reading& r, const ExpressionTableOptions& options) {
  ExpressionTable& t = r.table;
  std::string line;
  if (!r.lines.next(line)) {
    if (r.lines.failed()) return r.readFailed();
    return r.refuseFile("the GCT file ends after line 1; line 2 gives the numbers of rows and sample columns");
  }
  std::int64_t declaredRows = -1, declaredColumns = -1;
  {
    std::vector<std::string> counts;
    std::string normal = line;
    for (char& c : normal)
      if (c == ' ') c = '\t';
    std::string problem;
    FieldsPast past;
    splitFields(normal, Delimiter::tab, counts, problem, {8, 0}, &past);
    std::vector<std::string> values;
    for (const std::string& c : counts)
      if (!c.empty()) values.push_back(c);
    auto parse = [](const std::string& s, std::int64_t& v) {
      auto [ptr, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
      return ec == std::errc() && ptr == s.data() + s.size() && v >= 0;
    };
    if (values.size() != 2 || past.lastText > 0 || !parse(values[0], declaredRows) || !parse(values[1], declaredColumns))
      return r.refuse(2, shownValue(line) + " is not the GCT counts line (the number of rows, a tab, the number of sample columns)");
  }
  if (!nextLine(r.lines, line)) {
    if (r.lines.failed()) return r.readFailed();
    return r.refuseFile("the GCT file ends before its header row (line 3)");
  }
  const std::int64_t headerNumber = r.lines.lineNumber();
  std::string problem;
  FieldsPast past;
  if (!splitFields(line, Delimiter::tab, t.columnNames, problem, {kMostColumns, 2}, &past))
    return r.refuse(headerNumber, problem);
  if (past.lastText > 0) return r.refuse(headerNumber, tooManyColumns());
  if (t.columnNames.size() < 3)
    return r.refuse(headerNumber, "a GCT header is Name, Description, then one sample per column, separated by tabs");
  r.width = t.columnNames.size();
  const std::int64_t namedColumns = static_cast<std::int64_t>(r.width) - 2;
  if (namedColumns != declaredColumns)
    return r.refuse(headerNumber, "line 2 declares " + std::to_string(declaredColumns) +
                                      " sample columns, the header names " + std::to_string(namedColumns));
  t.textColumns = {0, 1};
  for (std::size_t c = 2; c < r.width; ++c) t.sampleColumns.push_back(static_cast<int>(c));
  if (!checkSampleNames(r, headerNumber)) return false;
  if (!chooseIdColumn(r, options, headerNumber)) return false;
  RowBatch batch;
  if (!readRows(r, batch)) return false;
  const std::int64_t rows = static_cast<std::int64_t>(t.geneIds.size());
  if (rows != declaredRows)
    return r.refuseFile("line 2 declares " + std::to_string(declaredRows) + " rows, the table has " + std::to_string(rows));
  return true;
}

}  // namespace

bool readExpressionTable(TextLines& lines, const ExpressionTableOptions& options,
                         ExpressionTable& table, std::string& refusal) {
  table = ExpressionTable();
  Reading r{lines, table, refusal};
  r.threads = options.threads < 1 ? 1 : options.threads;
  std::string line;
  if (!nextLine(lines, line)) {
    if (lines.failed()) return r.readFailed();
    return r.refuseFile("the file is empty");
  }
  if (line.starts_with("#1.2")) {
    if (lines.lineNumber() != 1) return r.refuse(lines.lineNumber(), "a GCT file begins with #1.2 on line 1");
    table.format = "GCT";
    r.delimiter = Delimiter::tab;
    if (!readGct(r, options)) return false;
  } else if (line.starts_with("#1.3")) {
    return r.refuse(lines.lineNumber(), "GCT version 1.3 (with row and column metadata) is not read; save the table as GCT 1.2, TSV or CSV");
  } else {
    const bool tabs = line.find('\t') != std::string::npos;
    const bool commas = line.find(',') != std::string::npos;
    if (!tabs && !commas && line.find(';') != std::string::npos)
      return r.refuse(lines.lineNumber(), "the header is separated by semicolons (a spreadsheet's CSV with decimal commas?); save the table as TSV, or as CSV with commas and decimal points");
    r.delimiter = tabs ? Delimiter::tab : Delimiter::comma;
    table.format = delimiterName(r.delimiter);
    if (!readDelimited(r, options, line)) return false;
  }
  if (table.numericCells == 0)
    return r.refuseFile("the table has no numeric value (" + std::to_string(table.geneCount()) + " genes, " +
                        std::to_string(table.sampleCount()) + " samples, every value missing)");
  return true;
}

std::string genePlace(const ExpressionTable& table, std::size_t gene) {
  // A matrix's genes are noted at "lines" 2, 3, ... as a file with a header's would be.
  const std::int64_t line = table.geneLines[gene];
  return table.inMemory ? "row " + std::to_string(line - 1) : "line " + std::to_string(line);
}
