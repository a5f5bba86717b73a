// `gsengine merge FOLDER`: joins the part files that shards of one study
// wrote (DEGs.part-FROM-TO.txt) into the DEGs.txt, Pvalues.txt and
// Regpar.txt that one run of `gsengine FOLDER` writes, byte for byte, and
// sets Success.txt to 1. It refuses, naming the parts, when the ranges leave
// a gap or overlap, when a part was made from other inputs or settings than
// the folder holds now, or when a part is torn; every part is checked before
// the folder is touched, so a refused merge leaves the folder as it was.
#pragma once

#include <ostream>
#include <string>
#include <vector>

// Joins `parts` (file names or paths of parts in `folder`), or every part in
// the folder when none are given; parts in the folder that are not among
// those given are named and left out, so parts of an earlier shard plan do
// not stop a merge of the current one. Returns the exit status: 0 merged,
// 2 refused (or the folder is in use), 1 a file could not be read or written.
int runMerge(const std::string& folder, const std::vector<std::string>& parts, std::ostream& console);
