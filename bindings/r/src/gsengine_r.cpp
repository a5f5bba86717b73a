// read_gmt for R: the GMT reader of `gsengine prepare`, so a file reads the
// same in R as on the command line.
#include <Rcpp.h>

#include <string>
#include <vector>

#include "core/worker_team.h"
#include "study/prepare/gene_set_file.h"
#include "study/prepare/text_lines.h"

// The sets of one GMT file: a named list of character vectors with the
// descriptions as an attribute; a refusal is returned as a string.
// [[Rcpp::export(name = ".read_gmt")]]
SEXP readGmt(std::string path) {
  TextLines lines;
  if (!lines.openFile(path, path)) return Rcpp::wrap(lines.error());
  std::vector<GeneSetEntry> sets;
  std::string refusal;
  if (!readGeneSetFile(lines, sets, refusal)) return Rcpp::wrap(refusal);
  Rcpp::List out(sets.size());
  Rcpp::CharacterVector names(sets.size()), descriptions(sets.size());
  for (std::size_t s = 0; s < sets.size(); ++s) {
    out[s] = Rcpp::wrap(sets[s].members);
    names[s] = sets[s].name;
    descriptions[s] = sets[s].description;
  }
  out.attr("names") = names;
  out.attr("description") = descriptions;
  return out;
}


// The parallel loops keep their threads between calls; they must be gone
// before R unmaps the library's code (library.dynam.unload, devtools' reload).
extern "C" void R_unload_gsengine(DllInfo*) { stopWorkerTeam(); }
