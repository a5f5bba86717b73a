/*
 * The command line gets two leading dashes; an argument name turns each inner dash into an
 * underscore.
 */
#include "study/option_names.h"

std::string optionName(std::string_view flag, OptionSpelling spelling) {
  if (spelling == OptionSpelling::commandLine) return "--" + std::string(flag);
  std::string argument(flag);
  for (char& c : argument) c = c == '-' ? '_' : c;
  return argument;
}
