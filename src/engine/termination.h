// What a signal that ends a run must leave in the working folder: no
// temporary file, and a Success.txt that does not claim a finished run.
// The engine notes here what that takes; the application's handlers
// (app/termination_handlers.h) call cleanUpAfterTerminationSignal before the
// process ends. It uses only calls that are safe in a signal handler, on
// names prepared beforehand. Each run (several may share one process, as in
// the packages) and each file being written keeps a note of its own, so one
// run's end never forgets another's.
#pragma once

#include <signal.h>

#include <functional>
#include <ostream>
#include <string>

// Removes every temporary file being written and overwrites every guarded
// Success.txt with 0. Safe in a signal handler.
void cleanUpAfterTerminationSignal();

// From now on a signal overwrites `successPath` with 0 before the process
// ends; stopGuardingRunStatus(successPath) once the run has written its 1 or
// ends (a folder is held by one run at a time, so the path is the run's).
void guardRunStatus(const std::string& successPath);
void stopGuardingRunStatus(const std::string& successPath);

// Holds the handled signals back in this thread while alive, so that a
// temporary file's name is noted or forgotten together with its creation
// or its rename.
class TerminationSignalsHeld {
 public:
  TerminationSignalsHeld();
  ~TerminationSignalsHeld();
  TerminationSignalsHeld(const TerminationSignalsHeld&) = delete;
  TerminationSignalsHeld& operator=(const TerminationSignalsHeld&) = delete;

 private:
  bool held_ = false;
  sigset_t before_;
};

// A temporary file being written, removed by a signal until forgotten; call
// both with the handled signals held (TerminationSignalsHeld).
int notePendingTemporary(const char* path);
void forgetPendingTemporary(int note);

// Runs `body` (a whole run or a merge) and returns its exit status; a failure that escapes it (memory, a refused
// thread or file, anything else) ends it with a console line and status 1,
// never an abort. `noun` names the work in those lines ("run"), `storage`
// completes "out of memory: ...". The console is flushed before returning.
int runToTheEnd(std::ostream& console, const std::string& noun, const std::string& storage,
                const std::function<int()>& body);

