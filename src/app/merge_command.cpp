/*
 * Registers the merge subcommand, which takes one required folder and an optional list of parts
 * and hands both to runMerge.
 */
#include "app/merge_command.h"

#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "engine/merge_driver.h"

void addMergeCommand(CLI::App& app, int& exitStatus) {
  auto folder = std::make_shared<std::string>();
  auto parts = std::make_shared<std::vector<std::string>>();
  CLI::App* merge = app.add_subcommand(
      "merge",
      "Joins the part files that shards (`gsengine FOLDER --sets FROM:TO`) wrote into FOLDER "
      "into the Regpar.txt, Pvalues.txt, DEGs.txt and Success.txt of one run of `gsengine "
      "FOLDER`, byte for byte. Refuses, naming the parts, gaps or overlaps in the ranges, parts "
      "made from other inputs or settings, and torn parts, before it changes anything in FOLDER.");
  // The engine checks the folder itself, with its own message.
  merge->add_option("FOLDER", *folder, "the engine's working folder, holding the parts")->required();
  merge->add_option("--parts", *parts,
                    "join only these parts (DEGs.part-FROM-TO.txt in FOLDER, by name or path); other parts "
                    "in FOLDER are named and left out. Default: every part in FOLDER")
      ->expected(1, -1);
  // Capturing the pointers by value keeps both values alive until CLI11 runs this, long after the
  // function has returned; exitStatus is held by reference, so the caller's variable must outlive
  // the parse. Without --parts, runMerge receives an empty list.
  merge->callback([folder, parts, &exitStatus] { exitStatus = runMerge(*folder, *parts, std::cout); });
}
