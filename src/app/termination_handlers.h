// How the process ends on a signal: SIGTERM, SIGINT and SIGHUP end it with
// exit status 1 after the engine's clean-up (no temporary file left,
// Success.txt at 0 while a run is guarded) and a console line; SIGPIPE is
// ignored, so console output to a closed pipe is dropped and the work goes on.
#pragma once

// Installs the handlers for its lifetime; the earlier ones come back after.
class TerminationHandlers {
 public:
  TerminationHandlers();
  ~TerminationHandlers();
  TerminationHandlers(const TerminationHandlers&) = delete;
  TerminationHandlers& operator=(const TerminationHandlers&) = delete;
};
