#include "app/merge_command.h"

#include <iostream>
#include <memory>
#include <string>

#include "engine/merge_driver.h"

void addMergeCommand(CLI::App& app, int& exitStatus) {
  auto folder = std::make_shared<std::string>();
  CLI::App* merge = app.add_subcommand(
      "merge",
      "Joins the part files that shards (`gsengine FOLDER --sets FROM:TO`) wrote into FOLDER "
      "into the Regpar.txt, Pvalues.txt, DEGs.txt and Success.txt of one run of `gsengine "
      "FOLDER`, byte for byte. Refuses, naming the parts, gaps or overlaps in the ranges, parts "
      "made from other inputs or settings, and torn parts.");
  // The engine checks the folder itself, with its own message.
  merge->add_option("FOLDER", *folder, "the engine's working folder, holding the parts")->required();
  merge->callback([folder, &exitStatus] { exitStatus = runMerge(*folder, std::cout); });
}
