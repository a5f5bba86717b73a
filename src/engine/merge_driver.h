// `gsengine merge FOLDER`: joins the part files that shards of one study
// wrote (DEGs.part-FROM-TO.txt) into the DEGs.txt, Pvalues.txt and
// Regpar.txt that one run of `gsengine FOLDER` writes, byte for byte, and
// sets Success.txt to 1. It refuses, naming the parts, when the ranges leave
// a gap or overlap, when a part was made from other inputs or settings than
// the folder holds now, or when a part is torn; it then writes nothing.
#pragma once

#include <ostream>
#include <string>

// Returns the exit status: 0 merged, 2 refused (or the folder is in use),
// 1 a file could not be read or written.
int runMerge(const std::string& folder, std::ostream& console);
