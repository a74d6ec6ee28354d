#include "scan/walk_folder_files.h"

#include <algorithm>
#include <utility>

void WalkFolderFiles::enter(std::string_view path, bool files_taken) {
  Open& folder = open_.emplace_back();
  folder.path.assign(path);
  folder.known = files_taken;
}

void WalkFolderFiles::not_entered(std::string_view path) {
  // Below a folder that is not known (one crossed on the way to the scanned
  // folders, say "/"), nothing is ever asked of it.
  if (!open_.back().known) return;
  open_.back().unread_below = true;
  unread_.emplace_back(path);
  sorted_ = false;
}

void WalkFolderFiles::leave() {
  Open folder = std::move(open_.back());
  open_.pop_back();
  if (!open_.empty()) {
    Open& parent = open_.back();
    parent.files += folder.files;
    parent.known = parent.known && folder.known;
    parent.unread_below = parent.unread_below || folder.unread_below;
  }
  done_[std::move(folder.path)] = Done{folder.known ? folder.files : -1, folder.unread_below};
}

std::int64_t WalkFolderFiles::files_below(
    const std::string& folder, const std::function<std::int64_t(const std::string&)>& on_disk) {
  const auto found = done_.find(folder);
  if (found == done_.end() || found->second.files < 0) return -1;
  std::int64_t files = found->second.files;
  if (!found->second.unread_below) return files;
  if (!sorted_) {
    std::sort(unread_.begin(), unread_.end());
    sorted_ = true;
  }
  // The folders not entered below `folder` sort together, right after the
  // prefix "folder/" (the root's prefix is "/" itself).
  const std::string prefix = folder == "/" ? folder : folder + "/";
  for (auto at = std::lower_bound(unread_.begin(), unread_.end(), prefix);
       at != unread_.end() && at->compare(0, prefix.size(), prefix) == 0; ++at) {
    files += std::max<std::int64_t>(on_disk(*at), 0);
  }
  return files;
}
