/*
 * Shows a run's progress as a redrawn bar or as plain lines, and collects the engine's console
 * text and warnings. The run's callbacks come in through the sink and update the stage and its
 * fraction; in bar mode a second thread also redraws about four times a second, so the clock moves
 * while the engine reports nothing. One mutex guards the state and the output stream for both
 * sides. finish() draws the bar a last time and joins the thread; the collected text can be read
 * after it.
 */
#include "app/analyze/engine_progress.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace {

constexpr int kBarWidth = 30;
// The stage's name is shortened before the bar goes below this width.
constexpr int kNarrowestBar = 10;
constexpr int kDefaultColumns = 80;

}  // namespace

// stageStarted and stageProgress compare these texts, not the enum values, so stages with the same
// text count as one stage with one clock.
const char* stageText(RunStage stage) {
  switch (stage) {
    case RunStage::read:
    case RunStage::fit:
    case RunStage::test:
      return "testing the genes";
    case RunStage::calibrate:
      return "calibrating the null tables";
    case RunStage::score:
      return "scoring the gene sets";
    case RunStage::permute:
      return "permuting the arrays";
    case RunStage::write:
      return "writing the results";
  }
  return "";
}

std::string clockText(double seconds) {
  // Rounding comes before the split into minutes and seconds, so 59.6 gives 1:00 and not 0:60. A
  // negative time counts as zero.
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

// With 80 columns, fraction 0.5, "scoring the gene sets", 65 s elapsed and 90 s left, room is 79
// and the text after the bar takes 8 + 21 + 26 = 55, so the bar gets 79 - 1 - 55 = 23 cells, 11 of
// them filled. With 60 columns stageRoom is 14, the name becomes "scoring the..." and the bar is
// 10 wide.
std::string progressBarLine(double fraction, const std::string& stage, double elapsedSeconds, double leftSeconds,
                            int columns) {
  // An unknown fraction, -1, draws an empty bar; the test for the time left uses the unclamped
  // value, so no estimate is shown for it.
  const double f = fraction < 0 ? 0.0 : (fraction > 1 ? 1.0 : fraction);
  char percent[8];
  std::snprintf(percent, sizeof percent, "%3d%%", static_cast<int>(f * 100));
  const std::string head = std::string("] ") + percent + "  ";
  std::string times = "  elapsed " + clockText(elapsedSeconds);
  if (fraction > 0.0 && fraction < 1.0) times += "  left ~" + clockText(leftSeconds);
  const int room = std::max(columns, 2) - 1;
  // The bar gives way first, then the stage's name; the times only where
  // nothing else is left to give.
  const int stageRoom = room - 1 - kNarrowestBar - static_cast<int>(head.size() + times.size());
  std::string shown = stage;
  if (stageRoom < static_cast<int>(shown.size()))
    shown = stageRoom > 3 ? stage.substr(0, static_cast<std::size_t>(stageRoom - 3)) + "..." : "";
  const std::string rest = head + shown + times;
  const int width = std::clamp(room - 1 - static_cast<int>(rest.size()), kNarrowestBar, kBarWidth);
  const int filled = static_cast<int>(f * width);
  std::string line = "[";
  line.append(static_cast<std::size_t>(filled), '#');
  line.append(static_cast<std::size_t>(width - filled), '-');
  line += rest;
  // On a very narrow terminal the bar's least width makes the line too long; the cut takes the
  // times at the end first.
  if (line.size() > static_cast<std::size_t>(room)) line.resize(static_cast<std::size_t>(room));
  return line;
}

EngineProgress::EngineProgress(ProgressMode mode, std::ostream& out, int terminalFd)
    : mode_(mode), out_(out), terminalFd_(terminalFd) {
  start_ = stageStart_ = std::chrono::steady_clock::now();
  if (mode_ == ProgressMode::lines) out_ << "engine: " << stage_ << '\n' << std::flush;
  if (mode_ == ProgressMode::bar) {
    drawBar();
    // Started in the body, not the initializer list: ticker_ is declared before members that
    // tick() reads, and those must be initialized first. The draw above needs no lock because the
    // thread does not exist yet.
    ticker_ = std::thread([this] { tick(); });
  }
}

// Destroying a joinable std::thread ends the program, so the thread is joined here when finish()
// was not called; a second finish() changes nothing.
EngineProgress::~EngineProgress() { finish(); }

RunProgressSink EngineProgress::sink() {
  RunProgressSink sink;
  sink.stageStarted = [this](RunStage stage) { stageStarted(stage); };
  sink.stageProgress = [this](RunStage stage, std::int64_t done, std::int64_t total) { stageProgress(stage, done, total); };
  sink.consoleLine = [this](const std::string& line) { consoleLine(line); };
  sink.warningLine = [this](const std::string& line) { warningLine(line); };
  return sink;
}

void EngineProgress::finish() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (finished_) return;
    finished_ = true;
    if (mode_ == ProgressMode::bar) {
      drawBar();
      out_ << '\n' << std::flush;
    }
  }
  // The lock is released by now: tick() needs the mutex to leave its wait, so joining while
  // holding it would deadlock. The notify spares waiting out the quarter second.
  wake_.notify_all();
  if (ticker_.joinable()) ticker_.join();
}

std::string EngineProgress::console() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return console_;
}

std::string EngineProgress::warnings() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return warnings_;
}

std::vector<std::string> EngineProgress::warningLines() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return warningLines_;
}

void EngineProgress::consoleLine(const std::string& line) {
  std::lock_guard<std::mutex> lock(mutex_);
  console_ += line;
  console_ += '\n';
}

void EngineProgress::warningLine(const std::string& line) {
  std::lock_guard<std::mutex> lock(mutex_);
  warnings_ += line;
  warnings_ += '\n';
  warningLines_.push_back(line);
}

double EngineProgress::elapsed() const {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
}

void EngineProgress::stageStarted(RunStage stage) {
  std::lock_guard<std::mutex> lock(mutex_);
  const std::string text = stageText(stage);
  // The display starts out with the reading stage's text, so read, fit and test neither repeat
  // that line nor restart the stage's clock.
  if (text == stage_) return;
  const bool scoring = stage == RunStage::calibrate || stage == RunStage::score || stage == RunStage::permute;
  // Scoring stages start at zero and writing shows a full bar; otherwise the fraction stays as it
  // was, -1 at the start of a run.
  showStage(text, scoring ? 0.0 : (stage == RunStage::write ? 1.0 : fraction_));
}

// The caller holds the mutex. Resetting lastDecile_ lets the new stage print its own 0% line.
void EngineProgress::showStage(const std::string& stage, double fraction) {
  stage_ = stage;
  fraction_ = fraction;
  stageStart_ = std::chrono::steady_clock::now();
  lastDecile_ = -1;
  if (mode_ == ProgressMode::lines) out_ << "engine: " << stage_ << " (elapsed " << clockText(elapsed()) << ")\n" << std::flush;
  if (mode_ == ProgressMode::bar) drawBar();
}

void EngineProgress::stageProgress(RunStage stage, std::int64_t done, std::int64_t total) {
  std::lock_guard<std::mutex> lock(mutex_);
  // A total of zero gives no fraction, and a report for a stage that is not on display is dropped.
  if (total <= 0 || stageText(stage) != stage_) return;
  fraction_ = static_cast<double>(done) / static_cast<double>(total);
  // A step per gene set can come thousands of times a second: draw at most ten.
  if (mode_ == ProgressMode::bar && std::chrono::steady_clock::now() - lastDraw_ > std::chrono::milliseconds(100)) drawBar();
  if (mode_ != ProgressMode::lines) return;
  // A line is printed when a new tenth is reached: 250 of 1000 is tenth 2 and prints 25%, then
  // nothing until 300. The small addition keeps a rounding error from putting an exact tenth into
  // the one before.
  const int decile = static_cast<int>(std::floor(fraction_ * 10.0 + 1e-9));
  if (decile <= lastDecile_) return;
  lastDecile_ = decile;
  const double inStage = std::chrono::duration<double>(std::chrono::steady_clock::now() - stageStart_).count();
  out_ << "engine: " << stage_ << ' ' << static_cast<int>(std::lround(fraction_ * 100)) << "% (elapsed "
       << clockText(elapsed());
  // The estimate assumes the stage's pace so far holds: 30 s in the stage at 25% gives 30 * 0.75 /
  // 0.25 = 90 s, shown as 1:30.
  if (fraction_ > 0 && fraction_ < 1) out_ << ", about " << clockText(inStage * (1 - fraction_) / fraction_) << " left";
  out_ << ")\n" << std::flush;
}

// Once the ticker runs, callers must hold the mutex, as this changes drawnWidth_ and lastDraw_ and
// writes to the stream.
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
  // After a line of 70 characters, one of 64 is followed by six blanks.
  if (line.size() < drawnWidth_) bar.append(drawnWidth_ - line.size(), ' ');
  drawnWidth_ = line.size();
  lastDraw_ = std::chrono::steady_clock::now();
  out_ << bar << std::flush;
}

void EngineProgress::tick() {
  std::unique_lock<std::mutex> lock(mutex_);
  while (!finished_) {
    // The wait releases the mutex, so the engine's callbacks can get in. An early wake-up costs no
    // more than an extra redraw.
    wake_.wait_for(lock, std::chrono::milliseconds(250));
    // finish() may have ended the bar's line during the wait; a draw now would put a second bar
    // below it.
    if (!finished_) drawBar();
  }
}
