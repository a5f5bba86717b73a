// `gsengine FOLDER [options]`: the engine's command line, as the application
// read it (app/engine_command.h), turned into a StudyRequest
// (engine/study_run.h) and run on the folder.
#pragma once

#include <ostream>
#include <string>
#include <vector>

#include "engine/null_mode.h"

struct EngineCommand {
  bool folderGiven = false;
  std::string folder;  // the first word as typed (blanks and all)
  bool shard = false;  // --sets or --relabellings was asked for: the folder is shared with other shards
  // The lines that refuse the words after the folder (the reason, then the
  // usage); empty when they can be run. They are said once the folder is
  // held and marked unfinished, as any other refusal of the run.
  std::vector<std::string> refusal;
  int threads = 1;                 // resolved: 1 or more
  int firstSet = 0, lastSet = 0;   // a shard's sets; 0, 0 for all
  // A shard of the permutation null's relabelled studies; 0, 0 for all.
  int firstRelabelling = 0, lastRelabelling = 0;
  bool seedGiven = false;
  int seed = 0;
  bool nullGiven = false;
  GeneSetNullMode nullMode = GeneSetNullMode::direct;
  int permutations = 0;  // 0: the default
};

// Runs the engine on the command's folder; console lines go to `console`,
// warnings about the input (content the layout discards, genes whose test
// gave no finite number) to `warnings`. Returns the process exit status: 0
// when the run finished (or the gene set file declares no sets), 2 when the
// input is at fault, 1 when the system is (a read or write error, a full
// disk, a permission, memory, threads, a signal).
int runEngineFolder(const EngineCommand& command, std::ostream& console, std::ostream& warnings);
