// Folders that hold copies: which folders of the list are copies of which.
// Pure: the list window and the headless command give it the groups of the
// list (the live members of each: file rows not marked "D") and show what
// it finds.
//
// For two folders A and B, neither below the other, a file below A "has a
// copy below B" when a member of its group lies below B and is not the same
// file (another name of one inode, or one file seen through two mounts, is
// no copy: see one_file). A folder is counted with everything below it. The
// pair's files are the files below A that have a copy below B, its bytes
// their sizes, and its relation:
//   identical  every file below A has a copy below B, and the reverse;
//   inside     every file below A has a copy below B (A is the side that is
//              covered);
//   overlap    anything else.
// A file below a folder that is in no group (or only in a group of other
// names of itself) has no copy: it breaks "identical" and "inside". The list
// holds only grouped files; how many files a folder holds in all comes from
// the caller (FolderFileCount), or is not known, and then only the listed
// files are counted.
//
// One row per pair of folders, and not every pair: a pair that its parent
// folders' pair implies is folded into it, one with the same relation (for
// "inside", the same side inside) or, below "identical" or "inside", a
// stronger one: "Backup/Photos inside Photos" is shown, not its forty year
// folders, identical or partly copied; a child pair weaker than its
// parents', or stronger than their overlap, is news and stays. Pairs
// that share the very same files both ways and differ only in one folder
// being its parent show only the strongest relation, a covered folder
// taken as high as it goes (when Backup holds only Photos, "Backup
// identical Photos"), the other side as low (the folder holding the copies).
//
// For "identical" and "overlap", A is the folder below a folder named like
// a backup folder when only one is, else the one with more bytes that have
// a copy in the other, else the longer path; its files and bytes are
// counted from A's side.
//
// Rows come sorted by bytes, largest first (then files, then A and B by
// their bytes). Paths are bytes, as the list holds them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "list_text/tag_rule.h"

enum class FolderRelation { IDENTICAL, INSIDE, OVERLAP };

// "identical", "inside", "overlap".
const char* folder_relation_name(FolderRelation relation);

struct FolderPair {
  std::string a;
  FolderRelation relation = FolderRelation::OVERLAP;
  std::string b;
  std::int64_t files = 0;  // files below A with a copy below B
  std::int64_t bytes = 0;  // their sizes
};

// How many files lie below a folder in all (everything below it, the files
// in no group too), or -1 when that is not known.
using FolderFileCount = std::function<std::int64_t(const std::string& folder)>;

struct FolderCopies {
  std::vector<FolderPair> pairs;
  // Whether the files in no group were counted (a FolderFileCount was given
  // and knew every folder asked about): when false, "identical" and "inside"
  // speak of the listed files only.
  bool unlisted_known = false;
};

// The pairs of the groups' folders. `count` is asked once about each
// folder whose every listed file has a copy outside it (the others can
// never be covered). It also spares the work: a pair of two folders that
// cannot be covered is an overlap, counted only right below the folder the
// two share. Without a count every folder may be covered and every pair
// is counted: a list shaped as the 1,000,000-file benchmark tree's then
// takes seconds instead of a fraction of one (bench/folder_copies_bench).
FolderCopies folder_copies(const std::vector<std::vector<RuleMember>>& groups,
                           const FolderFileCount& count = nullptr);

// "Tag Copies In This Folder": in one group, tag every live member below
// `folder` that has a copy outside it that stays untagged (a member not
// below `folder`, not tagged, that is not the same file, and that the
// caller may keep). Members outside `folder` are never tagged, so a group
// always keeps an untagged copy; members below a protected folder are
// never tagged either. Tagged members stay tagged.
struct FolderTagPlan {
  enum Outcome {
    TAGGED,        // at least one member is tagged
    NONE_BELOW,    // no live member below the folder, or every one is tagged already
    ALL_BELOW,     // every copy of the group lies below the folder: left alone
    NO_COPY_KEPT,  // no copy outside stays untagged (tagged, another name, protected ...)
  };
  Outcome outcome = NONE_BELOW;
  std::vector<std::size_t> tag;  // the rows to tag (RuleMember::row)
};
FolderTagPlan plan_folder_tags(std::string_view folder, const std::vector<RuleMember>& members,
                               const std::vector<std::string>& protected_folders = {},
                               const KeepCheck& may_keep = nullptr);

// What the folder tagging did to many groups.
struct FolderTagSummary {
  std::size_t files = 0;   // rows tagged
  std::size_t groups = 0;  // groups where any was
  std::int64_t bytes = 0;  // their sizes
  std::size_t all_below = 0, no_copy_kept = 0;

  void add(const FolderTagPlan& plan, const std::vector<RuleMember>& members);
  // "Tagged 12 files in 4 groups (3,456 bytes)".
  std::string tagged_line() const;
  // "2 groups with every copy in this folder left alone; 1 group without
  // an untagged copy elsewhere left alone"; empty when none is.
  std::string left_alone_line() const;
};
