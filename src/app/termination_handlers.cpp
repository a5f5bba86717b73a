/*
 * Replaces the process's signal handling while an object lives and restores the former handling
 * when the outermost one goes. Nested objects only move a plain shared counter, so they must not
 * be created or destroyed concurrently.
 */
#include "app/termination_handlers.h"

#include <signal.h>
#include <unistd.h>

#include <cstring>

#include "engine/termination.h"

namespace {

constexpr int kHandled[] = {SIGTERM, SIGINT, SIGHUP};

struct sigaction earlier[3];
struct sigaction earlierPipe;
int installedDepth = 0;

// Uses write because stdio may not be called in a signal handler. A partial write continues with
// the rest; an error gives up.
void writeText(const char* text) {
  std::size_t left = std::strlen(text);
  while (left > 0) {
    const ssize_t n = ::write(1, text, left);
    if (n <= 0) return;
    text += n;
    left -= static_cast<std::size_t>(n);
  }
}

// Clean-up comes first, so a blocked console cannot delay it. _exit skips destructors and exit
// handlers.
void onTerminationSignal(int signal) {
  cleanUpAfterTerminationSignal();
  writeText(signal == SIGTERM  ? " stopped by SIGTERM: the run did not finish\n"
            : signal == SIGINT ? " stopped by SIGINT: the run did not finish\n"
                               : " stopped by SIGHUP: the run did not finish\n");
  ::_exit(1);
}

}  // namespace

TerminationHandlers::TerminationHandlers() {
  if (installedDepth++ > 0) return;
  struct sigaction action {};
  action.sa_handler = onTerminationSignal;
  sigemptyset(&action.sa_mask);
  // Holds back the other two signals while one is handled.
  for (int s : kHandled) sigaddset(&action.sa_mask, s);
  for (std::size_t i = 0; i < 3; ++i) sigaction(kHandled[i], &action, &earlier[i]);
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  sigaction(SIGPIPE, &ignore, &earlierPipe);
}

TerminationHandlers::~TerminationHandlers() {
  if (--installedDepth > 0) return;
  for (std::size_t i = 0; i < 3; ++i) sigaction(kHandled[i], &earlier[i], nullptr);
  sigaction(SIGPIPE, &earlierPipe, nullptr);
}
