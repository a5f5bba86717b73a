// The engine's progress as `analyze` shows it, fed by the run's progress
// sink: a progress bar with the elapsed time and an estimate of the time
// left (on a terminal), plain progress lines (elsewhere), or nothing. The
// engine's console lines and warnings are kept for engine.log.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "engine/study_run.h"

enum class ProgressMode { bar, lines, quiet };

// How a stage of the run is named to the user: the reading, the fit and the
// tests share one name.
const char* stageText(RunStage stage);

// "0:07", "12:30", "1:02:03".
std::string clockText(double seconds);

// The columns of the terminal on `fd`; 80 when it is no terminal or does not say.
int terminalColumns(int fd);

// One redraw of the bar, at most `columns - 1` characters wide (a line as
// wide as the terminal wraps on some of them): the bar narrows first, then
// the line is cut.
std::string progressBarLine(double fraction, const std::string& stage, double elapsedSeconds,
                            double leftSeconds, int columns);

class EngineProgress {
 public:
  // `terminalFd`: the terminal the bar is drawn on, asked for its width at
  // each redraw; -1 for 80 columns.
  EngineProgress(ProgressMode mode, std::ostream& out, int terminalFd = -1);
  ~EngineProgress();
  EngineProgress(const EngineProgress&) = delete;
  EngineProgress& operator=(const EngineProgress&) = delete;

  // The sink that feeds this display; valid while it lives.
  RunProgressSink sink();

  void stageStarted(RunStage stage);
  void stageProgress(RunStage stage, std::int64_t done, std::int64_t total);
  void consoleLine(const std::string& line);
  void warningLine(const std::string& line);

  // Ends the display (the bar's line is finished).
  void finish();
  // Every console line of the engine, in order, a line end after each.
  std::string console() const;
  // The engine's warnings, a line end after each.
  std::string warnings() const;
  // The same, a line each, as given.
  std::vector<std::string> warningLines() const;

 private:
  void showStage(const std::string& stage, double fraction);
  void drawBar();
  void tick();
  double elapsed() const;

  ProgressMode mode_;
  std::ostream& out_;
  int terminalFd_ = -1;
  mutable std::mutex mutex_;
  std::condition_variable wake_;
  std::thread ticker_;
  bool finished_ = false;
  std::string console_;
  std::string warnings_;
  std::vector<std::string> warningLines_;
  std::string stage_ = stageText(RunStage::read);
  double fraction_ = -1.0;  // unknown until the gene set scoring begins
  int lastDecile_ = -1;
  std::chrono::steady_clock::time_point start_;
  std::chrono::steady_clock::time_point stageStart_;
  std::chrono::steady_clock::time_point lastDraw_;
  std::size_t drawnWidth_ = 0;
};
