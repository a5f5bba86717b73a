#include <cstdio>
#include <cstring>
#include <iostream>

#include "engine/merge_driver.h"
#include "engine/run_driver.h"

int main(int argc, char** argv) {
  // Line-buffered console: every finished line is out at once, so nothing
  // is lost when a signal ends the run.
  std::setvbuf(stdout, nullptr, _IOLBF, BUFSIZ);
  // `gsengine merge FOLDER`; a lone `gsengine merge` still names a folder.
  const bool merge = argc == 3 && std::strcmp(argv[1], "merge") == 0;
  const int status = merge ? runMerge(argv[2], std::cout) : runEngine(argc, argv, std::cout);
  std::cout.flush();
  std::fflush(stdout);
  return status;
}
