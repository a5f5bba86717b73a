#include "app/analyze/engine_progress.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <sstream>
#include <vector>

namespace {

constexpr int kBarWidth = 30;
constexpr int kNarrowestBar = 10;
constexpr int kDefaultColumns = 80;

std::vector<std::string> words(const std::string& line) {
  std::istringstream in(line);
  std::vector<std::string> out;
  for (std::string w; in >> w;) out.push_back(w);
  return out;
}

}  // namespace

EngineProgressLine classifyEngineLine(const std::string& line) {
  EngineProgressLine result;
  const std::vector<std::string> w = words(line);
  if (w.size() == 8 && w[0] == "computation" && w[1] == "for" && w[2] == "list" && w[4] == "out" && w[7] == "completed") {
    const double done = std::atof(w[3].c_str());
    const double all = std::atof(w[6].c_str());
    if (all > 0) {
      result.kind = EngineProgressLine::setsDone;
      result.fraction = done / all;
    }
  } else if (w.size() == 3 && w[1] == "percents" && w[2] == "completed") {
    result.kind = EngineProgressLine::setsDone;
    result.fraction = std::atof(w[0].c_str()) / 100.0;
  } else if (line.find("writing p-values into file") != std::string::npos) {
    result.kind = EngineProgressLine::testsDone;
  } else if (line.find("permutations to calibrate p-values") != std::string::npos) {
    result.kind = EngineProgressLine::calibrationStart;
  } else if (line.find("Writing DEGs.txt file") != std::string::npos) {
    result.kind = EngineProgressLine::writingResults;
  }
  return result;
}

std::string clockText(double seconds) {
  const long total = std::lround(seconds < 0 ? 0 : seconds);
  char text[32];
  if (total >= 3600)
    std::snprintf(text, sizeof text, "%ld:%02ld:%02ld", total / 3600, total / 60 % 60, total % 60);
  else
    std::snprintf(text, sizeof text, "%ld:%02ld", total / 60, total % 60);
  return text;
}

int terminalColumns(int fd) {
  winsize size{};
  if (fd < 0 || ioctl(fd, TIOCGWINSZ, &size) != 0 || size.ws_col == 0) return kDefaultColumns;
  return size.ws_col;
}

std::string progressBarLine(double fraction, const std::string& stage, double elapsedSeconds, double leftSeconds,
                            int columns) {
  const double f = fraction < 0 ? 0.0 : (fraction > 1 ? 1.0 : fraction);
  char percent[8];
  std::snprintf(percent, sizeof percent, "%3d%%", static_cast<int>(f * 100));
  std::string rest = std::string("] ") + percent + "  " + stage + "  elapsed " + clockText(elapsedSeconds);
  if (fraction > 0.0 && fraction < 1.0) rest += "  left ~" + clockText(leftSeconds);
  const int room = std::max(columns, 2) - 1;
  const int width = std::clamp(room - 1 - static_cast<int>(rest.size()), kNarrowestBar, kBarWidth);
  const int filled = static_cast<int>(f * width);
  std::string line = "[";
  line.append(static_cast<std::size_t>(filled), '#');
  line.append(static_cast<std::size_t>(width - filled), '-');
  line += rest;
  if (line.size() > static_cast<std::size_t>(room)) line.resize(static_cast<std::size_t>(room));
  return line;
}

EngineProgress::EngineProgress(ProgressMode mode, std::ostream& out, int terminalFd)
    : mode_(mode), out_(out), terminalFd_(terminalFd) {
  start_ = stageStart_ = std::chrono::steady_clock::now();
  if (mode_ == ProgressMode::lines) out_ << "engine: " << stage_ << '\n' << std::flush;
  if (mode_ == ProgressMode::bar) {
    drawBar();
    ticker_ = std::thread([this] { tick(); });
  }
}

EngineProgress::~EngineProgress() { finish(); }

void EngineProgress::finish() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (finished_) return;
    finished_ = true;
    if (!pending_.empty()) {
      const std::string last = pending_;
      pending_.clear();
      takeLine(last);
    }
    if (mode_ == ProgressMode::bar) {
      drawBar();
      out_ << '\n' << std::flush;
    }
  }
  wake_.notify_all();
  if (ticker_.joinable()) ticker_.join();
}

std::string EngineProgress::console() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return console_;
}

std::string EngineProgress::messages() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return messages_;
}

int EngineProgress::overflow(int c) {
  if (c == traits_type::eof()) return traits_type::not_eof(c);
  const char ch = static_cast<char>(c);
  xsputn(&ch, 1);
  return c;
}

std::streamsize EngineProgress::xsputn(const char* text, std::streamsize count) {
  std::lock_guard<std::mutex> lock(mutex_);
  for (std::streamsize i = 0; i < count; ++i) {
    if (text[i] != '\n') {
      pending_ += text[i];
      continue;
    }
    const std::string line = pending_;
    pending_.clear();
    takeLine(line);
  }
  return count;
}

double EngineProgress::elapsed() const {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
}

void EngineProgress::takeLine(const std::string& line) {
  console_ += line;
  console_ += '\n';
  const EngineProgressLine p = classifyEngineLine(line);
  std::string newStage;
  switch (p.kind) {
    case EngineProgressLine::other:
      messages_ += line;
      messages_ += '\n';
      return;
    case EngineProgressLine::testsDone:
      newStage = "scoring the gene sets";
      fraction_ = 0.0;
      break;
    case EngineProgressLine::calibrationStart:
      newStage = "calibrating the null tables";
      fraction_ = 0.0;
      break;
    case EngineProgressLine::writingResults:
      newStage = "writing the results";
      fraction_ = 1.0;
      break;
    case EngineProgressLine::setsDone:
      fraction_ = p.fraction;
      break;
  }
  if (!newStage.empty() && newStage != stage_) {
    stage_ = newStage;
    stageStart_ = std::chrono::steady_clock::now();
    lastDecile_ = -1;
    if (mode_ == ProgressMode::lines) out_ << "engine: " << stage_ << " (elapsed " << clockText(elapsed()) << ")\n" << std::flush;
  }
  // A line per gene set can come thousands of times a second: draw at most ten.
  if (mode_ == ProgressMode::bar &&
      (!newStage.empty() || std::chrono::steady_clock::now() - lastDraw_ > std::chrono::milliseconds(100)))
    drawBar();
  if (mode_ == ProgressMode::lines && p.kind == EngineProgressLine::setsDone) {
    const int decile = static_cast<int>(std::floor(fraction_ * 10.0 + 1e-9));
    if (decile > lastDecile_) {
      lastDecile_ = decile;
      const double inStage = std::chrono::duration<double>(std::chrono::steady_clock::now() - stageStart_).count();
      out_ << "engine: " << stage_ << ' ' << static_cast<int>(std::lround(fraction_ * 100)) << "% (elapsed "
           << clockText(elapsed());
      if (fraction_ > 0 && fraction_ < 1) out_ << ", about " << clockText(inStage * (1 - fraction_) / fraction_) << " left";
      out_ << ")\n" << std::flush;
    }
  }
}

void EngineProgress::drawBar() {
  double left = 0.0;
  if (fraction_ > 0.0 && fraction_ < 1.0) {
    const double inStage = std::chrono::duration<double>(std::chrono::steady_clock::now() - stageStart_).count();
    left = inStage * (1 - fraction_) / fraction_;
  }
  const std::string line = progressBarLine(fraction_, stage_, elapsed(), left, terminalColumns(terminalFd_));
  // Blanks over what a longer earlier line left; no line is wider than the
  // terminal, so a carriage return reaches its start.
  std::string bar = "\r" + line;
  if (line.size() < drawnWidth_) bar.append(drawnWidth_ - line.size(), ' ');
  drawnWidth_ = line.size();
  lastDraw_ = std::chrono::steady_clock::now();
  out_ << bar << std::flush;
}

void EngineProgress::tick() {
  std::unique_lock<std::mutex> lock(mutex_);
  while (!finished_) {
    wake_.wait_for(lock, std::chrono::milliseconds(250));
    if (!finished_) drawBar();
  }
}
