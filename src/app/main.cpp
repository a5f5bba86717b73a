#include <cstring>
#include <iostream>

#include "engine/merge_driver.h"
#include "engine/run_driver.h"

int main(int argc, char** argv) {
  std::ios::sync_with_stdio(false);
  // `gsengine merge FOLDER`; a lone `gsengine merge` still names a folder.
  const bool merge = argc == 3 && std::strcmp(argv[1], "merge") == 0;
  const int status = merge ? runMerge(argv[2], std::cout) : runEngine(argc, argv, std::cout);
  std::cout.flush();
  return status;
}
