// libFuzzer harness for the input readers. FUZZ_READER selects the reader:
// 1 settings, 2 expression data, 3 gene sets. The input is written to a file
// and read as the engine would; any crash, hang or sanitizer report is a finding.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "engine/input_readers.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const std::string path = "/tmp/gsengine-fuzz-" + std::to_string(getpid()) + ".txt";
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) return 0;
  std::fwrite(data, 1, size, f);
  std::fclose(f);
  std::ostringstream console;
  std::vector<std::string> warnings;
#if FUZZ_READER == 1
  RunSettings settings;
  readSettings(path, settings, console);
#elif FUZZ_READER == 2
  RunSettings settings;
  settings.randomizedVarianceModel = size % 2;
  settings.survivalAnalysis = (size / 2) % 2;
  ExpressionData expression;
  readExpressionData(path, settings, expression, console, 1, &warnings);
#else
  GeneSetList sets;
  readGeneSets(path, 600, sets, console, &warnings);
#endif
  return 0;
}
