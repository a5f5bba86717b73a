/*
 * Hands the option and the environment variable to chooseThreadCount as text and treats a result
 * of 0 or less as a refusal.
 */
#include "app/thread_count.h"

#include <cstdlib>
#include <string>

#include "core/parallel_loops.h"

bool resolveThreadCount(int given, int& threads, std::ostream& errors) {
  std::string error;
  const std::string givenText = std::to_string(given);
  threads = chooseThreadCount(given > 0 ? givenText.c_str() : nullptr, std::getenv("GSENGINE_THREADS"), error);
  if (threads > 0) return true;
  errors << "error: " << error << '\n';
  return false;
}
