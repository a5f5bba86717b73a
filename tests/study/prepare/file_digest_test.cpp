// The inputs' digests taken on a thread of their own: the checksums of the
// files, and a file whose digest is of another size than its reading told
// from one that cannot be read.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "study/prepare/file_digest.h"
#include "test_support.h"

namespace {

TEST(DigestsUnderway, ChecksumsOfTheFilesAndTheirSizesAsRead) {
  ScratchFolder folder;
  writeWholeFile(folder.file("a.txt"), "abc");
  writeWholeFile(folder.file("b.txt"), "");
  // The SHA-256 test vectors of "abc" and of no bytes.
  const std::string abc = "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad";
  const std::string empty = "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855";
  struct Case {
    const char* what;
    std::vector<std::string> files;
    std::vector<std::uint64_t> sizesRead;
    bool ok, changed;
    std::string error;
  } cases[] = {
      {"sizes as read", {"a.txt", "b.txt"}, {3, 0}, true, false, ""},
      {"no sizes known", {"a.txt", "b.txt"}, {}, true, false, ""},
      {"a file grown since it was read", {"a.txt", "b.txt"}, {2, 0}, false, true,
       "@a.txt: the file changed while it was read (2 bytes read, 3 in its checksum); read it again once it is written whole"},
      {"a file gone", {"a.txt", "gone.txt"}, {3, 0}, false, false, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<std::string> paths;
    for (const std::string& f : c.files) paths.push_back(folder.file(f));
    DigestsUnderway digests;
    digests.start(paths);
    digests.sizesRead = c.sizesRead;
    EXPECT_EQ(digests.wait(), c.ok);
    EXPECT_EQ(digests.changed, c.changed);
    if (c.ok) {
      EXPECT_EQ(digests.digests[0].sha256, abc);
      EXPECT_EQ(digests.digests[0].size, 3u);
      EXPECT_EQ(digests.digests[1].sha256, empty);
    } else if (c.changed) {
      EXPECT_EQ(digests.error, folder.path() + "/" + c.error.substr(1));
    } else {
      EXPECT_NE(digests.error.find("gone.txt"), std::string::npos) << digests.error;
    }
  }
}

}  // namespace
