// A large file of text made in blocks on the threads and written in block
// order: the writer and the checksum each take the blocks as soon as they
// are made, in order, while the threads go on with the next ones. Only a
// ring of blocks is held, so the text in flight stays small whatever the
// file's size.
#pragma once

#include <cstddef>
#include <functional>
#include <string>

#include "engine/checksum.h"
#include "study/prepare/file_digest.h"
#include "study/prepare/output_folder.h"

struct OrderedTextPlan {
  std::size_t blocks = 0;  // made as block 0, 1, ... and written in that order
  std::size_t heldBlocks = 8;  // the ring: at most this many blocks of text at once
  int threads = 1;
};

// Fills `out` (emptied, its room kept from an earlier block) with block `block`'s text.
using BlockText = std::function<void(std::size_t block, std::string& out)>;

// Writes every block after what `file` holds and commits the file; with
// `digest`, `checksum` (which already holds the text written before) takes
// every block too and the digest is filled when the file is complete. False
// with `error` when a write fails (the file is then gone).
bool writeBlocksInOrder(FolderFileWriter& file, const OrderedTextPlan& plan, const BlockText& makeBlock,
                        Sha256Stream* checksum, FileDigest* digest, std::string& error);
