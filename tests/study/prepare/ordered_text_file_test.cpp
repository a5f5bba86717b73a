// A file written in blocks made on the threads: the text and its checksum
// in block order whatever the ring and the thread count, and a failure of
// the disk or of the making reported without a torn file or a hang.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <stdexcept>
#include <string>

#include "study/prepare/ordered_text_file.h"
#include "engine/checksum.h"
#include "test_support.h"

namespace {

// Block b's text: its own letters, of a length that varies from empty to
// about 600 KB, so that blocks straddle the writer's writeback steps.
void blockText(std::size_t b, std::string& out) {
  const std::size_t length = (b * 7919) % 5 == 0 ? 0 : ((b * 104729) % 600000) + 1;
  for (std::size_t i = 0; i < length; ++i) out += static_cast<char>('a' + (b + i) % 26);
}

std::string expectedText(const std::string& head, std::size_t blocks) {
  std::string text = head;
  for (std::size_t b = 0; b < blocks; ++b) blockText(b, text);
  return text;
}

struct Ring {
  std::size_t blocks, held;
  int threads;
};

TEST(OrderedTextFile, TextAndChecksumInBlockOrder) {
  const Ring cases[] = {{0, 8, 4}, {1, 8, 1}, {40, 3, 8}, {120, 8, 1}, {17, 100, 15}, {64, 1, 4}};
  for (const Ring& c : cases) {
    const std::string label = std::to_string(c.blocks) + " blocks, ring " + std::to_string(c.held) + ", " +
                              std::to_string(c.threads) + " threads";
    ScratchFolder folder;
    FolderFileWriter file;
    std::string error;
    ASSERT_TRUE(file.open(folder.path(), "LR_data.txt", error)) << error;
    const std::string head = "2 40 0 0\n20 20\n";
    ASSERT_TRUE(file.write(head, error)) << error;
    Sha256Stream checksum;
    checksum.add(head.data(), head.size());
    FileDigest digest;
    ASSERT_TRUE(writeBlocksInOrder(file, {c.blocks, c.held, c.threads}, blockText, &checksum, &digest, error))
        << label << ": " << error;
    const std::string text = readWholeFile(folder.file("LR_data.txt"));
    EXPECT_TRUE(text == expectedText(head, c.blocks)) << label;
    EXPECT_EQ(digest.size, text.size()) << label;
    EXPECT_EQ(digest.sha256, sha256OfBytes(text.data(), text.size())) << label;
  }
}

// In a child process whose files may not grow past 1 MB: the write fails
// part way, the writer says so and the temporary is gone.
TEST(OrderedTextFile, WriteFailurePartWayIsReported) {
  ScratchFolder folder;
  std::fflush(nullptr);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    signal(SIGXFSZ, SIG_IGN);
    const rlimit limit{1 << 20, 1 << 20};
    setrlimit(RLIMIT_FSIZE, &limit);
    FolderFileWriter file;
    std::string error;
    Sha256Stream checksum;
    FileDigest digest;
    if (!file.open(folder.path(), "LR_data.txt", error)) _exit(10);
    const bool written = writeBlocksInOrder(file, {60, 6, 4}, blockText, &checksum, &digest, error);
    const std::string expected = "LR_data.txt: cannot write the file in " + folder.path() + " (File too large)";
    if (written) _exit(11);
    if (error != expected) {
      std::fprintf(stderr, "message: %s\n", error.c_str());
      _exit(12);
    }
    _exit(std::filesystem::is_empty(folder.path()) ? 0 : 13);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "10: not opened, 11: no failure, 12: another message, 13: files left";
}

// A block that cannot be made ends the write at once: the writer and the
// checksum stop waiting, and the file is never committed.
TEST(OrderedTextFile, MakingThatFailsStopsTheWriter) {
  ScratchFolder folder;
  std::string error;
  {
    FolderFileWriter file;
    ASSERT_TRUE(file.open(folder.path(), "LR_data.txt", error)) << error;
    Sha256Stream checksum;
    FileDigest digest;
    const BlockText failing = [](std::size_t b, std::string& out) {
      if (b == 7) throw std::runtime_error("no room");
      blockText(b, out);
    };
    EXPECT_THROW(writeBlocksInOrder(file, {30, 4, 4}, failing, &checksum, &digest, error), std::runtime_error);
  }
  EXPECT_TRUE(std::filesystem::is_empty(folder.path()));
}

}  // namespace
