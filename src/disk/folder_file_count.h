// How many files lie below a folder on the disk: what "Folders That Hold
// Copies" needs to know of the files that are in no group. The list holds
// only grouped files (a file that has no copy is never listed), so a folder
// whose listed files all have a copy elsewhere is counted here, once, to
// tell whether it holds anything more. (The headless command has its scan's
// walk count the folders as it reads them, scan/walk_folder_files.h, and
// asks here only about the folders the walk did not read.)
//
// A file is what the scan takes: every entry that is not a folder (a
// symbolic link is one entry, never followed), of a size within the scan's
// limits. The scan's masks and attribute filters are not applied: a file
// the masks leave out is still in the folder, and nothing says it has a
// copy, so "identical" is never said of two folders that hold more than
// their listed copies. Folders are entered without following a link; a
// folder that cannot be read counts for nothing, as the scan cannot list
// its files either.
#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>

class FolderFileCounter {
 public:
  // `max_size` 0: no upper limit.
  FolderFileCounter(std::int64_t min_size, std::int64_t max_size)
      : min_size_(min_size), max_size_(max_size) {}

  // The files below `folder` (everything below it), or -1 when the folder
  // itself cannot be opened (gone since the scan, or a list restored from
  // another machine). Each folder is read once: the counts of the folders
  // met below are kept for later questions.
  std::int64_t operator()(const std::string& folder);

 private:
  std::int64_t count(int dir_fd, std::string& path);

  std::int64_t min_size_, max_size_;
  std::unordered_map<std::string, std::int64_t> counted_;
};
