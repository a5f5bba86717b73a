#include <cstdio>
#include <exception>
#include <iostream>
#include <new>
#include <system_error>

#include "app/command_line.h"
#include "app/termination_handlers.h"

namespace {

// A failure that escapes a subcommand (storage, threads the system refuses)
// ends it with a line on standard error and exit status 1, never an abort.
int runGuarded(int argc, char** argv) {
  try {
    return runCommandLine(argc, argv);
  } catch (const std::bad_alloc&) {
    std::cerr << "error: out of memory: the study needs more memory than this process may have "
                 "(see ulimit -v, or the machine's free memory)\n";
  } catch (const std::system_error& e) {
    std::cerr << "error: the system refused a resource (a thread, memory, a file): " << e.what() << '\n';
  } catch (const std::exception& e) {
    std::cerr << "error: " << e.what() << '\n';
  }
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  // Line-buffered console: every finished line is out at once, so nothing
  // is lost when a signal ends the run.
  std::setvbuf(stdout, nullptr, _IOLBF, BUFSIZ);
  // A signal ends every command the same way, leaving the folder honest.
  const TerminationHandlers handlers;
  const int status = runGuarded(argc, argv);
  std::cout.flush();
  std::fflush(stdout);
  return status;
}
