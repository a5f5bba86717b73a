// The rest of a plain file as pieces of whole lines, found and counted on
// many threads, for a reader that then reads each piece on the thread that
// parses it: no one thread copies the whole text, and each piece knows its
// first line and row before it is read. The pieces are read with pread()
// into the threads' own buffers rather than mapped: a mapped file that is
// cut short while it is read would end the process (SIGBUS).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "study/prepare/text_lines.h"

struct FilePieces {
  // [begin, end) of the file: whole lines, each with its line end, none
  // longer than kLongestTextLine. What follows is left to the lines read in
  // order: a last line without a line end, a longer line (refused there),
  // text written after the pieces were found.
  std::uint64_t begin = 0, end = 0;
  std::vector<std::uint64_t> starts;  // piece p is [starts[p], starts[p + 1])
  std::vector<std::int64_t> lines;    // the lines of each piece
  std::vector<std::int64_t> rows;     // of those, the lines that are not blank

  std::size_t count() const { return lines.size(); }
};

// How a read of the file went: the text as counted, a file that no longer
// holds it there (cut short or rewritten meanwhile), a read error.
enum class PieceRead { whole, changed, failed };

// The pieces of `lines`' file from the text it has not yet returned (which
// begins a line) to the file's present end, about `pieceBytes` each. A
// failure is kept in `lines` (its error()).
bool findFilePieces(TextLines& lines, std::size_t pieceBytes, int threads, FilePieces& pieces);

// Piece `p` read into `text`, after the line end before it: text[0] is
// '\n' and the piece's lines follow, each ending in '\n'. `changed` when
// the bytes are not what findFilePieces counted (the line ends and their
// number); the system's error number in `error` when `failed`.
PieceRead readFilePiece(const TextLines& lines, const FilePieces& pieces, std::size_t p, std::string& text,
                        int& error);
