// engine/termination.h for a run inside R or Python, in place of
// engine/termination.cpp: the interpreter owns the process and its signals,
// so nothing is installed and nothing ends the process. An interrupt reaches
// the run as its cancel flag instead (background_run.h), and the run ends
// between stages with Success.txt left at 0, as a signal would leave it.
#include "engine/termination.h"

#include <exception>
#include <new>
#include <system_error>

#include "engine/output_format.h"

TerminationHandlers::TerminationHandlers() = default;
TerminationHandlers::~TerminationHandlers() = default;

void guardRunStatus(const std::string&) {}
void stopGuardingRunStatus() {}

TerminationSignalsHeld::TerminationSignalsHeld() = default;
TerminationSignalsHeld::~TerminationSignalsHeld() = default;

void notePendingTemporary(const char*) {}
void forgetPendingTemporary() {}

int runToTheEnd(std::ostream& console, const std::string& noun, const std::string& storage,
                const std::function<int()>& body) {
  int status = 1;
  auto say = [&console](const std::string& text) { console << FreeFormLine().text(text).str() << '\n'; };
  try {
    status = body();
  } catch (const std::bad_alloc&) {
    say("out of memory: " + storage);
  } catch (const std::system_error& e) {
    say("the system refused the " + noun + ": " + e.what());
  } catch (const std::exception& e) {
    say("the " + noun + " failed: " + e.what());
  }
  console.flush();
  return status;
}
