// The files below each folder, counted by the walk: summed up the tree as
// the walk leaves each folder, the folders it did not enter asked of the
// disk, and nothing said of a folder it did not read whole. Then a real
// walk of a tree with links, size limits, masks and an excluded folder,
// against a count of the same tree made here.
#include "scan/walk_folder_files.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "scan_fixture.h"

namespace {

// The disk's answers for the folders the walk did not enter; -1: cannot be
// opened. Records what it was asked.
struct FakeDisk {
  std::map<std::string, std::int64_t> files;
  std::vector<std::string> asked;
  std::int64_t operator()(const std::string& folder) {
    asked.push_back(folder);
    auto found = files.find(folder);
    return found == files.end() ? -1 : found->second;
  }
};

// /t
//   2 files
//   a/          1 file
//   b/          1 file, and the excluded b/x (5 on the disk), b/gone (gone)
//     c/        3 files
//   b-x/        not entered (7 on the disk): sorts between "b" and "b/"
//   n/          crossed only (its files not taken)
//     m/        1 file
//   e/          empty
// /s            never left (a stopped walk)
void walk_example(WalkFolderFiles& counts) {
  counts.enter("/t", true);
  counts.file();
  counts.enter("/t/a", true);
  counts.file();
  counts.leave();
  counts.file();
  counts.enter("/t/b", true);
  counts.not_entered("/t/b/x");
  counts.enter("/t/b/c", true);
  for (int i = 0; i < 3; ++i) counts.file();
  counts.leave();
  counts.file();
  counts.not_entered("/t/b/gone");
  counts.leave();
  counts.not_entered("/t/b-x");
  counts.enter("/t/n", false);
  counts.enter("/t/n/m", true);
  counts.file();
  counts.leave();
  counts.leave();
  counts.enter("/t/e", true);
  counts.leave();
  counts.leave();
  counts.enter("/s", true);
  counts.file();
}

TEST(WalkFolderFiles, SumsEachFolderWithEverythingBelowIt) {
  WalkFolderFiles counts;
  walk_example(counts);
  FakeDisk disk;
  disk.files = {{"/t/b/x", 5}, {"/t/b-x", 7}};
  struct Case {
    std::string folder;
    std::int64_t files;
    std::vector<std::string> asked;  // of the disk
  };
  const Case cases[] = {
      {"/t/a", 1, {}},
      {"/t/b/c", 3, {}},
      {"/t/b", 1 + 3 + 5, {"/t/b/gone", "/t/b/x"}},  // gone: nothing
      {"/t/n/m", 1, {}},
      {"/t/e", 0, {}},
      {"/t/n", -1, {}},  // its own files were not counted
      {"/t", -1, {}},    // nor, so, all of its
      {"/s", -1, {}},    // the walk never finished it
      {"/t/nowhere", -1, {}},
      {"/", -1, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.folder);
    disk.asked.clear();
    EXPECT_EQ(counts.files_below(c.folder, std::ref(disk)), c.files);
    EXPECT_EQ(disk.asked, c.asked);
  }
  EXPECT_EQ(counts.size(), 7u);
}

TEST(WalkFolderFiles, TheRootAsksTheDiskAboutEveryFolderNotEntered) {
  WalkFolderFiles counts;
  counts.enter("/", true);
  counts.file();
  counts.not_entered("/proc");
  counts.enter("/home", true);
  counts.not_entered("/home/excluded");
  counts.file();
  counts.file();
  counts.leave();
  counts.leave();
  FakeDisk disk;
  disk.files = {{"/proc", 10}, {"/home/excluded", 100}};
  EXPECT_EQ(counts.files_below("/", std::ref(disk)), 1 + 10 + 2 + 100);
  EXPECT_EQ(counts.files_below("/home", std::ref(disk)), 2 + 100);
  // A folder holding something the walk cannot count is not known, nor
  // is anything above it.
  counts.enter("/", true);
  counts.enter("/long", true);
  counts.file();
  counts.not_known();
  counts.leave();
  counts.leave();
  EXPECT_EQ(counts.files_below("/long", std::ref(disk)), -1);
  EXPECT_EQ(counts.files_below("/", std::ref(disk)), -1);
}

class WalkFolderFilesScan : public test::ScanTest {
 protected:
  // Files below `folder` as the disk count counts them: every entry that
  // is not a folder (links not followed), of a size within the limits.
  std::int64_t count_here(const std::string& folder) {
    std::error_code error;
    std::int64_t files = 0;
    for (auto it = std::filesystem::recursive_directory_iterator(folder, error);
         it != std::filesystem::recursive_directory_iterator(); it.increment(error)) {
      struct stat st;
      if (lstat(it->path().c_str(), &st) != 0 || S_ISDIR(st.st_mode)) continue;
      if (st.st_size < options.min_file_size) continue;
      if (options.max_file_size > 0 && st.st_size > options.max_file_size) continue;
      ++files;
    }
    return error ? -1 : files;
  }
};

TEST_F(WalkFolderFilesScan, CountsWhatTheDiskHoldsWhateverTheFilters) {
  make_file("t/a.txt", "a file");
  make_file("t/small", "s");                   // below the smallest size
  make_file("t/big", std::string(200, 'b'));   // above the largest
  make_file("t/skipped.tmp", "masked out");    // the file masks leave it out
  make_file("t/p/q/r/deep.txt", "deep down");  // three levels
  make_file("t/p/q/two.txt", "second");
  make_file("t/skip/hidden.txt", "excluded folder");
  make_file("t/skip/in/more.txt", "excluded too");
  make_dirs("t/empty");
  ASSERT_EQ(symlink(path("t/p").c_str(), path("t/link-to-p").c_str()), 0);  // a file, not a folder
  ASSERT_EQ(symlink("nowhere", path("t/p/dangling").c_str()), 0);
  options.min_file_size = 2;
  options.max_file_size = 100;
  options.include_file_masks = {"*.txt"};
  options.exclude_dirs = {escape_mask(path("t/skip"))};

  WalkFolderFiles counts;
  HeadlessSink sink;
  sink.folder_files = &counts;
  auto block = std::make_unique<ScanBlock>();
  run_headless_scan(*block, options, false, sink);

  std::vector<std::string> asked;
  auto disk = [&](const std::string& folder) {
    asked.push_back(folder);
    return count_here(folder);
  };
  for (const char* folder : {"t", "t/p", "t/p/q", "t/p/q/r", "t/empty"}) {
    SCOPED_TRACE(folder);
    asked.clear();
    const std::int64_t expected = count_here(path(folder));
    EXPECT_EQ(counts.files_below(path(folder), disk), expected);
    // Only the excluded folder is read again.
    EXPECT_EQ(asked, std::string(folder) == "t" ? std::vector<std::string>{path("t/skip")}
                                                : std::vector<std::string>{});
  }
  // The tree is as meant: a.txt, skipped.tmp, link-to-p, dangling, two.txt,
  // deep.txt and the excluded folder's two.
  EXPECT_EQ(count_here(path("t")), 8);
  // The walk never entered the excluded folder, and took no file above the
  // scanned one.
  EXPECT_EQ(counts.files_below(path("t/skip"), disk), -1);
  EXPECT_EQ(counts.files_below(dir.path(), disk), count_here(dir.path()));
  EXPECT_EQ(counts.files_below(std::filesystem::path(dir.path()).parent_path(), disk), -1);
}

}  // namespace
