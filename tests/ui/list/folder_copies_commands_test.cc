// Folders That Hold Copies on the result list: the pairs from the list's
// rows (what the disk holds besides them counted too), the same from a list
// restored from a Contents file, and Tag Copies In This Folder with its
// totals, a copy outside that changed since the scan, and Untag All.
#include "ui/list/folder_copies_commands.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "ui/list/list_commands.h"
#include "ui/list/support/list_fixture.h"

namespace {

using Rows = std::vector<std::string>;

class FolderCopiesListTest : public test::ListTest {
 public:
  void SetUp() override {
    comment("Sorted List");
    header(1);
    put("Photos/2019/a.jpg", "aaaa");
    put("Backup/Photos/2019/a.jpg", "aaaa");
    header(2);
    put("Photos/2020/b.jpg", "bb");
    put("Backup/Photos/2020/b.jpg", "bb");
    header(3);
    put("Backup/only/c", "c");
    put("Backup/only/sub/c", "c");
    comment("End Of List");
  }
  void put(const std::string& name, const std::string& bytes) {
    std::filesystem::create_directories(std::filesystem::path(dir / name).parent_path());
    file(name, bytes);
  }
  Rows relations(const FolderCopies& copies) const {
    Rows out;
    for (const FolderPair& p : copies.pairs) {
      auto rel = [&](const std::string& path) { return path.substr(dir.path().size() + 1); };
      out.push_back(std::string(folder_relation_name(p.relation)) + " " + rel(p.a) + " " +
                    rel(p.b) + " " + std::to_string(p.files) + " " + std::to_string(p.bytes));
    }
    return out;
  }
  ListContext ctx{list, prompter, disk};
};

TEST_F(FolderCopiesListTest, PairsComeFromTheRowsAndTheDiskCountsTheRest) {
  FolderCopies copies = list_folder_copies(list);
  EXPECT_EQ(relations(copies), Rows{"identical Backup/Photos Photos 2 6"});
  EXPECT_TRUE(copies.unlisted_known);
  // A file no group lists, on the disk below Photos.
  test::write_file(dir / "Photos/2020/new.jpg", "not copied");
  EXPECT_EQ(relations(list_folder_copies(list)), Rows{"inside Backup/Photos Photos 2 6"});
  // A file deleted is no longer there to be a copy: what is left of the
  // backup is inside the year folder that holds its copy.
  list.set_mark(3, "D");
  std::filesystem::remove(dir / "Backup/Photos/2019/a.jpg");
  EXPECT_EQ(relations(list_folder_copies(list)), Rows{"inside Backup/Photos Photos/2020 1 2"});
}

TEST_F(FolderCopiesListTest, AListRestoredFromAContentsFileGivesTheSamePairs) {
  const Rows before = relations(list_folder_copies(list));
  save_contents(list, prompter, dir / "Contents");
  list.clear();
  block->row_count = 0;
  restore_contents(list, prompter, dir / "Contents");
  ASSERT_EQ(list.size(), 11);
  EXPECT_EQ(relations(list_folder_copies(list)), before);
  // Its folders gone from the disk: counted by their listed files, and said.
  const FolderCopies unknown =
      list_folder_copies(list, [](const std::string&) -> std::int64_t { return -1; });
  EXPECT_EQ(relations(unknown), before);
  EXPECT_FALSE(unknown.unlisted_known);
}

TEST_F(FolderCopiesListTest, TagCopiesInThisFolderTagsTheBackupAndKeepsEveryLastCopy) {
  EXPECT_EQ(first_row_below(list, dir / "Backup"), 3);
  EXPECT_EQ(first_row_below(list, dir / "Backup/only"), 8);
  EXPECT_EQ(first_row_below(list, dir / "Nowhere"), -1);

  const FolderTagSummary done = tag_copies_in_folder(ctx, dir / "Backup");
  EXPECT_EQ(shape(), (Rows{"/* Sorted List", "/* Group 1 ", "  Photos/2019/a.jpg",
                           "* Backup/Photos/2019/a.jpg", "/* Group 2 ", "  Photos/2020/b.jpg",
                           "* Backup/Photos/2020/b.jpg", "/* Group 3 ", "  Backup/only/c",
                           "  Backup/only/sub/c", "/* End Of List"}));
  EXPECT_EQ(done.tagged_line(), "Tagged 2 files in 2 groups (6 bytes)");
  EXPECT_EQ(done.left_alone_line(), "1 group with every copy in this folder left alone");
  EXPECT_EQ(list.totals_line(), "2 Files Tagged (6 bytes), 0 Files Deleted (0 bytes)");
  expect_counters_match_rows();

  // Again: nothing more to tag. Untag All takes the tags back.
  EXPECT_EQ(tag_copies_in_folder(ctx, dir / "Backup").files, 0u);
  prompter.answers = {'A'};
  untag_all(list, prompter);
  EXPECT_EQ(list.totals_line(), "0 Files Tagged (0 bytes), 0 Files Deleted (0 bytes)");
}

TEST_F(FolderCopiesListTest, ACopyOutsideThatChangedSinceTheScanKeepsNothingTagged) {
  test::write_file(dir / "Photos/2019/a.jpg", "changed!");
  const FolderTagSummary done = tag_copies_in_folder(ctx, dir / "Backup");
  EXPECT_EQ(list.text(3, COL_MARK), " ") << "its only copy outside is not what the scan saw";
  EXPECT_EQ(list.text(6, COL_MARK), "*");
  EXPECT_EQ(done.no_copy_kept, 1u);
  expect_counters_match_rows();
}

}  // namespace
