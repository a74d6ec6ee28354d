#include "disk/byte_compare.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstring>
#include <memory>

namespace {

// Reads as much of `size` bytes at `offset` as the file has; -1 on an error.
ssize_t read_at(int fd, char* buffer, std::size_t size, off_t offset) {
  std::size_t got = 0;
  while (got < size) {
    ssize_t n = pread(fd, buffer + got, size - got, offset + static_cast<off_t>(got));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return -1;
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
  }
  return static_cast<ssize_t>(got);
}

// 256 KiB a read: large enough that the system calls cost little beside
// the reading itself, small enough to stay in the caches.
constexpr std::size_t BLOCK = 1 << 18;

// Where the next data (or hole) at or after `at` begins, `size` for none
// before the end; -1 on an error.
off_t next(int fd, off_t at, int whence, off_t size) {
  off_t found = lseek(fd, at, whence);
  if (found < 0) return errno == ENXIO ? size : -1;
  return found < size ? found : size;
}

// Whether the file of `size` bytes has a hole before its end.
bool has_hole(int fd, off_t size) {
  const off_t hole = lseek(fd, 0, SEEK_HOLE);
  return hole >= 0 && hole < size;
}

// Looking for holes moves a descriptor's offset: it is put back as it was.
class KeepOffset {
 public:
  explicit KeepOffset(int fd) : fd_(fd), offset_(lseek(fd, 0, SEEK_CUR)) {}
  ~KeepOffset() {
    const int saved = errno;  // a failed read's, for the caller
    if (offset_ >= 0) lseek(fd_, offset_, SEEK_SET);
    errno = saved;
  }
  KeepOffset(const KeepOffset&) = delete;
  KeepOffset& operator=(const KeepOffset&) = delete;

 private:
  int fd_;
  off_t offset_;
};

// Compares [at, end) of both files: 1 equal, 0 different, -1 a read failed.
int compare_range(int a, int b, char* ba, char* bb, off_t at, off_t end) {
  while (at < end) {
    const auto want =
        static_cast<std::size_t>(std::min<off_t>(static_cast<off_t>(BLOCK), end - at));
    ssize_t na = read_at(a, ba, want, at);
    ssize_t nb = read_at(b, bb, want, at);
    if (na < 0 || nb < 0) return -1;
    if (na != nb || static_cast<std::size_t>(na) != want || std::memcmp(ba, bb, want) != 0)
      return 0;
    at += static_cast<off_t>(want);
  }
  return 1;
}

}  // namespace

bool same_bytes(int a, int b, bool& error) {
  std::unique_ptr<char[]> ba(new char[BLOCK]), bb(new char[BLOCK]);
  error = false;
  off_t start = 0;
  // Files of one size of which one has holes: a range that is a hole in
  // both is zeros in both and is not read. Every other range is read from
  // both files and compared, a hole of one against the other's bytes.
  struct stat sa, sb;
  if (fstat(a, &sa) == 0 && fstat(b, &sb) == 0 && sa.st_size == sb.st_size &&
      sa.st_size > static_cast<off_t>(BLOCK)) {
    const KeepOffset keep_a(a), keep_b(b);
    const off_t size = sa.st_size;
    if (has_hole(a, size) || has_hole(b, size)) {
      for (off_t at = 0; at < size;) {
        const off_t data_a = next(a, at, SEEK_DATA, size), data_b = next(b, at, SEEK_DATA, size);
        if (data_a < 0 || data_b < 0) {
          error = true;
          return false;
        }
        at = std::min(data_a, data_b);
        if (at >= size) break;
        const off_t hole_a = next(a, at, SEEK_HOLE, size), hole_b = next(b, at, SEEK_HOLE, size);
        if (hole_a < 0 || hole_b < 0) {
          error = true;
          return false;
        }
        const off_t end = std::max(std::max(hole_a, hole_b), at + 1);
        const int same = compare_range(a, b, ba.get(), bb.get(), at, end);
        if (same < 0) error = true;
        if (same <= 0) return false;
        at = end;
      }
      start = size;  // what follows: nothing, unless one of them has grown
    }
  }
  for (off_t at = start;; at += static_cast<off_t>(BLOCK)) {
    ssize_t na = read_at(a, ba.get(), BLOCK, at);
    ssize_t nb = read_at(b, bb.get(), BLOCK, at);
    if (na < 0 || nb < 0) {
      error = true;
      return false;
    }
    if (na != nb || std::memcmp(ba.get(), bb.get(), static_cast<std::size_t>(na)) != 0) {
      return false;
    }
    if (na == 0) return true;
  }
}
