#include <iostream>

#include "app/command_line.h"

int main(int argc, char** argv) {
  std::ios::sync_with_stdio(false);
  const int status = runCommandLine(argc, argv);
  std::cout.flush();
  return status;
}
