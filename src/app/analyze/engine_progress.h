// The engine's console as `analyze` shows it: the engine writes its lines
// into this stream buffer unchanged; they are kept, and its progress lines
// become a progress bar with the elapsed time and an estimate of the time
// left (on a terminal), plain progress lines (elsewhere), or nothing.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <ostream>
#include <streambuf>
#include <string>
#include <thread>

enum class ProgressMode { bar, lines, quiet };

// What one console line of the engine says about its progress.
struct EngineProgressLine {
  enum Kind { other, testsDone, calibrationStart, setsDone, writingResults } kind = other;
  double fraction = 0.0;  // of the gene set scoring, for setsDone
};

EngineProgressLine classifyEngineLine(const std::string& line);

// "0:07", "12:30", "1:02:03".
std::string clockText(double seconds);

// The columns of the terminal on `fd`; 80 when it is no terminal or does not say.
int terminalColumns(int fd);

// One redraw of the bar, at most `columns - 1` characters wide (a line as
// wide as the terminal wraps on some of them): the bar narrows first, then
// the line is cut.
std::string progressBarLine(double fraction, const std::string& stage, double elapsedSeconds,
                            double leftSeconds, int columns);

class EngineProgress : public std::streambuf {
 public:
  // `terminalFd`: the terminal the bar is drawn on, asked for its width at
  // each redraw; -1 for 80 columns.
  EngineProgress(ProgressMode mode, std::ostream& out, int terminalFd = -1);
  ~EngineProgress() override;
  EngineProgress(const EngineProgress&) = delete;
  EngineProgress& operator=(const EngineProgress&) = delete;

  // Ends the display (the bar's line is finished).
  void finish();
  // Every line the engine wrote, in order.
  std::string console() const;
  // The engine's lines that are not progress lines.
  std::string messages() const;

 protected:
  int overflow(int c) override;
  std::streamsize xsputn(const char* text, std::streamsize count) override;

 private:
  void takeLine(const std::string& line);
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
  std::string pending_;
  std::string console_;
  std::string messages_;
  std::string stage_ = "reading the study and testing the genes";
  double fraction_ = -1.0;  // unknown until the gene set scoring begins
  int lastDecile_ = -1;
  std::chrono::steady_clock::time_point start_;
  std::chrono::steady_clock::time_point stageStart_;
  std::chrono::steady_clock::time_point lastDraw_;
  std::size_t drawnWidth_ = 0;
};
