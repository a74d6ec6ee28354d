#include "disk/folder_file_count.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>

std::int64_t FolderFileCounter::operator()(const std::string& folder) {
  auto known = counted_.find(folder);
  if (known != counted_.end()) return known->second;
  const int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return -1;
  std::string path = folder;
  return count(fd, path);
}

// Counts the folder open at `dir_fd` (which it closes), named `path`.
std::int64_t FolderFileCounter::count(int dir_fd, std::string& path) {
  DIR* dir = fdopendir(dir_fd);
  if (dir == nullptr) {
    close(dir_fd);
    return counted_[path] = 0;
  }
  std::int64_t files = 0;
  const std::size_t length = path.size();
  while (const dirent* entry = readdir(dir)) {
    const char* name = entry->d_name;
    if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0) continue;
    bool is_dir = entry->d_type == DT_DIR;
    struct stat st {};
    const bool sizes_matter = min_size_ > 0 || max_size_ > 0;
    if (entry->d_type == DT_UNKNOWN || (!is_dir && sizes_matter)) {
      if (fstatat(dirfd(dir), name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
      is_dir = S_ISDIR(st.st_mode);
    }
    if (!is_dir) {
      if (sizes_matter && (st.st_size < min_size_ || (max_size_ > 0 && st.st_size > max_size_))) {
        continue;
      }
      ++files;
      continue;
    }
    if (length > 1) path += '/';
    path += name;
    auto known = counted_.find(path);
    if (known != counted_.end()) {
      files += known->second;
    } else {
      const int fd = openat(dirfd(dir), name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
      if (fd >= 0) files += count(fd, path);
    }
    path.resize(length);
  }
  closedir(dir);
  return counted_[path] = files;
}
