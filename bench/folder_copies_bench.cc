// How long "Folders That Hold Copies" takes, and how much memory, on a
// list shaped as the 1,000,000-file benchmark tree's (gen_tree
// --files 1000000): 150,000 grouped files in 49,925 groups of 2 to 4,
// shuffled over its 100 top folders of 10 middle folders of 10 leaf
// folders each (a file in a middle folder one time in eleven), as gen_tree
// shuffles them. The list is made in memory; the disk is not asked: the
// files in no group are counted as the tree holds them (90 a leaf folder),
// or not at all ("no disk count": every folder looks covered by its listed
// files, the worst case for the folding). A second shape puts a backup tree beside: every
// group's first copy below "Photos", the others below "Backup/Photos" and
// "Old", the case the analysis folds.
//
//   folder_copies_bench [RUNS]
#include <gtk/gtk.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "core/scan_block.h"
#include "list_text/folder_copies.h"
#include "ui/list/folder_copies_commands.h"
#include "ui/list/result_list.h"
#include "ui/list/tag_rule_commands.h"

namespace {

long max_rss_kib() {
  struct rusage use {};
  getrusage(RUSAGE_SELF, &use);
  return use.ru_maxrss;
}

RuleMember member(std::string path, std::uint64_t inode, std::int64_t size) {
  RuleMember m;
  m.row = inode;
  m.path = std::move(path);
  m.size = size;
  m.identity.device = 1;
  m.identity.inode = inode;
  m.identity.size = size;
  m.identity.type = S_IFREG;
  return m;
}

// 49,925 groups of 2..4 files, 150,000 in all: three files a group, a
// fourth in 225 of them, and a third of the others as a pair of 2 and 4.
std::vector<int> group_sizes(std::mt19937_64& rng) {
  std::vector<int> sizes(49925, 3);
  for (int i = 0; i < 225; ++i) sizes[static_cast<std::size_t>(i)] = 4;
  for (std::size_t i = 225; i + 1 < sizes.size(); i += 6) {
    sizes[i] = 2;
    sizes[i + 1] = 4;
  }
  std::shuffle(sizes.begin(), sizes.end(), rng);
  return sizes;
}

std::vector<std::vector<RuleMember>> shuffled_tree() {
  std::mt19937_64 rng(29);
  std::vector<std::vector<RuleMember>> groups;
  std::uint64_t inode = 1;
  char dir[96];
  for (int n : group_sizes(rng)) {
    const std::int64_t size = 1 + static_cast<std::int64_t>(rng() % 8192);
    std::vector<RuleMember>& g = groups.emplace_back();
    for (int m = 0; m < n; ++m) {
      const unsigned top = rng() % 100, mid = rng() % 10, leaf = rng() % 11;
      if (leaf == 10) {
        std::snprintf(dir, sizeof dir, "/work/pm-bench/small1m/top%03u/mid%u", top, mid);
      } else {
        std::snprintf(dir, sizeof dir, "/work/pm-bench/small1m/top%03u/mid%u/leaf%u", top, mid,
                      leaf);
      }
      g.push_back(member(std::string(dir) + "/file" + std::to_string(inode) + ".dat", inode, size));
      ++inode;
    }
  }
  return groups;
}

std::vector<std::vector<RuleMember>> backup_tree() {
  std::mt19937_64 rng(29);
  std::vector<std::vector<RuleMember>> groups;
  std::uint64_t inode = 1;
  const char* const roots[] = {"/home/me/Photos", "/home/me/Backup/Photos", "/home/me/Old/Photos",
                               "/home/me/Backup/Photos 2"};
  for (int n : group_sizes(rng)) {
    const std::int64_t size = 1 + static_cast<std::int64_t>(rng() % 8192);
    const std::string rel = "/" + std::to_string(1985 + rng() % 40) + "/" +
                            std::to_string(rng() % 12 + 1) + "/img" + std::to_string(inode) +
                            ".jpg";
    std::vector<RuleMember>& g = groups.emplace_back();
    for (int m = 0; m < n; ++m) g.push_back(member(roots[m] + rel, inode++, size));
  }
  return groups;
}

// What the disk would say of the files below a folder of the small1m
// tree: 10,000 below a top folder, 1,000 below a middle one, 90 in a leaf.
std::int64_t small1m_files(const std::string& folder) {
  const std::size_t depth = static_cast<std::size_t>(
      std::count(folder.begin() + 22, folder.end(), '/'));  // after "/work/pm-bench/small1m"
  return depth == 1 ? 10000 : depth == 2 ? 1000 : depth == 3 ? 90 : 1000000;
}

void run(const char* name, const std::vector<std::vector<RuleMember>>& groups, int runs,
         const FolderFileCount& count) {
  std::size_t files = 0;
  for (const auto& g : groups) files += g.size();
  double best = 1e9;
  std::size_t pairs = 0;
  const long rss_before = max_rss_kib();
  for (int r = 0; r < runs; ++r) {
    const auto t0 = std::chrono::steady_clock::now();
    FolderCopies copies = folder_copies(groups, count);
    const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    if (s < best) best = s;
    pairs = copies.pairs.size();
  }
  const long rss_after = max_rss_kib();
  std::printf("%-28s %7zu files %6zu groups  %8zu pairs shown  best %.3f s  peak +%ld MiB\n", name,
              files, groups.size(), pairs, best, (rss_after - rss_before) / 1024);
}

}  // namespace

// What the window does when it opens on a list of 50,000 rows (12,500
// groups of 3 and 5 files of the small1m shape, and their headers): the
// groups read from the list store, then the analysis.
void window_list(int runs) {
  ScanBlock block;
  ResultList list(block);
  std::mt19937_64 rng(50000);
  std::uint64_t inode = 1;
  char dir[96];
  for (int g = 0; list.size() < 50000; ++g) {
    const std::string header = "Group " + std::to_string(g + 1) + " ";
    RowTexts h{{"/*", header.c_str(), "(1 - 2)", "*/", "", "", ""}};
    list.append(h);
    const int n = g % 2 == 0 ? 3 : 5;
    for (int m = 0; m < n && list.size() < 50000; ++m) {
      std::snprintf(dir, sizeof dir, "/work/pm-bench/small1m/top%03u/mid%u/leaf%u",
                    static_cast<unsigned>(rng() % 100), static_cast<unsigned>(rng() % 10),
                    static_cast<unsigned>(rng() % 10));
      const std::string path = std::string(dir) + "/file" + std::to_string(inode) + ".dat";
      FileIdentity id;
      id.device = 1;
      id.inode = inode++;
      id.size = 1000 + g;
      id.type = S_IFREG;
      const std::string size = thousands(id.size);
      RowTexts r{
          {" ", "Mon-Dec 25,2000", "12:34:56AM", size.c_str(), "", "-rw-r--r--", path.c_str()},
          &id};
      list.append(r);
    }
  }
  double best = 1e9, best_read = 1e9;
  std::size_t pairs = 0;
  for (int r = 0; r < runs; ++r) {
    const auto t0 = std::chrono::steady_clock::now();
    const FolderCopies copies =
        list_folder_copies(list, [](const std::string& folder) { return small1m_files(folder); });
    const auto t1 = std::chrono::steady_clock::now();
    const auto groups = rule_groups(list, false);  // what the rows alone cost
    const auto t2 = std::chrono::steady_clock::now();
    best = std::min(best, std::chrono::duration<double>(t1 - t0).count());
    best_read = std::min(best_read, std::chrono::duration<double>(t2 - t1).count());
    pairs = copies.pairs.size() + (groups.empty() ? 1 : 0);
  }
  std::printf("%-28s %7d rows %32zu pairs shown  best %.3f s (reading the rows: %.3f s)\n",
              "window's list (50,000 rows)", list.size(), pairs, best, best_read);
}

int main(int argc, char** argv) {
  const int runs = argc > 1 ? std::atoi(argv[1]) : 3;
  window_list(runs);
  // Each shape is made, then measured: the peak it adds is the analysis's.
  {
    const auto groups = backup_tree();
    run("backup tree (folded)", groups, runs, nullptr);
  }
  {
    const auto groups = shuffled_tree();
    run("small1m shape (shuffled)", groups, runs, small1m_files);
    run("... no disk count", groups, runs, nullptr);
  }
  return 0;
}
