/*
 * Reads numbers separated by blanks, commas and line ends out of a regular file or a text in
 * memory, and reports bad input with its line number. Opening sets the state, beginRead starts a
 * record, the value readers take its numbers and endRead drops what is left of the line. They all
 * move pos_ through one buffer, which fill() refills a block at a time, while line_ counts the
 * line ends passed. A failure returns false with the reason in error_, and failedBySystem_
 * separates a fault of the system from one of the input.
 */
#include "engine/free_form_reader.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "core/plain_decimal.h"

namespace {

constexpr std::size_t kBlockSize = std::size_t{1} << 20;
// A value longer than this is not a number of any kind; it is reported cut.
constexpr std::size_t kLongestToken = 4096;

// kValueChar has to stay 0: the table starts zeroed, so every byte it does not name, control bytes
// and UTF-8 included, belongs to a value and is refused by the number parser instead of being
// skipped.
enum CharClass : unsigned char { kValueChar = 0, kBlank = 1, kLineEnd = 2, kComma = 3 };

struct CharTable {
  unsigned char cls[256];
  constexpr CharTable() : cls{} {
    cls[static_cast<unsigned char>(' ')] = kBlank;
    cls[static_cast<unsigned char>('\t')] = kBlank;
    cls[static_cast<unsigned char>('\r')] = kBlank;  // CRLF line ends read as plain ones
    cls[static_cast<unsigned char>('\n')] = kLineEnd;
    cls[static_cast<unsigned char>(',')] = kComma;
  }
};
constexpr CharTable kTable;

// Shows at most 40 bytes of the token, with anything outside printable ASCII as hex: a byte of 7
// becomes the four characters \x07, so a binary file cannot garble the message.
std::string shownToken(const char* token, std::size_t length) {
  std::string out;
  const std::size_t shown = length > 40 ? 40 : length;
  for (std::size_t i = 0; i < shown; ++i) {
    const unsigned char c = static_cast<unsigned char>(token[i]);
    if (c >= 32 && c < 127) {
      out += static_cast<char>(c);
    } else {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02x", c);
      out += hex;
    }
  }
  if (shown < length) out += "...";
  return out;
}

// Sign, 15 digits and a point.
constexpr std::size_t kLongestPlainDecimal = 17;

const char* kindOfFile(mode_t mode) {
  if (S_ISDIR(mode)) return "a folder";
  if (S_ISFIFO(mode)) return "a FIFO";
  if (S_ISCHR(mode) || S_ISBLK(mode)) return "a device";
  if (S_ISSOCK(mode)) return "a socket";
  return "not a plain file";
}

// A number in its shortest exact form, for messages.
std::string shownNumber(double value) {
  char text[32];
  const auto result = std::to_chars(text, text + sizeof text, value);
  return std::string(text, result.ptr);
}

// The whole token must be used up, so "12abc" is no number. The error code is not looked at, so a
// value out of range such as 1e999 still counts as one: the question here is number or name, not
// whether the value is usable.
bool isNumber(const std::string& token) {
  double value = 0;
  const char* first = token.data();
  const char* last = first + token.size();
  if (first < last && *first == '+') ++first;
  const auto result = std::from_chars(first, last, value);
  return first < last && result.ptr == last;
}

}  // namespace

FreeFormReader::~FreeFormReader() { close(); }

bool FreeFormReader::open(const std::string& path, const std::string& fileName) {
  close();
  fileName_ = fileName;
  error_.clear();
  failedBySystem_ = false;
  readError_ = false;
  // Without O_NONBLOCK, opening a FIFO that has no writer would wait forever.
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    const int e = errno;
    // A name that leads nowhere is the input's fault; anything else (no
    // permission, an I/O error) is the system's.
    failedBySystem_ = !(e == ENOENT || e == ENOTDIR || e == ELOOP || e == ENAMETOOLONG);
    error_ = fileName_ + ": cannot open the file (" + std::strerror(e) + ")";
    return false;
  }
  struct stat info {};
  // The check is made on the open descriptor, not on the path, so the file examined is the one
  // that gets read even if the name is replaced meanwhile.
  if (fstat(fd, &info) != 0) {
    failedBySystem_ = true;
    error_ = fileName_ + ": cannot open the file (" + std::strerror(errno) + ")";
    ::close(fd);
    return false;
  }
  if (!S_ISREG(info.st_mode)) {
    error_ = fileName_ + ": not a regular file (it is " + kindOfFile(info.st_mode) + ")";
    ::close(fd);
    return false;
  }
  // The flag was wanted for the opening alone; the reads that follow should block as usual.
  const int flags = fcntl(fd, F_GETFL);
  if (flags >= 0) (void)fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
  // From here the stream owns the descriptor and close() ends both; until now each failing path
  // had to close fd itself.
  file_ = fdopen(fd, "rb");
  if (file_ == nullptr) {
    failedBySystem_ = true;
    error_ = fileName_ + ": cannot open the file (" + std::strerror(errno) + ")";
    ::close(fd);
    return false;
  }
  sizeAtOpen_ = static_cast<std::uint64_t>(info.st_size);
  bytesFetched_ = 0;
  // Room for a value of kLongestToken bytes carried over from the last block plus one full new
  // block, so fill() can add a whole block whenever nextToken keeps an unfinished value.
  capacity_ = kBlockSize + kLongestToken + 1;
  buffer_ = std::make_unique_for_overwrite<char[]>(capacity_);
  pos_ = end_ = 0;
  eof_ = false;
  atFileStart_ = true;
  line_ = 1;
  return true;
}

// Works on a copy, so the caller's text need not outlive the call. With eof_ set and no file,
// fill() refuses at once and the value readers run unchanged on the buffer. The extra byte keeps
// the buffer from having size zero for an empty text.
void FreeFormReader::openText(std::string_view text, const std::string& fileName) {
  close();
  fileName_ = fileName;
  memoryText_.assign(text);
  capacity_ = memoryText_.size() + 1;
  buffer_ = std::make_unique_for_overwrite<char[]>(capacity_);
  std::memcpy(buffer_.get(), memoryText_.data(), memoryText_.size());
  sizeAtOpen_ = bytesFetched_ = memoryText_.size();
  readError_ = failedBySystem_ = false;
  error_.clear();
  pos_ = 0;
  end_ = memoryText_.size();
  eof_ = true;
  atFileStart_ = true;
  line_ = 1;
}

// error_ is left as it is, so the reason for a failure can still be read after closing; a checksum
// under way is dropped.
void FreeFormReader::close() {
  if (file_ != nullptr) std::fclose(file_);
  file_ = nullptr;
  checksum_.reset();
}

// For a file, call this after open() and before the first beginRead: open() fetches no data, and
// fill() adds just the blocks it fetches once the stream exists, so a later start would miss the
// beginning.
void FreeFormReader::startChecksum() {
  checksum_ = std::make_unique<Sha256Stream>();
  // Text in memory was fetched whole when it was opened.
  if (file_ == nullptr) checksum_->add(buffer_.get(), end_);
}

// Call it after the last value is read: it takes the rest of the file past the buffer, and fill()
// delivers nothing afterwards. An earlier read error refuses the sum, since bytes would be missing
// from it. `taken` is filled on success alone.
bool FreeFormReader::finishChecksum(TakenChecksum& taken) {
  if (!checksum_ || !checksum_->ready()) {
    error_ = fileName_ + ": SHA-256 is not available";
    failedBySystem_ = true;
    return false;
  }
  if (readError_) {
    error_ = fileName_ + ": cannot read the file (" + readErrorText_ + ")";
    failedBySystem_ = true;
    return false;
  }
  if (file_ != nullptr) {
    // To the end as it is now, as a checksum of the whole file would read it.
    std::unique_ptr<char[]> block = std::make_unique_for_overwrite<char[]>(kBlockSize);
    std::size_t got = 0;
    while ((got = std::fread(block.get(), 1, kBlockSize, file_)) > 0) checksum_->add(block.get(), got);
    eof_ = true;
    if (std::ferror(file_)) {
      error_ = fileName_ + ": cannot read the file (" + std::strerror(errno) + ")";
      failedBySystem_ = true;
      return false;
    }
  }
  taken.bytes = checksum_->bytes();
  taken.sha256 = checksum_->finish();
  checksum_.reset();
  return true;
}

// Moves the bytes from keepFrom on to the front and appends the next block.
// Returns false when nothing more could be read.
bool FreeFormReader::fill(std::size_t keepFrom) {
  if (eof_ || file_ == nullptr) return false;
  const std::size_t kept = end_ - keepFrom;
  if (kept > 0 && keepFrom > 0) std::memmove(buffer_.get(), buffer_.get() + keepFrom, kept);
  // Offsets shift down by keepFrom, so a caller must pass keepFrom no greater than pos_ and drop
  // any pointer or offset it took before the call.
  pos_ -= keepFrom;
  end_ = kept;
  std::size_t room = capacity_ - end_;
  if (room > kBlockSize) room = kBlockSize;
  // Never past the size at opening: what a file can hold must stay a bound
  // even when it grows while it is read.
  const std::uint64_t unread = sizeAtOpen_ - bytesFetched_;
  if (room > unread) room = static_cast<std::size_t>(unread);
  if (room == 0) {
    eof_ = true;
    return false;
  }
  const std::size_t got = std::fread(buffer_.get() + end_, 1, room, file_);
  if (checksum_) checksum_->add(buffer_.get() + end_, got);
  end_ += got;
  bytesFetched_ += got;
  // A short read means the end or an error. The bytes that did arrive stay usable, and the error
  // is only noted here, its text saved before errno can change; failEnd() reports it once the scan
  // runs out of data.
  if (got < room) {
    eof_ = true;
    if (std::ferror(file_)) {
      readError_ = true;
      readErrorText_ = std::strerror(errno);
    }
  }
  return got > 0;
}

// n values need at least n characters and n - 1 separators, 2n - 1 bytes in all. Five bytes such
// as "1 2 3" give (5 + 1) / 2 = 3.
std::uint64_t FreeFormReader::valuesLeftAtMost() const { return (bytesLeft() + 1) / 2; }

void FreeFormReader::beginRead(std::string what) {
  what_ = std::move(what);
  afterValue_ = false;
  readFirstLine_ = 0;
  valuesOnFirstLine_ = 0;
  error_.clear();
  // The byte order mark takes three bytes, so they must be in the buffer before the comparison; it
  // is looked for once, at the first read after opening.
  if (atFileStart_ && end_ - pos_ < 3) fill(pos_);
  if (atFileStart_) {
    atFileStart_ = false;
    if (end_ - pos_ >= 3 && std::memcmp(buffer_.get() + pos_, "\xEF\xBB\xBF", 3) == 0) pos_ += 3;
  }
}

// Stops at the first character of a value without taking it. One comma may follow a value: in
// "1,,2" the first clears afterValue_ and the second is an empty value, as is a comma that opens a
// record. Line ends leave afterValue_ alone, so a comma may also stand on the next line.
bool FreeFormReader::skipToValue(const char* expected) {
  for (;;) {
    if (pos_ == end_ && !fill(pos_)) {
      failEnd();
      return false;
    }
    const char* buf = buffer_.get();
    while (pos_ < end_) {
      const unsigned char c = static_cast<unsigned char>(buf[pos_]);
      const unsigned char cls = kTable.cls[c];
      if (cls == kValueChar) return true;
      if (cls == kLineEnd) {
        ++line_;
      } else if (cls == kComma) {
        if (!afterValue_) {
          failValue(buf + pos_, 0, expected);
          return false;
        }
        afterValue_ = false;
      }
      ++pos_;
    }
  }
}

// The token points into buffer_ and holds only until the next fill().
bool FreeFormReader::nextToken(const char*& token, std::size_t& length, const char* expected) {
  if (!skipToValue(expected)) return false;
  std::size_t start = pos_;
  for (;;) {
    const char* buf = buffer_.get();
    std::size_t i = pos_;
    while (i < end_ && kTable.cls[static_cast<unsigned char>(buf[i])] == kValueChar) ++i;
    pos_ = i;
    if (i < end_ || eof_ || file_ == nullptr) break;
    // Stops a value without end from outgrowing the buffer; the parser then gets the piece read so
    // far.
    if (pos_ - start > kLongestToken) break;
    // The block ended inside the value: keep it and read on.
    fill(start);
    // fill() moved the value to the front of the buffer.
    start = 0;
  }
  // A value cut short by a read error is no value.
  if (readError_ && pos_ == end_) {
    failEnd();
    return false;
  }
  token = buffer_.get() + start;
  length = pos_ - start;
  afterValue_ = true;
  return true;
}

void FreeFormReader::failValue(const char* token, std::size_t length, const char* expected) {
  failedBySystem_ = false;
  if (length == 0) {
    error_ = fileName_ + ": line " + std::to_string(line_) + ": expected " + expected +
             ", found an empty value";
  } else {
    error_ = fileName_ + ": line " + std::to_string(line_) + ": expected " + expected +
             ", found '" + shownToken(token, length) + "'";
  }
}

// `what_` is the name given to beginRead, so the message tells which part of the input was
// incomplete.
void FreeFormReader::failEnd() {
  failedBySystem_ = readError_;
  error_ = readError_ ? fileName_ + ": cannot read the file (" + readErrorText_ + ")"
                      : fileName_ + ": the file ends in " + what_;
}

bool FreeFormReader::readInt(std::int32_t& value) {
  const char* token;
  std::size_t length;
  if (!nextToken(token, length, "an integer")) return false;
  const char* first = token;
  const char* last = token + length;
  // from_chars takes no leading plus, so one is passed over; in "+-5" it is kept, which makes the
  // parse fail.
  if (first < last && *first == '+' && last - first > 1 && first[1] != '-') ++first;
  std::int64_t wide = 0;
  auto [ptr, ec] = std::from_chars(first, last, wide);
  // Parsing in 64 bits lets 2147483648 through to the range check, which refuses it; "3.0" fails
  // because the parse stops at the point.
  if (ec != std::errc() || ptr != last || wide < INT32_MIN || wide > INT32_MAX) {
    failValue(token, length, "an integer");
    return false;
  }
  value = static_cast<std::int32_t>(wide);
  noteValue();
  return true;
}

bool FreeFormReader::readDouble(double& value) {
  if (!skipToValue("a number")) return false;
  // Most values are plain decimals wholly inside the block: parse them where
  // they stand, in one pass, when the character after them ends the value.
  // A plain decimal is at most kLongestPlainDecimal characters, so unless
  // the file has no more to give it cannot run into the block's end.
  if (end_ - pos_ > kLongestPlainDecimal || (eof_ && !readError_) || file_ == nullptr) {
    const char* buf = buffer_.get();
    const char* end = buf + end_;
    double parsed;
    const char* stop = parsePlainDecimal(buf + pos_, end, parsed);
    // When the parse stops inside a value, pos_ has not moved and the general path below reads the
    // same value from its start.
    if (stop != nullptr && (stop == end || kTable.cls[static_cast<unsigned char>(*stop)] != kValueChar)) {
      value = parsed;
      pos_ = static_cast<std::size_t>(stop - buf);
      afterValue_ = true;
      noteValue();
      return true;
    }
  }
  const char* token;
  std::size_t length;
  if (!nextToken(token, length, "a number")) return false;
  const char* first = token;
  const char* last = token + length;
  if (first < last && *first == '+' && last - first > 1 && first[1] != '-' && first[1] != '+')
    ++first;
  double parsed = 0.0;
  auto [ptr, ec] = std::from_chars(first, last, parsed, std::chars_format::general);
  // from_chars gives the same code for both cases and no value, so strtod, which needs a
  // terminated copy, decides: 1e-400 yields 0 and is kept, 1e400 yields infinity and is refused.
  if (ec == std::errc::result_out_of_range && ptr == last) {
    // Underflow is a value of (almost) zero; overflow is no finite number.
    std::string copy(first, last);
    parsed = std::strtod(copy.c_str(), nullptr);
    if (std::isfinite(parsed) && std::fabs(parsed) < 1.0) ec = std::errc();
  }
  // from_chars also accepts "inf" and "nan"; the finite test turns them away.
  if (ec != std::errc() || ptr != last || !std::isfinite(parsed)) {
    failValue(token, length, "a number");
    return false;
  }
  value = parsed;
  noteValue();
  return true;
}

bool FreeFormReader::readDoubles(double* values, std::int64_t count) {
  for (std::int64_t i = 0; i < count; ++i)
    if (!readDouble(values[i])) return false;
  return true;
}

// Checks each value as it is read, while line_ is still that value's line. Only the upper bound is
// tested, and values stored before a failure stay in the array.
bool FreeFormReader::readDoublesAtMost(double* values, std::int64_t count, double largest,
                                       const char* what) {
  for (std::int64_t i = 0; i < count; ++i) {
    if (!readDouble(values[i])) return false;
    if (values[i] > largest) {
      failedBySystem_ = false;
      error_ = fileName_ + ": line " + std::to_string(line_) + ": the " + what + " " +
               shownNumber(values[i]) + " is above " + shownNumber(largest) + ", the largest " +
               what + " the engine takes";
      return false;
    }
  }
  return true;
}

// Moves past the line end and tells whether the first word left on the line is a number: with two
// values read, "1 2 3" gives true and "1 2 name" false. The word is copied because it may span two
// blocks and nothing is kept across fill().
bool FreeFormReader::endRead() {
  // The rest of the line is almost always empty; otherwise only its first
  // word is looked at, to tell a value from a name.
  std::string word;
  bool inWord = false, decided = false, heldValue = false;
  for (;;) {
    const char* buf = buffer_.get();
    while (pos_ < end_) {
      const char c = buf[pos_];
      if (c == '\n') {
        ++pos_;
        ++line_;
        return decided ? heldValue : inWord && isNumber(word);
      }
      // The answer is settled, so the rest of the line is jumped over instead of classified byte
      // by byte.
      if (decided) {
        const void* nl = std::memchr(buf + pos_, '\n', end_ - pos_);
        pos_ = nl != nullptr ? static_cast<std::size_t>(static_cast<const char*>(nl) - buf) : end_;
        continue;
      }
      if (kTable.cls[static_cast<unsigned char>(c)] == kValueChar) {
        if (word.size() < 64) word += c;
        inWord = true;
      } else if (inWord) {
        decided = true;
        heldValue = isNumber(word);
      }
      ++pos_;
    }
    if (!fill(pos_)) return decided ? heldValue : inWord && isNumber(word);
  }
}

std::int64_t FreeFormReader::countLinesWithContent(std::int64_t& firstLine) {
  firstLine = 0;
  std::int64_t count = 0;
  bool lineCounted = false;
  for (;;) {
    const char* buf = buffer_.get();
    while (pos_ < end_) {
      const unsigned char cls = kTable.cls[static_cast<unsigned char>(buf[pos_])];
      if (cls == kLineEnd) {
        ++line_;
        lineCounted = false;
      } else if (cls != kBlank && !lineCounted) {
        lineCounted = true;
        if (count++ == 0) firstLine = line_;
      }
      ++pos_;
    }
    if (!fill(pos_)) return count;
  }
}

// Passes blanks and line ends but leaves a value or comma unread, so reading can go on from there
// with line_ correct.
bool FreeFormReader::atEnd() {
  for (;;) {
    const char* buf = buffer_.get();
    while (pos_ < end_) {
      const unsigned char cls = kTable.cls[static_cast<unsigned char>(buf[pos_])];
      if (cls == kValueChar || cls == kComma) return false;
      if (cls == kLineEnd) ++line_;
      ++pos_;
    }
    if (!fill(pos_)) return true;
  }
}
