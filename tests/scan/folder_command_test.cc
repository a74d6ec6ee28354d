// peltomarvish-scan --folders and --tag-folder on a fixture tree: the
// relations exactly (identical, inside, overlap, folded), through
// overlapping and linked scan folders, with names that are not UTF-8; the
// folder tagging that never tags a last copy, alone, with a rule, and
// through the clean-up's own checks.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <set>
#include <sstream>
#include <string>

#include "command_fixture.h"

namespace {

class FolderCommandTest : public test::CommandTest {
 protected:
  // t/Photos/2019/a, t/Photos/2020/{b,extra}, and a copy of a and b below
  // t/Backup/Photos (whose two year folders are implied); t/Music/m and
  // t/Old/m, with t/Old/n and t/Music/solo alone (overlap); t/Docs/d and
  // t/Backup/d (Docs inside Backup); t/L1/x and t/L2/x, two names of one
  // file (no copy); t/Both/p and t/Both/sub/p, one file held twice by one
  // folder only. (The default settings group files of one name.)
  void make_tree() {
    make_file("t/Photos/2019/a.jpg", "aaaa-2019");
    make_file("t/Backup/Photos/2019/a.jpg", "aaaa-2019");
    make_file("t/Photos/2020/b.jpg", "bbbbbb-2020");
    make_file("t/Backup/Photos/2020/b.jpg", "bbbbbb-2020");
    make_file("t/Photos/2020/extra.jpg", "only here");
    make_file("t/Music/m.mp3", "music!");
    make_file("t/Old/m.mp3", "music!");
    make_file("t/Old/n.txt", "alone");
    make_file("t/Docs/d.txt", "doc");
    make_file("t/Backup/d.txt", "doc");
    make_file("t/L1/x", "linked");
    make_dirs("t/L2");
    ASSERT_EQ(link(path("t/L1/x").c_str(), path("t/L2/x").c_str()), 0);
    make_file("t/Music/solo.mp3", "solo");
    make_file("t/Both/p", "twice");
    make_file("t/Both/sub/p", "twice");
  }
  std::string t() { return path("t"); }
  std::string relations(const std::string& out) {
    std::string shown;
    std::istringstream in(out);
    for (std::string line; std::getline(in, line);) {
      std::string::size_type at;
      while ((at = line.find(t() + "/")) != std::string::npos) line.erase(at, t().size() + 1);
      shown += line + "\n";
    }
    return shown;
  }
  std::set<std::string> tagged(const std::string& tsv) {
    std::set<std::string> files;
    std::istringstream in(tsv);
    for (std::string line; std::getline(in, line);) {
      if (line.rfind("*\t", 0) == 0)
        files.insert(line.substr(line.rfind('\t') + 1 + t().size() + 1));
    }
    return files;
  }
};

TEST_F(FolderCommandTest, FoldersPrintsTheRelationsOfTheTree) {
  make_tree();
  const std::string expected =
      "inside\tBackup/Photos\tPhotos\t2\t20\n"
      "overlap\tOld\tMusic\t1\t6\n"
      "inside\tDocs\tBackup\t1\t3\n";
  // The tree, the tree and a folder inside it, and the tree through a link.
  ASSERT_EQ(symlink(t().c_str(), path("via").c_str()), 0);
  for (const std::string& dirs :
       {shell_quote(t()), shell_quote(t()) + " " + shell_quote(path("t/Photos")),
        shell_quote(path("via"))}) {
    SCOPED_TRACE(dirs);
    CommandResult r = run_command("--no-cache --folders " + dirs);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(relations(r.out), expected);
  }
  // The same with --tsv: only the relations.
  CommandResult r = run_command("--no-cache --folders --tsv " + shell_quote(t()));
  EXPECT_EQ(relations(r.out), expected);
  EXPECT_EQ(
      run_command("--no-cache --folders --apply delete --keep newest " + shell_quote(t())).status,
      2);
}

TEST_F(FolderCommandTest, AFileInNoGroupMakesIdenticalInside) {
  make_file("t/A/s/x", "one");
  make_file("t/Backup/A/s/x", "one");
  make_file("t/A/y", "two");
  make_file("t/Backup/A/y", "two");
  CommandResult r = run_command("--no-cache --folders " + shell_quote(t()));
  EXPECT_EQ(relations(r.out), "identical\tBackup\tA\t2\t6\n");
  make_file("t/A/s/unique", "not copied");
  r = run_command("--no-cache --folders " + shell_quote(t()));
  EXPECT_EQ(relations(r.out), "inside\tBackup\tA\t2\t6\n");
}

// The files in no group are counted as the scan's walk reads the folders:
// every file within the size limits, whatever the masks; a folder the walk
// did not enter is counted on the disk.
TEST_F(FolderCommandTest, EveryFileTheFoldersHoldCountsWhateverTheScanLeftOut) {
  make_file("t/A/s/x", "one");
  make_file("t/Backup/A/s/x", "one");
  make_file("t/A/y", "two");
  make_file("t/Backup/A/y", "two");
  struct Case {
    const char* what;
    std::function<void(SettingsRecord&)> settings;
    std::function<void()> add;  // to the tree, below t/A
    const char* relation;
  } cases[] = {
      {"a file the file masks leave out", nullptr, [&] { make_file("t/A/s/old.backup", "masked"); },
       "inside"},
      {"a file in a folder the scan excludes",
       [](SettingsRecord& r) {
         std::strcpy(r.exclude_dirs[2], "*/A/cache");
         r.exclude_dirs[3][0] = '\0';
       },
       [&] { make_file("t/A/cache/c", "cached"); }, "inside"},
      {"the same in a folder of its own, deeper down",
       [](SettingsRecord& r) {
         std::strcpy(r.exclude_dirs[2], "*/A/s/cache");
         r.exclude_dirs[3][0] = '\0';
       },
       [&] { make_file("t/A/s/cache/deeper/c", "cached"); }, "inside"},
      {"a symbolic link", nullptr, [&] { ASSERT_EQ(symlink("x", path("t/A/s/link").c_str()), 0); },
       "inside"},
      {"a file below the smallest size", [](SettingsRecord& r) { r.min_file_size = 2; },
       [&] { make_file("t/A/s/z", "1"); }, "identical"},
      {"a file above the largest size", [](SettingsRecord& r) { r.max_file_size = 100; },
       [&] { make_file("t/A/big", std::string(200, 'b')); }, "identical"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::filesystem::remove_all(path("t/A"));
    make_file("t/A/s/x", "one");
    make_file("t/A/y", "two");
    auto record = std::make_unique<SettingsRecord>();
    default_settings(*record);
    if (c.settings) c.settings(*record);
    test::write_file(dir / "settings",
                     std::string(reinterpret_cast<const char*>(record.get()), sizeof *record));
    const std::string command =
        "--no-cache --settings " + shell_quote(dir / "settings") + " --folders " + shell_quote(t());
    CommandResult r = run_command(command);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(relations(r.out), "identical\tBackup\tA\t2\t6\n");
    c.add();
    r = run_command(command);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(relations(r.out), std::string(c.relation) + "\tBackup\tA\t2\t6\n");
    EXPECT_EQ(r.err.find("could not be read"), std::string::npos) << r.err;
  }
}

TEST_F(FolderCommandTest, JsonHasAFoldersArrayAndNamesThatAreNotUtf8AsBytes) {
  make_file("t/caf\xE9/a", "same");
  make_file("t/Backup/caf\xE9/a", "same");
  CommandResult r = run_command("--no-cache --folders " + shell_quote(t()));
  EXPECT_EQ(relations(r.out), "identical\tBackup\tcaf\xE9\t1\t4\n");
  r = run_command("--no-cache --folders --json " + shell_quote(t()));
  ASSERT_EQ(r.status, 0) << r.err;
  const std::size_t folders =
      r.out.find("\"folders\": [\n    {\"relation\": \"identical\", \"a\": \"");
  ASSERT_NE(folders, std::string::npos) << r.out;
  EXPECT_NE(r.out.find("\"b\": {\"bytes\": \"", folders), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("\"files\": 1, \"bytes\": 4}\n  ],\n  \"summary\"", folders),
            std::string::npos)
      << r.out;
  // Nothing to show: an empty array.
  std::filesystem::remove_all(path("t/Backup"));
  r = run_command("--no-cache --folders --json " + shell_quote(t()));
  EXPECT_NE(r.out.find("\"folders\": [],\n"), std::string::npos) << r.out;
}

TEST_F(FolderCommandTest, TagFolderTagsTheCopiesBelowItAndNeverALastCopy) {
  make_tree();
  make_file("t/Backup/only/u", "backup only");
  make_file("t/Backup/only/sub/u", "backup only");
  CommandResult r = run_command("--no-cache --tsv --tag-folder " + shell_quote(path("t/Backup")) +
                                " " + shell_quote(t()));
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(tagged(r.out), (std::set<std::string>{"Backup/Photos/2019/a.jpg",
                                                  "Backup/Photos/2020/b.jpg", "Backup/d.txt"}));
  EXPECT_NE(r.err.find("Tagged 3 files in 3 groups (23 bytes) below " + path("t/Backup") +
                       "\n"
                       "1 group with every copy in this folder left alone\n"),
            std::string::npos)
      << r.err;

  // A hard link is no copy: the other name of the file stays.
  r = run_command("--no-cache --tsv --tag-folder " + shell_quote(path("t/L2")) + " " +
                  shell_quote(t()));
  EXPECT_TRUE(tagged(r.out).empty()) << r.out;

  // --protect keeps its files; a rule then adds its tags among the rest.
  r = run_command("--no-cache --tsv --tag-folder " + shell_quote(path("t/Backup")) + " --protect " +
                  shell_quote(path("t/Backup/Photos/2019")) + " --keep shortest-path " +
                  shell_quote(t()));
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(tagged(r.out),
            (std::set<std::string>{"Backup/Photos/2020/b.jpg", "Backup/d.txt", "Music/m.mp3",
                                   "Both/sub/p", "Backup/only/sub/u"}));
  // Backup/Photos/2019/a.jpg is protected, so the rule keeps the other copy.
  EXPECT_NE(r.err.find("with every other copy protected"), std::string::npos) << r.err;
}

TEST_F(FolderCommandTest, TagFolderCleansUpThroughTheSameChecks) {
  make_tree();
  // A dry run says what would go and changes nothing; then the clean-up.
  CommandResult dry = run_command("--no-cache --tag-folder " + shell_quote(path("t/Backup")) +
                                  " --apply delete --dry-run " + shell_quote(t()));
  ASSERT_EQ(dry.status, 0) << dry.err;
  EXPECT_EQ(relations(dry.out),
            "would delete Backup/Photos/2020/b.jpg\n"
            "would delete Backup/Photos/2019/a.jpg\n"
            "would delete Backup/d.txt\n");
  EXPECT_TRUE(std::filesystem::exists(path("t/Backup/d.txt")));
  CommandResult done = run_command("--no-cache --tag-folder " + shell_quote(path("t/Backup")) +
                                   " --apply delete " + shell_quote(t()));
  ASSERT_EQ(done.status, 0) << done.err;
  EXPECT_FALSE(std::filesystem::exists(path("t/Backup/d.txt")));
  EXPECT_FALSE(std::filesystem::exists(path("t/Backup/Photos/2019/a.jpg")));
  for (const char* kept :
       {"t/Docs/d.txt", "t/Photos/2019/a.jpg", "t/Photos/2020/b.jpg", "t/Old/m.mp3",
        "t/Music/m.mp3", "t/Both/p", "t/Both/sub/p", "t/L1/x", "t/L2/x"}) {
    EXPECT_TRUE(std::filesystem::exists(path(kept))) << kept;
  }
  // Without a folder or rule --apply is refused; a missing folder too.
  EXPECT_EQ(run_command("--apply delete " + shell_quote(t())).status, 2);
  EXPECT_EQ(
      run_command("--tag-folder " + shell_quote(path("nowhere")) + " " + shell_quote(t())).status,
      2);
}

}  // namespace
