#include "study/prepare/file_pieces.h"

#include <algorithm>
#include <cstring>

#include "study/prepare/delimited_text.h"
#include "core/parallel_loops.h"

namespace {

// What one window of the file holds. Window k owns the lines that begin
// within [from + k * size, from + (k + 1) * size) and reads one byte more in
// front, to know whether its first byte begins a line.
struct WindowCount {
  std::int64_t lines = 0, rows = 0;
  // Its first and last lines' places in the file, and the place of the line
  // before its last.
  std::uint64_t firstStart = 0, lastStart = 0, beforeLastStart = 0;
  bool lastIsRow = false;
  bool hasLineEnd = false;
  std::uint64_t lastLineEnd = 0;  // the place of its last '\n'
  PieceRead read = PieceRead::whole;
  int error = 0;
};

struct Windows {
  std::uint64_t from = 0, size = 0;  // the file's text from `from`, `size` bytes in all
  std::size_t bytes = 0;             // a window's own bytes
  std::size_t count() const { return static_cast<std::size_t>((size - from + bytes - 1) / bytes); }
  std::size_t of(std::uint64_t place) const { return static_cast<std::size_t>((place - from) / bytes); }
};

bool isBlankByte(char c) { return c == ' ' || c == '\t' || c == '\r'; }

// Whether the line that goes on at `place` (blank so far) holds anything but
// blanks before its line end.
bool restIsRow(const TextLines& lines, std::uint64_t place, std::uint64_t size, WindowCount& count) {
  char chunk[4096];
  while (place < size) {
    const std::size_t wanted = static_cast<std::size_t>(std::min<std::uint64_t>(sizeof chunk, size - place));
    std::size_t got = 0;
    if (!lines.readAt(place, chunk, wanted, got, count.error)) {
      count.read = PieceRead::failed;
      return false;
    }
    if (got < wanted) {
      count.read = PieceRead::changed;
      return false;
    }
    for (std::size_t i = 0; i < got; ++i)
      if (!isBlankByte(chunk[i])) return chunk[i] != '\n';
    place += got;
  }
  return false;
}

void countWindow(const TextLines& lines, const Windows& w, std::size_t k, std::string& buffer, WindowCount& count) {
  const std::uint64_t low = k == 0 ? w.from : w.from + k * w.bytes - 1;
  const std::uint64_t high = std::min<std::uint64_t>(w.from + (k + 1) * w.bytes, w.size);
  const std::size_t length = static_cast<std::size_t>(high - low);
  buffer.resize(length);
  std::size_t got = 0;
  if (!lines.readAt(low, buffer.data(), length, got, count.error)) {
    count.read = PieceRead::failed;
    return;
  }
  if (got < length) {
    count.read = PieceRead::changed;
    return;
  }
  const char* text = buffer.data();
  if (const void* last = memrchr(text, '\n', length)) {
    count.hasLineEnd = true;
    count.lastLineEnd = low + static_cast<std::uint64_t>(static_cast<const char*>(last) - text);
  }
  // A line end in the last byte begins a line of the next window, or none.
  std::size_t start = 0;
  if (k > 0) {
    const void* first = length > 1 ? std::memchr(text, '\n', length - 1) : nullptr;
    if (first == nullptr) return;
    start = static_cast<std::size_t>(static_cast<const char*>(first) - text) + 1;
  }
  count.firstStart = low + start;
  for (;;) {
    const void* found = std::memchr(text + start, '\n', length - start);
    bool isRow = false;
    std::size_t next = length;
    if (found != nullptr) {
      const std::size_t end = static_cast<std::size_t>(static_cast<const char*>(found) - text);
      isRow = !isBlankLine(std::string_view(text + start, end - start));
      next = end + 1;
    } else {
      isRow = !isBlankLine(std::string_view(text + start, length - start)) || restIsRow(lines, high, w.size, count);
    }
    ++count.lines;
    count.rows += isRow ? 1 : 0;
    count.beforeLastStart = count.lastStart;
    count.lastStart = low + start;
    count.lastIsRow = isRow;
    if (next >= length) return;
    start = next;
  }
}

// A window loses at most its last line: a line left out is the last before
// the pieces' end, and a long line's window is not the next one's.
void dropLastLine(WindowCount& count) {
  --count.lines;
  count.rows -= count.lastIsRow ? 1 : 0;
  count.lastStart = count.beforeLastStart;
}

// The first line, after `from`, that is longer than the longest read: its
// place, or `end` when there is none.
std::uint64_t firstLongLine(const std::vector<WindowCount>& counts, std::uint64_t from, std::uint64_t end) {
  std::uint64_t previous = from;
  for (const WindowCount& c : counts) {
    if (c.lines == 0) continue;
    if (c.firstStart > previous && c.firstStart - previous - 1 > kLongestTextLine) return previous;
    previous = c.lastStart;
  }
  return end - previous - 1 > kLongestTextLine ? previous : end;
}

}  // namespace

bool findFilePieces(TextLines& lines, std::size_t pieceBytes, int threads, FilePieces& pieces) {
  pieces = FilePieces();
  Windows w;
  w.from = lines.unreturnedPosition();
  w.bytes = std::max<std::size_t>(pieceBytes, 2);
  if (!lines.sizeNow(w.size)) return false;
  pieces.begin = pieces.end = w.from;
  pieces.starts = {w.from};
  // The text from `from` begins a line after a line end (the header's at least).
  if (w.from == 0 || w.size <= w.from) return true;
  std::vector<WindowCount> counts(w.count());
  std::vector<std::string> buffers(static_cast<std::size_t>(std::max(threads, 1)));
  parallelUnits(static_cast<std::int64_t>(counts.size()), threads, [&](std::int64_t k, int worker) {
    countWindow(lines, w, static_cast<std::size_t>(k), buffers[static_cast<std::size_t>(worker)],
                counts[static_cast<std::size_t>(k)]);
  });
  std::uint64_t end = w.from;
  for (const WindowCount& c : counts) {
    if (c.read == PieceRead::failed) {
      lines.failReading(c.error);
      return false;
    }
    if (c.read == PieceRead::changed) {
      lines.failChanged();
      return false;
    }
    if (c.hasLineEnd) end = c.lastLineEnd + 1;
  }
  if (end == w.from) return true;
  // A last line without its line end is left to the lines read in order.
  if (end < w.size) dropLastLine(counts[w.of(end)]);
  if (const std::uint64_t longLine = firstLongLine(counts, w.from, end); longLine < end) {
    dropLastLine(counts[w.of(longLine)]);
    end = longLine;
  }
  pieces.starts.clear();
  for (const WindowCount& c : counts) {
    if (c.lines == 0) continue;
    if (c.firstStart >= end) break;
    pieces.starts.push_back(c.firstStart);
    pieces.lines.push_back(c.lines);
    pieces.rows.push_back(c.rows);
  }
  pieces.starts.push_back(end);
  pieces.end = end;
  return true;
}

PieceRead readFilePiece(const TextLines& lines, const FilePieces& pieces, std::size_t p, std::string& text,
                        int& error) {
  const std::uint64_t low = pieces.starts[p] - 1, high = pieces.starts[p + 1];
  const std::size_t length = static_cast<std::size_t>(high - low);
  text.resize(length);
  std::size_t got = 0;
  if (!lines.readAt(low, text.data(), length, got, error)) return PieceRead::failed;
  if (got < length || text.front() != '\n' || text.back() != '\n') return PieceRead::changed;
  return PieceRead::whole;
}
