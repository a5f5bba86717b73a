/*
 * Words the origin of the gene set p-values and loads the optional record of a permutation run.
 * readGeneSetNullFile reports absence through `present` and failure through its return value, so a
 * caller needs both before it passes a record to geneSetNullSentence.
 */
#include "app/report/null_description.h"

#include <fstream>
#include <sstream>
#include <sys/stat.h>

std::string geneSetNullSentence(int linearApproximation, const GeneSetNullRecord* permutation) {
  if (permutation != nullptr) {
    std::string s = permutation->sentence;
    // The added sentence applies only when the permutation run also computed p-values against
    // random sets.
    if (permutation->randomSetNull != "none")
      s += " The competitive p-values against random gene sets (" + permutation->randomSetNull +
           " mode), which ask whether the set's genes stand out from the study's other genes and "
           "assume those genes independent, are in results.tsv beside them.";
    return s;
  }
  const std::string how = linearApproximation == 1
                              ? "interpolated in tables calibrated on 100000 random gene sets per size"
                              : "from 100000 random gene sets of each set's size";
  if (linearApproximation != 0 && linearApproximation != 1) return "not computed (every p-value is 1)";
  return "competitive, " + how +
         ": they ask whether a set's genes stand out from the study's other genes. They treat the "
         "genes as independent, so a set of co-regulated genes (a module, a pathway) can come out "
         "smaller than it should; the option --null permutation asks instead whether the set's genes respond "
         "at all, with the correlation between them kept.";
}

bool readGeneSetNullFile(const std::string& folder, int setCount, GeneSetNullRecord& record,
                         bool& present, std::string& error) {
  const std::string path = folder + "/" + kGeneSetNullFileName;
  struct stat info {};
  // The stat call tells an absent file, which is normal, from one that exists but cannot be
  // opened, which is an error below.
  present = stat(path.c_str(), &info) == 0;
  if (!present) return true;
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  if (!in.good() && !in.eof()) {
    error = path + ": cannot be read";
    return false;
  }
  if (!parseGeneSetNullText(path, text.str(), record, error)) return false;
  // The row count is checked only when random-set p-values were recorded; a mode of none passes
  // whatever setCount is.
  if (record.randomSetNull != "none" && static_cast<int>(record.randomSetPLS.size()) != setCount) {
    error = path + " has " + std::to_string(record.randomSetPLS.size()) + " gene set rows, but the study has " +
            std::to_string(setCount) + " sets; run the engine again";
    return false;
  }
  return true;
}
