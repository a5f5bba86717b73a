// The lines of a text file as users bring it: plain or gzip-compressed (told
// by the magic bytes 1f 8b, not by the name), streamed through zlib without a
// temporary file; a UTF-8 byte order mark and CR before a line end are taken
// off. Failures are reported, not thrown: next() returns false and error()
// names the file.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

struct z_stream_s;

// The longest line read: a line of a table, a sample sheet or a gene set
// file is far shorter. A longer one (a file of tabs, a binary file, a gzip
// bomb) is refused as soon as it passes this length, so memory stays bounded
// whatever the compression.
constexpr std::size_t kLongestTextLine = std::size_t{16} << 20;

// Empty when `path` is a regular file (or a link to one); otherwise why it
// cannot be an input, naming the path: missing, or a folder, a FIFO or pipe
// (`<(cat ...)`), a device (/dev/null). Such inputs are refused rather than
// read: prepare reads its inputs more than once.
// `bySystem` tells a file the process may not read (a permission, an I/O
// error) from a fault of the input.
std::string notARegularFile(const std::string& path, bool& bySystem);

class TextLines {
 public:
  TextLines();
  ~TextLines();
  TextLines(const TextLines&) = delete;
  TextLines& operator=(const TextLines&) = delete;

  // `shownName` is how messages name the file. Anything but a regular file
  // is refused without waiting on it (a FIFO without a writer).
  bool openFile(const std::string& path, const std::string& shownName);
  // Reads from memory (tests); gzip bytes are recognised as in a file.
  void openText(std::string bytes, const std::string& shownName);

  // The next line without its line end; false at the end or on a failure.
  bool next(std::string& line);
  // The whole lines after those returned so far, as they stand in the file
  // (each with its line end, CR included; the file's last line may lack
  // one): as many as fit in `wanted` bytes, or one longer line. For a
  // reader that splits the lines itself, on many threads; the caller
  // takes off CRs and looks for NUL bytes, which next() does. `block`'s
  // room is reused. False at the end or on a failure (a line longer than
  // kLongestTextLine, refused as next() refuses it).
  bool nextLines(std::string& block, std::size_t wanted);
  // The number of the line next() returned last, or of the last line
  // nextLines() returned, from 1.
  std::int64_t lineNumber() const { return lineNumber_; }
  bool failed() const { return !error_.empty(); }
  // The failure is the system's (a permission, a read error of the
  // operating system), not the file's content or name.
  bool failedBySystem() const { return failedBySystem_; }
  const std::string& error() const { return error_; }
  const std::string& name() const { return name_; }
  bool compressed() const { return gzip_ != nullptr; }
  // The share of the file's bytes (compressed ones for gzip) the lines
  // returned so far came from, 0 to 1: how far the reading has got.
  double shareRead() const;
  // The bytes taken from the file so far: all of them once its lines are
  // read to the end.
  std::uint64_t bytesTaken() const { return position_; }

  // For a reader that reads the rest of a plain file itself, on many
  // threads, each a part of it (gzip and text in memory come only in order).
  bool readsByPosition() const { return fd_ >= 0 && gzip_ == nullptr; }
  // Where in the file the text after the lines returned so far begins.
  std::uint64_t unreturnedPosition() const;
  // The file's size now: it may have grown or shrunk since it was opened.
  // False on a failure, kept as error() says it.
  bool sizeNow(std::uint64_t& size);
  // Up to `count` bytes from `position` into `into`, fewer only at the
  // file's end, the lines' own place unmoved; safe on many threads at once.
  // False with the system's error number on a failure.
  bool readAt(std::uint64_t position, char* into, std::size_t count, std::size_t& got, int& error) const;
  // The caller took `lines` lines itself, up to `position`: the next line
  // returned begins there, its number after theirs.
  void skipTo(std::uint64_t position, std::int64_t lines);
  // Failures such a reader met, kept as the lines' own: a read error (the
  // system's), and a file that changed under it (the input's).
  void failReading(int error);
  void failChanged();

 private:
  void start();
  // Reads up to `count` bytes at the file's place, which moves past them;
  // fewer at the end or on a failure.
  std::size_t readOn(char* into, std::size_t count);
  // Appends raw bytes of the file to raw_; false when it has no more.
  bool readRaw();
  // Appends decoded text to text_; false when nothing more comes.
  bool readText();
  bool checkFirstBytes();
  void refuseLongLine();

  int fd_ = -1;
  std::uint64_t position_ = 0;  // the file's next byte to read
  std::string name_;
  double fileBytes_ = 0;     // the file's size as opened
  double fetchedBytes_ = 0;  // bytes taken from the file (or memory) so far
  std::string memory_;
  bool fromMemory_ = false;
  bool rawEnd_ = false;
  std::vector<unsigned char> raw_;
  std::size_t rawPos_ = 0;
  std::unique_ptr<z_stream_s> gzip_;
  bool gzipEnded_ = false;
  std::string text_;
  std::size_t textPos_ = 0;
  bool textEnd_ = false;
  bool first_ = true;
  std::int64_t lineNumber_ = 0;
  std::string error_;
  bool failedBySystem_ = false;
};
