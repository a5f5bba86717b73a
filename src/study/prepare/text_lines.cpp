/*
 * Turns the bytes of a plain or gzip file, or of a string, into lines. Bytes pass from the source
 * into raw_, through zlib if they are gzip, and into text_, from which next and nextLines cut
 * lines at textPos_; once start has looked at a plain file's first bytes, the rest skips raw_. An
 * object serves one source: call openFile or openText once, then the line readers, since opening
 * does not reset the buffers. A failure is kept in error_, which stops readText, so after a false
 * result the caller asks failed() to tell it from the end.
 */
#include "study/prepare/text_lines.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace {

// Getting fewer bytes than the block asked for is taken as the end of the file, which is why
// readAt keeps reading until the count is met.
constexpr std::size_t kRawBlock = std::size_t{1} << 18;
constexpr std::size_t kTextBlock = std::size_t{1} << 20;

std::string kindOf(mode_t mode) {
  if (S_ISDIR(mode)) return "a folder";
  if (S_ISFIFO(mode)) return "a FIFO or pipe, as <(...) gives";
  if (S_ISCHR(mode) || S_ISBLK(mode)) return "a device";
  if (S_ISSOCK(mode)) return "a socket";
  return "not a plain file";
}

std::string notRegularText(const std::string& shown, mode_t mode) {
  return shown + ": not a regular file (it is " + kindOf(mode) + "); save the content to a file and name that";
}

}  // namespace

std::string notARegularFile(const std::string& path, bool& bySystem) {
  bySystem = false;
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) {
    if (errno == ENOENT || errno == ENOTDIR) return path + ": no such file";
    bySystem = true;
    return path + ": cannot open the file (" + std::strerror(errno) + ")";
  }
  return S_ISREG(info.st_mode) ? std::string() : notRegularText(path, info.st_mode);
}

TextLines::TextLines() = default;

TextLines::~TextLines() {
  // inflateEnd frees zlib's own state, which deleting the z_stream_s alone would leak. start
  // resets gzip_ when the decoder cannot be set up, so a stream found here was initialised.
  if (gzip_ != nullptr) inflateEnd(gzip_.get());
  if (fd_ >= 0) ::close(fd_);
}

bool TextLines::openFile(const std::string& path, const std::string& shownName) {
  name_ = shownName;
  // Without O_NONBLOCK, opening a FIFO that has no writer would wait forever.
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  struct stat info {};
  // fstat asks the opened descriptor, so the kind checked is that of the file being read, even if
  // the path is replaced meanwhile.
  if (fd < 0 || ::fstat(fd, &info) != 0) {
    // Saved before close, which may change errno.
    const int e = errno;
    // A name that leads nowhere is the input's fault; anything else (no
    // permission, an I/O error) is the system's.
    failedBySystem_ = !(e == ENOENT || e == ENOTDIR || e == ELOOP || e == ENAMETOOLONG);
    error_ = shownName + ": cannot open the file (" + std::strerror(e) + ")";
    if (fd >= 0) ::close(fd);
    return false;
  }
  if (!S_ISREG(info.st_mode)) {
    error_ = notRegularText(shownName, info.st_mode);
    ::close(fd);
    return false;
  }
  const int flags = ::fcntl(fd, F_GETFL);
  if (flags >= 0) (void)::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
  fileBytes_ = static_cast<double>(info.st_size);
  // From here on the destructor closes the descriptor, also when start fails; the exits above
  // close it themselves.
  fd_ = fd;
  start();
  return error_.empty();
}

void TextLines::openText(std::string bytes, const std::string& shownName) {
  name_ = shownName;
  memory_ = std::move(bytes);
  fileBytes_ = static_cast<double>(memory_.size());
  fromMemory_ = true;
  start();
}

void TextLines::start() {
  // Two bytes decide between gzip and plain text, so an empty or one-byte source counts as plain.
  // The bytes stay in raw_ for readText.
  while (raw_.size() - rawPos_ < 2 && readRaw()) {
  }
  if (raw_.size() - rawPos_ >= 2 && raw_[rawPos_] == 0x1f && raw_[rawPos_ + 1] == 0x8b) {
    gzip_ = std::make_unique<z_stream_s>();
    // Null zalloc, zfree and opaque make zlib use its default allocators; inflateInit2 reads these
    // fields.
    std::memset(gzip_.get(), 0, sizeof(z_stream_s));
    // 16 + 15: a gzip header, the largest window.
    if (inflateInit2(gzip_.get(), 16 + MAX_WBITS) != Z_OK) {
      error_ = name_ + ": cannot start the gzip decoder";
      gzip_.reset();
    }
  }
}

bool TextLines::readRaw() {
  if (rawEnd_) return false;
  // Drops the bytes already used, so that raw_ does not grow with the file.
  if (rawPos_ > 0) {
    raw_.erase(raw_.begin(), raw_.begin() + static_cast<std::ptrdiff_t>(rawPos_));
    rawPos_ = 0;
  }
  if (fromMemory_) {
    raw_.insert(raw_.end(), memory_.begin(), memory_.end());
    fetchedBytes_ += static_cast<double>(memory_.size());
    memory_.clear();
    memory_.shrink_to_fit();
    rawEnd_ = true;
    return !raw_.empty();
  }
  const std::size_t old = raw_.size();
  raw_.resize(old + kRawBlock);
  const std::size_t got = readOn(reinterpret_cast<char*>(raw_.data() + old), kRawBlock);
  raw_.resize(old + got);
  // A file of 300,000 bytes gives a full block of 262,144, then 37,856, which marks the end. A
  // file of exactly one block needs a second read that gets nothing.
  if (got < kRawBlock) rawEnd_ = true;
  return got > 0;
}

bool TextLines::readText() {
  if (textEnd_ || !error_.empty()) return false;
  if (textPos_ > 0) {
    text_.erase(0, textPos_);
    textPos_ = 0;
  }
  if (gzip_ == nullptr) {
    // Bytes the gzip check looked at first, then the file straight into the text.
    if (rawPos_ < raw_.size()) {
      text_.append(reinterpret_cast<const char*>(raw_.data() + rawPos_), raw_.size() - rawPos_);
      rawPos_ = raw_.size();
      return true;
    }
    if (fromMemory_ || rawEnd_) {
      textEnd_ = true;
      return false;
    }
    const std::size_t old = text_.size();
    text_.resize(old + kTextBlock);
    const std::size_t got = readOn(text_.data() + old, kTextBlock);
    text_.resize(old + got);
    if (got < kTextBlock) rawEnd_ = true;
    // After a read error textEnd_ stays false; error_ stops the next call instead.
    if (got == 0) textEnd_ = error_.empty();
    return got > 0;
  }
  // Decodes up to one block straight into text_. next_out points into its storage, so text_ must
  // not be resized inside the loop; the unused tail is cut off afterwards.
  const std::size_t old = text_.size();
  text_.resize(old + kTextBlock);
  z_stream_s& z = *gzip_;
  z.next_out = reinterpret_cast<Bytef*>(text_.data() + old);
  z.avail_out = static_cast<uInt>(kTextBlock);
  while (z.avail_out > 0) {
    if (rawPos_ == raw_.size()) {
      if (!readRaw()) {
        if (!error_.empty()) break;
        // Input that runs out inside a gzip member means a cut file; a proper end leaves through
        // the Z_STREAM_END branch below.
        if (!gzipEnded_) error_ = name_ + ": the gzip data ends early (the file is cut short)";
        textEnd_ = true;
        break;
      }
    }
    if (gzipEnded_) {
      // Another gzip member follows (files joined with cat are valid gzip).
      if (inflateReset(&z) != Z_OK) {
        error_ = name_ + ": cannot restart the gzip decoder";
        break;
      }
      gzipEnded_ = false;
    }
    // Set anew on each pass, because readRaw may have moved raw_'s contents or storage.
    z.next_in = raw_.data() + rawPos_;
    z.avail_in = static_cast<uInt>(raw_.size() - rawPos_);
    const int status = inflate(&z, Z_NO_FLUSH);
    rawPos_ = raw_.size() - z.avail_in;
    if (status == Z_STREAM_END) {
      gzipEnded_ = true;
      if (rawPos_ == raw_.size() && !readRaw()) {
        textEnd_ = true;
        break;
      }
    } else if (status != Z_OK && status != Z_BUF_ERROR) {
      error_ = name_ + ": the gzip data is damaged (zlib: " + (z.msg != nullptr ? z.msg : "error") + ")";
      break;
    }
  }
  text_.resize(old + (kTextBlock - z.avail_out));
  // Text that came ahead of a failure still counts as progress, so next can hand out its whole
  // lines before error_ stops a later call. During checkFirstBytes a failure ends the reading at
  // once.
  return text_.size() > old;
}

// pread takes its own offset and leaves the descriptor's alone, so calls do not disturb one
// another. Short reads are continued and interrupted ones repeated; on a failure `got` still tells
// how much arrived.
bool TextLines::readAt(std::uint64_t position, char* into, std::size_t count, std::size_t& got, int& error) const {
  got = 0;
  while (got < count) {
    const ssize_t n = ::pread(fd_, into + got, count - got, static_cast<off_t>(position + got));
    if (n < 0) {
      if (errno == EINTR) continue;
      error = errno;
      return false;
    }
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
  }
  return true;
}

std::size_t TextLines::readOn(char* into, std::size_t count) {
  std::size_t got = 0;
  int error = 0;
  if (!readAt(position_, into, count, got, error)) failReading(error);
  position_ += got;
  fetchedBytes_ = static_cast<double>(position_);
  return got;
}

void TextLines::failReading(int error) {
  error_ = name_ + ": cannot read the file (" + std::strerror(error) + ")";
  failedBySystem_ = true;
}

void TextLines::failChanged() {
  error_ = name_ + ": the file changed while it was read (its lines moved or it was cut short); read it again once it is written whole";
  failedBySystem_ = false;
}

bool TextLines::sizeNow(std::uint64_t& size) {
  struct stat info {};
  if (::fstat(fd_, &info) != 0) {
    failReading(errno);
    return false;
  }
  size = static_cast<std::uint64_t>(info.st_size);
  return true;
}

std::uint64_t TextLines::unreturnedPosition() const {
  // Holds for plain files, where a buffered byte is a byte of the file: with 262,144 bytes taken
  // and 262,000 of them unreturned in text_, the next line begins at 144.
  return position_ - (raw_.size() - rawPos_) - (text_.size() - textPos_);
}

void TextLines::skipTo(std::uint64_t position, std::int64_t lines) {
  // Buffered bytes belong to the old place and would be returned out of order. The end flags are
  // cleared too, as the other reader may have stopped short of the end.
  raw_.clear();
  rawPos_ = 0;
  text_.clear();
  textPos_ = 0;
  rawEnd_ = false;
  textEnd_ = false;
  position_ = position;
  fetchedBytes_ = static_cast<double>(position);
  lineNumber_ += lines;
}

double TextLines::shareRead() const {
  if (!(fileBytes_ > 0)) return 0.0;
  // Bytes taken but not yet decoded; for plain text also those not yet returned.
  double pending = static_cast<double>(raw_.size() - rawPos_);
  if (gzip_ == nullptr) pending += static_cast<double>(text_.size() - textPos_);
  const double share = (fetchedBytes_ - pending) / fileBytes_;
  // The size dates from the opening, so a file that grew since could give a share above 1.
  return share < 0.0 ? 0.0 : share > 1.0 ? 1.0 : share;
}

bool TextLines::checkFirstBytes() {
  // Four bytes cover the longest signature tested, the zip one; a shorter file is judged by what
  // it has.
  while (text_.size() - textPos_ < 4 && readText()) {
  }
  const std::string_view head(text_.data() + textPos_, text_.size() - textPos_);
  if (head.starts_with("\xEF\xBB\xBF")) {
    textPos_ += 3;
  } else if (head.starts_with("\xFF\xFE") || head.starts_with("\xFE\xFF")) {
    error_ = name_ + ": the file is UTF-16 text; save it as UTF-8 (or plain ASCII) text";
  } else if (head.starts_with("PK\x03\x04")) {
    error_ = name_ + ": the file is a zip archive (a spreadsheet workbook?); save the sheet as TSV or CSV text";
  }
  return error_.empty();
}

void TextLines::refuseLongLine() {
  error_ = name_ + ": line " + std::to_string(lineNumber_ + 1) + ": longer than " +
           std::to_string(kLongestTextLine >> 20) +
           " MiB, the longest line read; no row of a study is that long (is this a text file of the study?)";
  // With the text gone, a later call finds no line end and stops at error_ instead of returning
  // pieces of the refused line.
  text_.clear();
  text_.shrink_to_fit();
  textPos_ = 0;
}

bool TextLines::next(std::string& line) {
  if (first_) {
    first_ = false;
    if (!checkFirstBytes()) return false;
  }
  std::size_t searchFrom = textPos_;
  for (;;) {
    const std::size_t end = text_.find('\n', searchFrom);
    if (end != std::string::npos) {
      line.assign(text_, textPos_, end - textPos_);
      textPos_ = end + 1;
      break;
    }
    // Holds the length already searched, because readText moves the unreturned text to the front.
    // With textPos_ at 900 in 1,000 bytes, the search resumes at 100 after the read, not at 0.
    searchFrom = text_.size() - textPos_;
    if (searchFrom > kLongestTextLine) {
      refuseLongLine();
      return false;
    }
    if (!readText()) {
      if (!error_.empty()) return false;
      if (textPos_ == text_.size()) return false;
      // The last line has no line end. After a failure this point is not reached, so a line cut
      // off by an error is not passed on as whole.
      line.assign(text_, textPos_, std::string::npos);
      textPos_ = text_.size();
      break;
    }
    searchFrom += textPos_;
  }
  ++lineNumber_;
  if (!line.empty() && line.back() == '\r') line.pop_back();
  if (line.find('\0') != std::string::npos) {
    error_ = name_ + ": line " + std::to_string(lineNumber_) + ": a NUL byte: this is not a text file";
    return false;
  }
  return true;
}

bool TextLines::nextLines(std::string& block, std::size_t wanted) {
  if (first_) {
    first_ = false;
    if (!checkFirstBytes()) return false;
  }
  wanted = std::clamp<std::size_t>(wanted, 1, kLongestTextLine);
  // A block is the whole lines within `wanted` bytes, or one longer line:
  // so every line longer than the longest read begins a block, and is refused.
  std::size_t end = 0;        // one past the block's last byte in text_
  bool lastLineOpen = false;  // the file ends without a line end
  for (;;) {
    const std::size_t pending = text_.size() - textPos_;
    if (pending >= wanted) {
      // Finds the last line end within `wanted` bytes: for 10 bytes of "abcd\nefgh\nijkl\n" it is
      // at 9, giving two lines. rfind also looks back into text already returned, hence the test
      // against textPos_.
      const std::size_t last = text_.rfind('\n', textPos_ + wanted - 1);
      if (last != std::string::npos && last >= textPos_) {
        end = last + 1;
        break;
      }
      // The first line alone exceeds `wanted`, so the block becomes that one line, once its end
      // has been read.
      const std::size_t lineEnd = text_.find('\n', textPos_ + wanted);
      const bool tooLong = lineEnd == std::string::npos ? pending > kLongestTextLine : lineEnd - textPos_ > kLongestTextLine;
      if (tooLong) {
        refuseLongLine();
        return false;
      }
      if (lineEnd != std::string::npos) {
        end = lineEnd + 1;
        break;
      }
    }
    if (!readText()) {
      if (!error_.empty() || textPos_ == text_.size()) return false;
      // The rest: lines shorter than `wanted`, or one line no longer than the longest.
      end = text_.size();
      lastLineOpen = text_.back() != '\n';
      break;
    }
  }
  // Swapping saves copying the whole block; just the start of the next line and what follows it
  // are copied. Text already returned in front, such as a skipped byte order mark, rules the swap
  // out.
  if (textPos_ == 0) {
    // The text's own storage becomes the block; what follows goes to the block's old room.
    block.swap(text_);
    text_.assign(block, end, std::string::npos);
    block.resize(end);
  } else {
    block.assign(text_, textPos_, end - textPos_);
    text_.erase(0, end);
  }
  textPos_ = 0;
  // Counting line ends misses an open last line: "a\nb" at the end of the file has one '\n' but
  // two lines.
  lineNumber_ += static_cast<std::int64_t>(std::count(block.begin(), block.end(), '\n')) + (lastLineOpen ? 1 : 0);
  return true;
}
