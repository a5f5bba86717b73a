#include <cstdio>
#include <iostream>

#include "app/command_line.h"

int main(int argc, char** argv) {
  // Line-buffered console: every finished line is out at once, so nothing
  // is lost when a signal ends the run.
  std::setvbuf(stdout, nullptr, _IOLBF, BUFSIZ);
  const int status = runCommandLine(argc, argv);
  std::cout.flush();
  std::fflush(stdout);
  return status;
}
