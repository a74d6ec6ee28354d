// The files below a folder on the disk, as "Folders That Hold Copies"
// counts those in no group: every entry that is not a folder, within the
// size limits, links never followed, each folder read once.
#include "disk/folder_file_count.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "support/temp_dir.h"

namespace {

void put(const std::string& path, std::size_t size) {
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  std::ofstream(path, std::ios::binary) << std::string(size, 'x');
}

// top/a (10), top/sub/b (0), top/sub/deep/c (1000), top/link -> elsewhere
// (a folder with a file, never entered), top/caf\xE9/d (5).
class FolderFileCountTest : public ::testing::Test {
 protected:
  void SetUp() override {
    put(dir / "top/a", 10);
    put(dir / "top/sub/b", 0);
    put(dir / "top/sub/deep/c", 1000);
    put(dir / "elsewhere/e", 10);
    put(dir / "top/caf\xE9/d", 5);
    ASSERT_EQ(symlink((dir / "elsewhere").c_str(), (dir / "top/link").c_str()), 0);
  }
  test::TempDir dir;
};

TEST_F(FolderFileCountTest, CountsEveryEntryBelowButFoldersAndEntersNoLink) {
  FolderFileCounter count(0, 0);
  EXPECT_EQ(count(dir / "top"), 5);  // a, b, c, d and the link itself
  EXPECT_EQ(count(dir / "top/sub"), 2);
  EXPECT_EQ(count(dir / "top/caf\xE9"), 1);
  EXPECT_EQ(count(dir / "top/link"), -1);  // a link is not a folder to enter
  EXPECT_EQ(count(dir / "missing"), -1);
}

TEST_F(FolderFileCountTest, TheScansSizeLimitsApply) {
  struct Case {
    std::int64_t min, max, files;
  };
  // Sizes below top: a 10, b 0, c 1000, d 5, the link's own size (its target's length).
  const std::int64_t link_size = static_cast<std::int64_t>((dir / "elsewhere").size());
  const Case cases[] = {
      {1, 0, 3 + (link_size >= 1 ? 1 : 0)},
      {6, 100, 1 + (link_size >= 6 && link_size <= 100 ? 1 : 0)},
      {0, 9, 2 + (link_size <= 9 ? 1 : 0)},
  };
  for (const Case& c : cases) {
    FolderFileCounter count(c.min, c.max);
    EXPECT_EQ(count(dir / "top"), c.files) << c.min << ".." << c.max;
  }
}

TEST_F(FolderFileCountTest, AFolderCountedOnceIsNotReadAgain) {
  FolderFileCounter count(0, 0);
  EXPECT_EQ(count(dir / "top"), 5);
  // Files added since are not seen: each folder is read once.
  put(dir / "top/sub/new", 1);
  EXPECT_EQ(count(dir / "top/sub"), 2);
  EXPECT_EQ(count(dir / "top"), 5);
  FolderFileCounter fresh(0, 0);
  EXPECT_EQ(fresh(dir / "top/sub"), 3);
  EXPECT_EQ(fresh(dir / "top"), 6);  // sub taken from what was counted
}

}  // namespace
