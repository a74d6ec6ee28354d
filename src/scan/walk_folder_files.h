// How many files lie below each folder the walk read, for "Folders That
// Hold Copies": the list holds only grouped files, and a folder holding a
// file in no group is neither identical to nor inside another. The walk
// has read every folder of the scan already; counting its entries as it
// goes spares a second walk of the disk (disk/folder_file_count.h), which
// on a tree of a million files cost as much again as the walk itself.
//
// A file is counted as that disk count counts it: every entry of a folder
// that is not a folder (a symbolic link is one entry), of a size within
// the scan's limits, before the masks, attribute and date filters (a file
// they leave out is still in the folder, and nothing says it has a copy).
// Where the walk cannot tell, it says so and the disk is asked instead:
//   - a subfolder the walk did not enter (an exclude mask names it, no
//     include mask leads there, a trash folder) is left to the disk, and
//     only it: its count is added to the walk's;
//   - a folder whose files the walk did not take (no include mask matches
//     it whole: it was crossed on the way down) is not known, nor is any
//     folder above it, nor one with a subfolder whose path is too long for
//     the walk; a folder the walk did not finish (a stopped scan) either.
// A subfolder that could not be opened or searched counts for nothing, as
// the disk count counts a folder it cannot open: the scan cannot list its
// files either. (The disk count lists the names of a folder that can be
// read but not searched; the walk passes such a folder whole, and so does
// this count.)
//
// The walk tells it what it meets, depth first; the count of a folder is
// summed into its parent's when the folder is left, so each folder's total
// below it is known at once, and a question about a folder is one lookup.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

class WalkFolderFiles {
 public:
  // What the walk meets, in walk order. `enter`: a folder whose entries
  // follow up to its `leave`; `files_taken` false when the walk takes none
  // of its files (so their number is not known).
  void enter(std::string_view path, bool files_taken);
  // A file of the folder in hand, of a size within the scan's limits.
  void file() { ++open_.back().files; }
  // A subfolder of the folder in hand that the walk does not enter: its
  // files are asked of the disk.
  void not_entered(std::string_view path);
  // The folder in hand holds something the walk cannot count.
  void not_known() { open_.back().known = false; }
  void leave();

  // How many files lie below `folder` (everything below it), the files of
  // the subfolders the walk did not enter asked of `on_disk` (a folder it
  // cannot open, gone since, counts for nothing); -1 when the walk did not
  // read `folder` whole: the caller asks the disk about it instead.
  std::int64_t files_below(const std::string& folder,
                           const std::function<std::int64_t(const std::string&)>& on_disk);

  // Folders whose count is known (for the tests).
  std::size_t size() const { return done_.size(); }

 private:
  struct Open {
    std::string path;
    std::int64_t files = 0;  // its own files and those of the folders left below it
    bool known = true;
    bool unread_below = false;  // a folder below it was not entered
  };
  struct Done {
    std::int64_t files = -1;  // -1: not known
    bool unread_below = false;
  };
  std::vector<Open> open_;  // the folders being walked, outermost first
  std::unordered_map<std::string, Done> done_;
  std::vector<std::string> unread_;  // the folders not entered (sorted once asked)
  bool sorted_ = true;
};
