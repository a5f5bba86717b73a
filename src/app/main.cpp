#include <cstdio>
#include <iostream>

#include "app/command_line.h"
#include "app/termination_handlers.h"

int main(int argc, char** argv) {
  // Line-buffered console: every finished line is out at once, so nothing
  // is lost when a signal ends the run.
  std::setvbuf(stdout, nullptr, _IOLBF, BUFSIZ);
  // A signal ends every command the same way, leaving the folder honest.
  const TerminationHandlers handlers;
  const int status = runCommandLine(argc, argv);
  std::cout.flush();
  std::fflush(stdout);
  return status;
}
