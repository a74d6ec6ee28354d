// Folders that hold copies: the relation of every pair of folders (identical,
// inside, overlap), the folding of pairs their parents already say, what is
// no copy (hard links, one file seen twice), files in no group, and the
// folder tagging that never tags a last copy.
#include "list_text/folder_copies.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

namespace {

// The groups of a list, built as sentences: each file a path, a size, and
// an inode of its own unless it is told to share one.
class Groups {
 public:
  Groups& group() {
    groups_.emplace_back();
    return *this;
  }
  Groups& file(std::string path, std::int64_t size = 100, std::uint64_t inode = 0,
               std::uint64_t device = 1) {
    RuleMember m;
    m.row = ++rows_;
    m.path = std::move(path);
    m.size = size;
    m.identity.device = device;
    m.identity.inode = inode != 0 ? inode : 1000 + rows_;
    m.identity.size = size;
    m.identity.type = S_IFREG;
    groups_.back().push_back(m);
    return *this;
  }
  const std::vector<std::vector<RuleMember>>& all() const { return groups_; }

 private:
  std::vector<std::vector<RuleMember>> groups_;
  std::size_t rows_ = 0;
};

// "relation A B files bytes", one per pair, in the engine's order.
std::vector<std::string> lines(const FolderCopies& copies) {
  std::vector<std::string> out;
  for (const FolderPair& p : copies.pairs) {
    out.push_back(std::string(folder_relation_name(p.relation)) + " " + p.a + " " + p.b + " " +
                  std::to_string(p.files) + " " + std::to_string(p.bytes));
  }
  return out;
}

// A count of the files below each folder that knows only the listed ones,
// plus the extra files told.
FolderFileCount listed_plus(const Groups& groups, std::map<std::string, std::int64_t> extra = {}) {
  std::map<std::string, std::int64_t> counts;
  for (const auto& group : groups.all()) {
    for (const RuleMember& m : group) {
      for (std::size_t slash = m.path.rfind('/'); slash != std::string::npos && slash > 0;
           slash = m.path.rfind('/', slash - 1)) {
        ++counts[m.path.substr(0, slash)];
      }
    }
  }
  for (const auto& [folder, n] : extra) {
    // The extra files lie directly in `folder`: it and every folder above it hold them.
    for (std::string f = folder; !f.empty(); f = f.substr(0, f.rfind('/'))) counts[f] += n;
  }
  return [counts](const std::string& folder) -> std::int64_t {
    auto it = counts.find(folder);
    return it == counts.end() ? 0 : it->second;
  };
}

// Photos with three year folders, and a copy of each file below Backup.
Groups photos_and_backup() {
  Groups g;
  g.group().file("/t/Photos/2019/a.jpg", 300).file("/t/Backup/Photos/2019/a.jpg", 300);
  g.group().file("/t/Photos/2020/b.jpg", 200).file("/t/Backup/Photos/2020/b.jpg", 200);
  g.group().file("/t/Photos/2021/c.jpg", 100).file("/t/Backup/Photos/2021/c.jpg", 100);
  return g;
}

TEST(FolderCopies, IdenticalTreesAreOnePairNotOnePerYearFolder) {
  const Groups g = photos_and_backup();
  const FolderCopies copies = folder_copies(g.all(), listed_plus(g));
  // Backup holds nothing but Photos: the pair one level up says it all.
  EXPECT_EQ(lines(copies), std::vector<std::string>{"identical /t/Backup /t/Photos 3 600"});
  EXPECT_TRUE(copies.unlisted_known);
}

TEST(FolderCopies, BackupInsidePhotosWhenPhotosHoldsMore) {
  Groups g = photos_and_backup();
  // Photos holds a file with its only copy elsewhere, and Backup a file of
  // its own that no group lists.
  g.group().file("/t/Photos/2021/d.jpg", 50).file("/t/Other/d.jpg", 50);
  const FolderCopies copies = folder_copies(g.all(), listed_plus(g, {{"/t/Backup/Notes", 1}}));
  EXPECT_EQ(lines(copies), (std::vector<std::string>{
                               // not "overlap /t/Backup /t/Photos": the same files
                               "inside /t/Backup/Photos /t/Photos 3 600",
                               // the folder that holds the copy, not the one above it
                               "inside /t/Other /t/Photos/2021 1 50",
                           }));
}

TEST(FolderCopies, AFileInNoGroupBreaksIdenticalAndAnUnknownCountIsSaid) {
  const Groups g = photos_and_backup();
  // One more file in Photos/2020 that has no copy.
  const FolderCopies told = folder_copies(g.all(), listed_plus(g, {{"/t/Photos/2020", 1}}));
  EXPECT_EQ(lines(told), std::vector<std::string>{"inside /t/Backup /t/Photos 3 600"});
  EXPECT_TRUE(told.unlisted_known);

  const FolderCopies unknown = folder_copies(g.all());
  EXPECT_EQ(lines(unknown), std::vector<std::string>{"identical /t/Backup /t/Photos 3 600"});
  EXPECT_FALSE(unknown.unlisted_known);

  const FolderCopies refused =
      folder_copies(g.all(), [](const std::string&) -> std::int64_t { return -1; });
  EXPECT_FALSE(refused.unlisted_known);
}

TEST(FolderCopies, OverlapCountsFromTheBackupSideAndSortsByBytes) {
  Groups g;
  g.group().file("/t/Music/x.mp3", 5000).file("/t/Old/x.mp3", 5000);
  g.group().file("/t/Music/only.mp3", 10).file("/t/Music/sub/only.mp3", 10);
  g.group().file("/t/Old/mine.txt", 7).file("/t/Docs/mine.txt", 7);
  const FolderCopies copies = folder_copies(g.all(), listed_plus(g));
  EXPECT_EQ(lines(copies), (std::vector<std::string>{
                               "overlap /t/Old /t/Music 1 5000",
                               "inside /t/Docs /t/Old 1 7",
                           }));
  // /t/Music and /t/Music/sub: one is below the other, no pair.
}

TEST(FolderCopies, HardLinksAndOneFileSeenTwiceAreNoCopies) {
  Groups g;
  // Two names of one inode.
  g.group().file("/t/A/x", 100, 7).file("/t/B/x", 100, 7);
  // One file through two mounts: same inode, size and time on two devices.
  g.group().file("/t/C/y", 100, 9, 1).file("/t/D/y", 100, 9, 2);
  EXPECT_TRUE(folder_copies(g.all(), listed_plus(g)).pairs.empty());

  // With a real copy beside the link, only the copy counts, and the link's
  // other name below B is not copied: B is not inside A.
  g.group().file("/t/A/z", 10).file("/t/B/z", 10);
  EXPECT_EQ(lines(folder_copies(g.all(), listed_plus(g))),
            std::vector<std::string>{"overlap /t/B /t/A 1 10"});
}

TEST(FolderCopies, AFolderHoldingBothCopiesOfAGroup) {
  Groups g;
  g.group().file("/t/A/x", 100).file("/t/A/x copy", 100).file("/t/B/x", 100);
  EXPECT_EQ(lines(folder_copies(g.all(), listed_plus(g))),
            std::vector<std::string>{"identical /t/A /t/B 2 200"});
  // Both copies in one folder and none elsewhere: no pair.
  Groups alone;
  alone.group().file("/t/A/x", 100).file("/t/A/y", 100);
  EXPECT_TRUE(folder_copies(alone.all(), listed_plus(alone)).pairs.empty());
}

TEST(FolderCopies, NamesThatAreNotUtf8StayBytes) {
  Groups g;
  g.group().file("/t/caf\xE9/a", 4).file("/t/Backup/caf\xE9/a", 4);
  EXPECT_EQ(lines(folder_copies(g.all(), listed_plus(g))),
            std::vector<std::string>{"identical /t/Backup /t/caf\xE9 1 4"});
}

TEST(FolderCopies, AnEmptyListHasNoPairs) {
  EXPECT_TRUE(folder_copies({}).pairs.empty());
  EXPECT_TRUE(folder_copies({{}}, listed_plus(Groups())).pairs.empty());
}

TEST(FolderCopies, ChildPairsAsStrongAsTheirParentsFoldTheWeakerStay) {
  Groups g = photos_and_backup();
  // 2021 in Backup holds a file more that has a copy only in Other: Photos
  // is inside Backup/Photos; its identical year folders and its partly
  // copied 2021 are implied.
  g.group().file("/t/Backup/Photos/2021/e.jpg", 1).file("/t/Other/e.jpg", 1);
  EXPECT_EQ(lines(folder_copies(g.all(), listed_plus(g))),
            (std::vector<std::string>{
                "inside /t/Photos /t/Backup/Photos 3 600",
                "inside /t/Other /t/Backup/Photos/2021 1 1",
            }));

  // The trees are identical, but a file moved from 2021 to 2020 in the
  // backup: the two 2021 folders are no longer identical, which is news.
  Groups moved = photos_and_backup();
  moved.group().file("/t/Photos/2021/f.jpg", 5).file("/t/Backup/Photos/2020/f.jpg", 5);
  EXPECT_EQ(lines(folder_copies(moved.all(), listed_plus(moved))),
            (std::vector<std::string>{
                "identical /t/Backup /t/Photos 4 605",
                // (that every file of the backup's 2020 has a copy in Photos
                // goes without saying below "identical")
                "inside /t/Photos/2020 /t/Backup/Photos/2020 1 200",
                "inside /t/Backup/Photos/2021 /t/Photos/2021 1 100",
                "overlap /t/Backup/Photos/2020 /t/Photos/2021 1 5",
            }));
}

TEST(FolderCopies, CopiesShuffledOverATreeAreOneOverlapOfItsTopFolders) {
  Groups g;
  // Copies scattered over the leaves of two top folders that hold more.
  for (int i = 0; i < 6; ++i) {
    const std::string n = std::to_string(i);
    g.group()
        .file("/t/x/m" + std::to_string(i % 3) + "/l" + n + "/f" + n, 10)
        .file("/t/y/m" + std::to_string((i + 1) % 3) + "/l" + n + "/f" + n, 10);
  }
  std::map<std::string, std::int64_t> more;
  for (int i = 0; i < 6; ++i) {
    more["/t/x/m" + std::to_string(i % 3) + "/l" + std::to_string(i)] = 5;
    more["/t/y/m" + std::to_string((i + 1) % 3) + "/l" + std::to_string(i)] = 5;
  }
  EXPECT_EQ(lines(folder_copies(g.all(), listed_plus(g, more))),
            std::vector<std::string>{"overlap /t/y /t/x 6 60"});  // a tie: the later name is A
}

// ---- Tag Copies In This Folder ---------------------------------------------------------

RuleMember member(std::size_t row, std::string path, bool tagged = false, std::uint64_t inode = 0) {
  RuleMember m;
  m.row = row;
  m.path = std::move(path);
  m.size = 10;
  m.identity.device = 1;
  m.identity.inode = inode != 0 ? inode : 100 + row;
  m.identity.size = 10;
  m.identity.type = S_IFREG;
  m.tagged = tagged;
  return m;
}

TEST(FolderTags, TagsOnlyWhatHasAnUntaggedCopyOutside) {
  struct Case {
    const char* what;
    std::vector<RuleMember> members;
    std::vector<std::string> protect;
    FolderTagPlan::Outcome outcome;
    std::vector<std::size_t> tag;
  };
  const Case cases[] = {
      {"a copy below, one outside",
       {member(1, "/B/x"), member(2, "/A/x")},
       {},
       FolderTagPlan::TAGGED,
       {1}},
      {"both below: every copy in the folder",
       {member(1, "/B/x"), member(2, "/B/s/x")},
       {},
       FolderTagPlan::ALL_BELOW,
       {}},
      {"the copy outside is tagged",
       {member(1, "/B/x"), member(2, "/A/x", true)},
       {},
       FolderTagPlan::NO_COPY_KEPT,
       {}},
      {"the copy outside is another name of it",
       {member(1, "/B/x", false, 5), member(2, "/A/x", false, 5)},
       {},
       FolderTagPlan::NO_COPY_KEPT,
       {}},
      {"one link name below, a real copy outside",
       {member(1, "/B/x", false, 5), member(2, "/B/y"), member(3, "/A/x", false, 5)},
       {},
       FolderTagPlan::TAGGED,
       {2}},
      {"protected below",
       {member(1, "/B/keep/x"), member(2, "/B/x"), member(3, "/A/x")},
       {"/B/keep"},
       FolderTagPlan::TAGGED,
       {2}},
      {"nothing below", {member(1, "/A/x"), member(2, "/C/x")}, {}, FolderTagPlan::NONE_BELOW, {}},
      {"below tagged already",
       {member(1, "/B/x", true), member(2, "/A/x")},
       {},
       FolderTagPlan::NONE_BELOW,
       {}},
      {"a name that only starts like the folder",
       {member(1, "/Bx/y"), member(2, "/A/y")},
       {},
       FolderTagPlan::NONE_BELOW,
       {}},
  };
  for (const Case& c : cases) {
    const FolderTagPlan plan = plan_folder_tags("/B", c.members, c.protect);
    EXPECT_EQ(plan.outcome, c.outcome) << c.what;
    EXPECT_EQ(plan.tag, c.tag) << c.what;
  }
}

TEST(FolderTags, ACopyOutsideThatMayNotBeKeptLeavesTheGroupAlone) {
  const std::vector<RuleMember> members = {member(1, "/B/x"), member(2, "/A/x"), member(3, "/C/x")};
  const FolderTagPlan gone =
      plan_folder_tags("/B", members, {}, [](const RuleMember& m) { return m.path != "/A/x"; });
  EXPECT_EQ(gone.tag, std::vector<std::size_t>{1});  // /C/x stays
  const FolderTagPlan none =
      plan_folder_tags("/B", members, {}, [](const RuleMember&) { return false; });
  EXPECT_EQ(none.outcome, FolderTagPlan::NO_COPY_KEPT);
  EXPECT_TRUE(none.tag.empty());
}

TEST(FolderTags, NeverTagsTheLastUntaggedCopyOfAnyGroup) {
  // Every group of up to four members, each below /B or not, tagged or
  // not, sharing an inode with the first or not: at least one live member
  // stays untagged wherever one was.
  for (int shape = 0; shape < (1 << 12); ++shape) {
    const int n = 1 + (shape & 3);
    std::vector<RuleMember> members;
    for (int i = 0; i < n; ++i) {
      const int bits = (shape >> (2 + 3 * i)) & 7;
      members.push_back(member(static_cast<std::size_t>(i + 1),
                               std::string((bits & 1) ? "/B/" : "/A/") + std::to_string(i),
                               (bits & 2) != 0, (bits & 4) ? 1 : 0));
    }
    const FolderTagPlan plan = plan_folder_tags("/B", members);
    int untagged = 0, untagged_before = 0;
    for (const RuleMember& m : members) {
      const bool now_tagged =
          m.tagged || std::find(plan.tag.begin(), plan.tag.end(), m.row) != plan.tag.end();
      untagged += now_tagged ? 0 : 1;
      untagged_before += m.tagged ? 0 : 1;
      if (!m.tagged && now_tagged) {
        EXPECT_EQ(m.path.substr(0, 3), "/B/");
      }
    }
    if (untagged_before > 0) {
      EXPECT_GE(untagged, 1) << shape;
    }
  }
}

TEST(FolderTags, SummaryCountsFilesBytesAndGroupsLeftAlone) {
  FolderTagSummary summary;
  const std::vector<RuleMember> a = {member(1, "/B/x"), member(2, "/B/y"), member(3, "/A/x")};
  summary.add(plan_folder_tags("/B", a), a);
  const std::vector<RuleMember> b = {member(4, "/B/x"), member(5, "/B/z")};
  summary.add(plan_folder_tags("/B", b), b);
  EXPECT_EQ(summary.tagged_line(), "Tagged 2 files in 1 group (20 bytes)");
  EXPECT_EQ(summary.left_alone_line(), "1 group with every copy in this folder left alone");
}

}  // namespace
