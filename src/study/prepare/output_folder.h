// The study folder that prepare writes and the engine and report then use:
// which files belong to it, the check that no other file (an input!) is
// overwritten, and files written whole or not at all.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "engine/atomic_file.h"

// Every file the engine, prepare, analyze and report write into a study folder.
const std::vector<std::string>& studyFolderFiles();
// The result files of a run: removed when the folder is prepared again, so
// no earlier result passes for a current one.
const std::vector<std::string>& studyResultFiles();

// True for a study folder file, the temporary name one is written under
// (".NAME.XXXXXX"), the folder's lock file or a shard's part.
bool isStudyFolderFile(std::string_view name);

// Checks the folder before anything is read: refused when it is a file, or
// holds files of other kinds (unless `force`), or when one of `inputs` is a
// file that would be written. Nothing is created or removed here.
bool checkOutputFolder(const std::string& folder, bool force, const std::vector<std::string>& inputs,
                       std::string& refusal);

// Creates the folder when missing and removes the result files of an earlier run.
bool readyOutputFolder(const std::string& folder, std::vector<std::string>& removed, std::string& error);

// A file written under a temporary name in its folder and renamed when
// complete: the engine's atomic writer, for every file of the folder.
using FolderFileWriter = AtomicFileWriter;

bool writeFolderFile(const std::string& folder, const std::string& name, std::string_view text,
                    std::string& error);
