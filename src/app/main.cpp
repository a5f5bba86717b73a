#include <iostream>

#include "engine/run_driver.h"

int main(int argc, char** argv) {
  std::ios::sync_with_stdio(false);
  const int status = runEngine(argc, argv, std::cout);
  std::cout.flush();
  return status;
}
