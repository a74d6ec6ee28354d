#include "scan/file_digest.h"

#include <fcntl.h>
#include <libdeflate.h>
#include <liburing.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/uio.h>
#include <unistd.h>
#include <xxhash.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

// ---- CRC-32 of zeros without reading them --------------------------------------
// Appending n zero bytes to a message multiplies zlib's CRC register (the
// value before its final inversion) by x^(8n) modulo the CRC polynomial, in
// the reflected bit order the CRC uses. Powers x^(2^k) are squared up once;
// x^(8n) is then a product of at most 64 of them.

constexpr std::uint32_t CRC_POLY = 0xEDB88320;  // reflected x^32 + x^26 + ... + 1

// a * b modulo the polynomial (reflected: bit 31 is x^0).
constexpr std::uint32_t multiply_mod_poly(std::uint32_t a, std::uint32_t b) {
  std::uint32_t product = 0;
  for (std::uint32_t m = 1u << 31; m != 0; m >>= 1) {
    if ((a & m) != 0) {
      product ^= b;
      if ((a & (m - 1)) == 0) break;
    }
    b = (b & 1) != 0 ? (b >> 1) ^ CRC_POLY : b >> 1;
  }
  return product;
}

struct PowersOfX {
  std::uint32_t of_two_to[64];  // x^(2^k) modulo the polynomial
  constexpr PowersOfX() : of_two_to() {
    std::uint32_t p = 1u << 30;  // x^1
    for (std::uint32_t& v : of_two_to) {
      v = p;
      p = multiply_mod_poly(p, p);
    }
  }
};
constexpr PowersOfX POWERS;

}  // namespace

std::uint32_t crc32_extend_zeros(std::uint32_t crc, std::uint64_t count) {
  if (count == 0) return crc;
  std::uint32_t reg = ~crc;
  const std::uint64_t bits = count * 8;  // files are far below 2^61 bytes
  for (int k = 0; k < 64; ++k) {
    if (((bits >> k) & 1) != 0) reg = multiply_mod_poly(POWERS.of_two_to[k], reg);
  }
  return ~reg;
}

namespace {

bool all_zero(const unsigned char* at, std::size_t n) {
  return at[0] == 0 && std::memcmp(at, at + 1, n - 1) == 0;
}

// ---- The contents' hash, the same whatever holds the zeros -----------------------
// The CRC-32 goes over every byte, zeros as well. The 128-bit hash goes
// over the blocks of ZERO_BLOCK bytes (counted from the file's start) that
// are not all zero, in order; where the all-zero blocks lie is hashed apart,
// as runs (start, length), and the two are joined at the end. So a hole and
// written zeros give one hash (a file's bytes are what decides, never how
// they are stored), a block of zeros in the middle of a data extent need
// not be hashed, and a file without a zero block has the plain XXH3-128 of
// its bytes. Knowing the size (the key holds it), the runs and the other
// blocks give back every byte: different contents never feed the hash the
// same input.
class ContentHasher {
 public:
  static constexpr std::size_t ZERO_BLOCK = 4096;

  ContentHasher(XXH3_state_t* data, XXH3_state_t* runs, bool with_hash)
      : data_(data), runs_(runs), with_hash_(with_hash) {
    if (with_hash_) {
      XXH3_128bits_reset(data_);
      XXH3_128bits_reset(runs_);
    }
  }

  // The next `n` bytes of the file, read; they start on a block boundary
  // and end on one or at the end of the file.
  void data(const unsigned char* at, std::size_t n) {
    crc_ = libdeflate_crc32(crc_, at, n);
    if (with_hash_) {
      std::size_t kept = 0;  // the start of the bytes not yet hashed
      for (std::size_t b = 0; b < n; b += ZERO_BLOCK) {
        const std::size_t len = std::min(ZERO_BLOCK, n - b);
        if (!all_zero(at + b, len)) continue;
        if (b > kept) hash_data(at + kept, b - kept);
        add_zero_run(offset_ + b, len);
        kept = b + len;
      }
      if (n > kept) hash_data(at + kept, n - kept);
    }
    offset_ += n;
  }

  // The next `n` bytes are zeros that were not read (a hole); they start on
  // a block boundary and end on one or at the end of the file.
  void zeros(std::uint64_t n) {
    crc_ = crc32_extend_zeros(crc_, n);
    if (with_hash_) add_zero_run(offset_, n);
    offset_ += n;
  }

  std::uint64_t offset() const { return offset_; }

  // What the bytes given so far hash to: equal for equal bytes, different
  // for different ones of one length (the CRC-32 and the 128-bit hash).
  std::array<std::uint64_t, 4> so_far() const {
    std::array<std::uint64_t, 4> out{crc_, 0, 0, 0};
    if (with_hash_) {
      const XXH128_hash_t h = XXH3_128bits_digest(data_);
      const XXH128_hash_t r = XXH3_128bits_digest(runs_);
      const std::uint64_t runs[4] = {r.high64, r.low64, run_start_, run_length_};
      out = {crc_, h.high64, h.low64, XXH3_64bits(runs, sizeof runs)};
    }
    return out;
  }

  void finish(FileDigest& d) {
    d.crc = crc_;
    if (!with_hash_) return;
    XXH128_hash_t h = XXH3_128bits_digest(data_);
    if (had_zero_run_) {
      end_zero_run();
      const XXH128_hash_t r = XXH3_128bits_digest(runs_);
      const std::uint64_t joined[4] = {h.high64, h.low64, r.high64, r.low64};
      h = XXH3_128bits(joined, sizeof joined);
    }
    d.hash_high = h.high64;
    d.hash_low = h.low64;
  }

 private:
  void hash_data(const unsigned char* at, std::size_t n) {
    end_zero_run();
    XXH3_128bits_update(data_, at, n);
  }
  // Zero blocks next to each other make one run, whether read or not.
  void add_zero_run(std::uint64_t start, std::uint64_t n) {
    if (run_length_ == 0) run_start_ = start;
    run_length_ += n;
    had_zero_run_ = true;
  }
  void end_zero_run() {
    if (run_length_ == 0) return;
    const std::uint64_t run[2] = {run_start_, run_length_};
    XXH3_128bits_update(runs_, run, sizeof run);
    run_length_ = 0;
  }

  XXH3_state_t* data_;
  XXH3_state_t* runs_;
  bool with_hash_;
  std::uint32_t crc_ = 0;
  std::uint64_t offset_ = 0;  // bytes of the file given so far
  std::uint64_t run_start_ = 0, run_length_ = 0;
  bool had_zero_run_ = false;
};

}  // namespace

struct FileReader::HashState {
  XXH3_state_t* state = XXH3_createState();
  XXH3_state_t* runs = XXH3_createState();
  ~HashState() {
    XXH3_freeState(state);
    XXH3_freeState(runs);
  }
};

namespace {

ssize_t read_some(int fd, unsigned char* buf, std::size_t size) {
  ssize_t n;
  do {
    n = read(fd, buf, size);
  } while (n < 0 && errno == EINTR);
  return n;
}

constexpr int READ_FLAGS = O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;

// Opens a path the walk found, refusing any symbolic link on the way.
int open_walked(const char* path) {
  open_how how{};
  how.flags = READ_FLAGS;
  how.resolve = RESOLVE_NO_SYMLINKS | RESOLVE_NO_MAGICLINKS;
  long fd = syscall(SYS_openat2, AT_FDCWD, path, &how, sizeof how);
  if (fd >= 0 || (errno != ENOSYS && errno != EPERM)) return static_cast<int>(fd);
  return open(path, READ_FLAGS);  // a kernel without openat2
}

// The file a symbolic link leads to, opened for reading when it is a
// regular file; its size in `length`. The directory holding the link is
// reached without following any link, the link itself is followed (its
// contents are its target's). The target is first opened as a path only and
// looked at, so a link to a device or a pipe never opens it.
UniqueFd open_link_target(const char* path, std::size_t& length) {
  const char* slash = std::strrchr(path, '/');
  if (slash == nullptr || slash[1] == '\0') return UniqueFd();
  std::string dir(path, slash == path ? 1 : static_cast<std::size_t>(slash - path));
  open_how how{};
  how.flags = O_PATH | O_DIRECTORY | O_CLOEXEC;
  how.resolve = RESOLVE_NO_SYMLINKS | RESOLVE_NO_MAGICLINKS;
  long dir_fd = syscall(SYS_openat2, AT_FDCWD, dir.c_str(), &how, sizeof how);
  if (dir_fd < 0 && (errno == ENOSYS || errno == EPERM)) {
    dir_fd = open(dir.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);  // a kernel without openat2
  }
  if (dir_fd < 0) return UniqueFd();
  UniqueFd parent(static_cast<int>(dir_fd));
  UniqueFd target(openat(parent.get(), slash + 1, O_PATH | O_CLOEXEC));
  struct stat st;
  if (!target || fstat(target.get(), &st) != 0 || !S_ISREG(st.st_mode)) return UniqueFd();
  // Reopened for reading as the very file looked at.
  char self[64];
  std::snprintf(self, sizeof self, "/proc/self/fd/%d", target.get());
  UniqueFd fd(open(self, READ_FLAGS & ~O_NOFOLLOW));
  struct stat opened;
  if (!fd || fstat(fd.get(), &opened) != 0 || opened.st_dev != st.st_dev ||
      opened.st_ino != st.st_ino) {
    return UniqueFd();
  }
  length = static_cast<std::size_t>(opened.st_size);
  return fd;
}

}  // namespace

FileReader::FileReader()
    : buffer_(std::make_unique_for_overwrite<unsigned char[]>(BUFFER_SIZE)),
      hash_(std::make_unique<HashState>()) {}

// A ring for probe_all(), big enough for all of its reads at once; only a
// ring the system made is ever given back to it.
struct FileReader::Ring {
  io_uring ring{};
  bool made = false;
  Ring() { made = io_uring_queue_init(PROBE_ALL_AT_ONCE, &ring, 0) == 0; }
  Ring(const Ring&) = delete;
  Ring& operator=(const Ring&) = delete;
  ~Ring() {
    if (made) io_uring_queue_exit(&ring);
  }
};

FileReader::~FileReader() = default;

// A regular file is opened (`fd`, `length` its size: the walk's, else the
// open file's), and so is the regular file a symbolic link leads to (its
// size as it is now); anything else is unreadable.
bool FileReader::open_contents(const char* path, FileSeen seen, UniqueFd& fd, std::size_t& length) {
  if (seen.type == S_IFLNK) {
    fd = open_link_target(path, length);
    if (!fd) return false;
  } else if (seen.type == S_IFREG) {
    fd.reset(open_walked(path));
    if (!fd || seen.size < 0) return false;
    length = static_cast<std::size_t>(seen.size);
  } else if (seen.type != 0) {
    return false;  // never opened
  } else {
    // Not seen by a walk: look at what was opened. O_NONBLOCK: opening a
    // pipe must never wait for a writer.
    fd.reset(open(path, READ_FLAGS));
    if (!fd && errno == ELOOP) fd = open_link_target(path, length);
    if (!fd) return false;
    struct stat st;
    if (fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
    length = static_cast<std::size_t>(st.st_size);
  }
  return true;
}

FileDigest FileReader::digest_of(const unsigned char* data, std::size_t length) {
  FileDigest d;
  // Most short files hold no block of zeros: their hash is the plain one,
  // taken at once (a streaming state costs more than a short file's hashing).
  bool zero_block = false;
  for (std::size_t b = 0; b < length && !zero_block; b += ContentHasher::ZERO_BLOCK) {
    zero_block = all_zero(data + b, std::min(ContentHasher::ZERO_BLOCK, length - b));
  }
  if (!zero_block) {
    const XXH128_hash_t h = XXH3_128bits(data, length);
    d.crc = libdeflate_crc32(0, data, length);
    d.hash_high = h.high64;
    d.hash_low = h.low64;
    d.ok = true;
    d.bytes = static_cast<std::int64_t>(length);
    return d;
  }
  ContentHasher hasher(hash_->state, hash_->runs, true);
  hasher.data(data, length);
  hasher.finish(d);
  d.ok = true;
  d.bytes = static_cast<std::int64_t>(length);
  return d;
}

namespace {

// Reads into `buf` up to `size` bytes at `offset`, as many as the file has;
// -1 on an error.
ssize_t read_at(int fd, unsigned char* buf, std::size_t size, std::uint64_t offset) {
  std::size_t got = 0;
  while (got < size) {
    ssize_t n = pread(fd, buf + got, size - got, static_cast<off_t>(offset + got));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return -1;
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
  }
  return static_cast<ssize_t>(got);
}

// Where the next data at or after `from` begins (`length`: none before the
// end) or the next hole (`length`: the end), for a file of `length` bytes;
// -1 on an error.
std::int64_t seek_to(int fd, std::uint64_t from, int whence, std::uint64_t length) {
  off_t at = lseek(fd, static_cast<off_t>(from), whence);
  if (at < 0) return errno == ENXIO ? static_cast<std::int64_t>(length) : -1;
  return std::min<std::int64_t>(at, static_cast<std::int64_t>(length));
}

// A file with holes is read only where it has data: a hole reads as zeros,
// so it is given to the hasher as zeros (its CRC-32 computed, not read).
// Holes are taken in whole blocks of the hasher; a smaller one is read.
// False when a read failed, the pass is to end, or the file is no longer
// `length` bytes long.
bool read_sparse(int fd, std::uint64_t length, ContentHasher& hasher, unsigned char* buffer,
                 std::size_t buffer_size, bool (*keep_going)(const void*), const void* arg) {
  constexpr std::uint64_t BLOCK = ContentHasher::ZERO_BLOCK;
  std::uint64_t at = 0;
  while (at < length) {
    std::int64_t data = seek_to(fd, at, SEEK_DATA, length);
    if (data < 0) return false;
    const std::uint64_t data_start = static_cast<std::uint64_t>(data) / BLOCK * BLOCK;
    if (data_start > at) {
      hasher.zeros(data_start - at);
      at = data_start;
    }
    if (at >= length) break;
    std::int64_t hole = seek_to(fd, at, SEEK_HOLE, length);
    if (hole < 0) return false;
    std::uint64_t data_end = (static_cast<std::uint64_t>(hole) + BLOCK - 1) / BLOCK * BLOCK;
    data_end = std::min(std::max(data_end, at + BLOCK), length);
    while (at < data_end) {
      const auto want =
          static_cast<std::size_t>(std::min<std::uint64_t>(buffer_size, data_end - at));
      ssize_t n = read_at(fd, buffer, want, at);
      // Short of its size: it has changed since it was looked at.
      if (n != static_cast<ssize_t>(want) || (keep_going != nullptr && !keep_going(arg))) {
        return false;
      }
      hasher.data(buffer, want);
      at += want;
    }
  }
  // Longer than its size: changed as well.
  unsigned char past;
  return read_at(fd, &past, 1, length) == 0;
}

}  // namespace

FileDigest FileReader::digest(const char* path, bool with_hash, bool (*keep_going)(const void*),
                              const void* arg, FileSeen seen) {
  UniqueFd fd;
  std::size_t length;
  if (!open_contents(path, seen, fd, length)) return FileDigest{};

  ContentHasher hasher(hash_->state, hash_->runs, with_hash);
  FileDigest failed;
  // A long file: is there a hole before its end? (A short one is read as it
  // is: its holes cost no reading from the disk either.)
  if (length > BUFFER_SIZE) {
    off_t hole = lseek(fd.get(), 0, SEEK_HOLE);
    if (hole >= 0 && static_cast<std::size_t>(hole) < length) {
      if (!read_sparse(fd.get(), length, hasher, buffer_.get(), BUFFER_SIZE, keep_going, arg)) {
        failed.bytes = static_cast<std::int64_t>(hasher.offset());
        return failed;
      }
      FileDigest d;
      hasher.finish(d);
      d.ok = true;
      d.bytes = static_cast<std::int64_t>(length);
      return d;
    }
    // (The look moved the file's offset: back to the start.)
    if (lseek(fd.get(), 0, SEEK_SET) != 0) return failed;
    // Larger reads ahead help a long file that is not in the cache yet.
    posix_fadvise(fd.get(), 0, 0, POSIX_FADV_SEQUENTIAL);
  }
  // The buffer is filled before it is hashed (a read may return less), so
  // the hasher's blocks lie where they lie in the file.
  std::int64_t bytes = 0;
  for (bool end = false; !end;) {
    std::size_t got = 0;
    while (got < BUFFER_SIZE) {
      ssize_t n = read_some(fd.get(), buffer_.get() + got, BUFFER_SIZE - got);
      if (n < 0) {
        failed.bytes = bytes;
        return failed;
      }
      got += static_cast<std::size_t>(n);
      // The empty read, or a short one that brings the file to its size:
      // its end (no need to ask once more for the empty read that says so).
      if (n == 0 || (got < BUFFER_SIZE &&
                     bytes + static_cast<std::int64_t>(got) == static_cast<std::int64_t>(length))) {
        end = true;
        break;
      }
    }
    if (keep_going != nullptr && !keep_going(arg)) {
      failed.bytes = bytes;
      return failed;
    }
    bytes += static_cast<std::int64_t>(got);
    // Longer than its size: it has changed since it was looked at.
    if (static_cast<std::size_t>(bytes) > length) {
      failed.bytes = bytes;
      return failed;
    }
    hasher.data(buffer_.get(), got);
  }
  // Shorter than its size: changed as well.
  if (static_cast<std::size_t>(bytes) != length) {
    failed.bytes = bytes;
    return failed;
  }
  FileDigest d;
  hasher.finish(d);
  d.ok = true;
  d.bytes = bytes;
  return d;
}

FileProbe FileReader::probe(const char* path, std::size_t limit, FileSeen seen,
                            bool ask_from_disk) {
  const ProbeRequest request{path, seen, ask_from_disk};
  FileProbe probe;
  probe_all(&request, 1, limit, &probe);
  return probe;
}

// One file of a probe: opened, and read up to `wanted` bytes into its slot.
struct FileReader::Probing {
  UniqueFd fd;
  std::size_t length = 0;  // its size, as the walk saw it
  std::size_t wanted = 0;
  std::size_t got = 0;
  bool ends_within = false;  // the file ends within the limit
  bool at_end = false;       // a read found the end
  bool failed = false;       // could not be opened or read
  // Counts a read of `n` bytes; true when more are to be read.
  bool took(std::size_t n) {
    got += n;
    // The empty read, or a short one that brings the file to its size.
    if (n == 0 || (got < wanted && got >= length)) at_end = true;
    return !at_end && got < wanted;
  }
};

void FileReader::probe_all(const ProbeRequest* files, std::size_t count, std::size_t limit,
                           FileProbe* out) {
  if (limit >= BUFFER_SIZE) limit = BUFFER_SIZE - 1;
  // Each file has its slot in the buffer: the limit and one byte past it,
  // in whole pages.
  const std::size_t slot = (limit + 1 + 4095) / 4096 * 4096;
  const std::size_t at_once = std::max<std::size_t>(
      1, std::min(PROBE_ALL_AT_ONCE, BUFFER_SIZE / std::min(slot, BUFFER_SIZE)));
  for (std::size_t from = 0; from < count; from += at_once) {
    probe_some(files + from, std::min(at_once, count - from), limit, slot, out + from);
  }
}

void FileReader::probe_some(const ProbeRequest* files, std::size_t count, std::size_t limit,
                            std::size_t slot, FileProbe* out) {
  std::array<Probing, PROBE_ALL_AT_ONCE> probing;
  for (std::size_t i = 0; i < count; ++i) {
    Probing& p = probing[i];
    out[i] = FileProbe{};
    if (!open_contents(files[i].path, files[i].seen, p.fd, p.length)) {
      p.failed = true;
      continue;
    }
    // A file that ends within the limit is read to its end and one byte
    // past it (which tells that it has not grown); a longer one only up to
    // the limit, and the system is told not to read ahead: behind a 4 KiB
    // read it would fetch 16 KiB or more from the disk, and most files whose
    // beginnings are read are never read further.
    p.ends_within = p.length <= limit;
    if (!p.ends_within) posix_fadvise(p.fd.get(), 0, 0, POSIX_FADV_RANDOM);
    if (files[i].ask_from_disk && p.length > 0) {
      unsigned char byte;
      struct iovec first = {&byte, 1};
      out[i].from_disk = preadv2(p.fd.get(), &first, 1, 0, RWF_NOWAIT) < 0 && errno == EAGAIN;
    }
    p.wanted = p.ends_within ? p.length + 1 : limit;
  }
  // The reads at once where the system lets; what they leave, one by one.
  if (count > 1) read_by_ring(probing.data(), count, slot);
  for (std::size_t i = 0; i < count; ++i) {
    Probing& p = probing[i];
    unsigned char* data = buffer_.get() + i * slot;
    while (!p.failed && !p.at_end && p.got < p.wanted) {
      ssize_t n = pread(p.fd.get(), data + p.got, p.wanted - p.got, static_cast<off_t>(p.got));
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) p.failed = true;
      if (n >= 0) p.took(static_cast<std::size_t>(n));
    }
    // Ended elsewhere than at its size, or went on past it: changed.
    if (p.failed || (p.ends_within ? !p.at_end || p.got != p.length : p.at_end)) continue;
    FileProbe& probe = out[i];
    probe.readable = true;
    if (p.ends_within) {
      // The whole file is in hand: its digest is the probe's answer. A file
      // that ends within the limit never shares contents with one that does
      // not, so the two kinds of probe hash need not be comparable.
      probe.complete = true;
      probe.whole = digest_of(data, p.got);
      probe.hash = probe.whole.hash_low;
    } else {
      probe.hash = XXH3_64bits(data, limit);
    }
  }
}

// Sends the first read of every opened file of `probing` at once and takes
// what each returned (nothing without a ring). A read the system cut short
// or refused is left to go on one by one.
void FileReader::read_by_ring(Probing* probing, std::size_t count, std::size_t slot) {
  if (!ring_tried_) {
    ring_tried_ = true;
    auto ring = std::make_unique<Ring>();
    if (ring->made) ring_ = std::move(ring);
  }
  if (!ring_) return;
  io_uring* ring = &ring_->ring;
  unsigned queued = 0;
  for (std::size_t i = 0; i < count; ++i) {
    Probing& p = probing[i];
    if (p.failed || p.wanted == 0) continue;
    io_uring_sqe* sqe = io_uring_get_sqe(ring);
    if (sqe == nullptr) break;
    io_uring_prep_read(sqe, p.fd.get(), buffer_.get() + i * slot, static_cast<unsigned>(p.wanted),
                       0);
    io_uring_sqe_set_data64(sqe, i);
    ++queued;
  }
  if (queued == 0) return;
  int submitted;
  do {
    submitted = io_uring_submit_and_wait(ring, queued);
  } while (submitted == -EINTR);
  const unsigned sent = submitted > 0 ? static_cast<unsigned>(submitted) : 0;
  for (unsigned k = 0; k < sent;) {
    io_uring_cqe* cqe = nullptr;
    const int waited = io_uring_wait_cqe(ring, &cqe);
    if (waited == -EINTR) continue;
    if (waited < 0) {
      // The ring broke with reads in flight, which may still land in the
      // buffer: that buffer is let go of (never freed) and the ring given
      // up; the files not answered yet are read one by one.
      static_cast<void>(buffer_.release());
      buffer_ = std::make_unique_for_overwrite<unsigned char[]>(BUFFER_SIZE);
      ring_.reset();
      for (std::size_t j = 0; j < count; ++j) {
        probing[j].got = 0;
        probing[j].at_end = false;
      }
      return;
    }
    const std::uint64_t i = io_uring_cqe_get_data64(cqe);
    const int res = cqe->res;
    io_uring_cqe_seen(ring, cqe);
    ++k;
    if (i >= count) continue;
    Probing& p = probing[i];
    if (res >= 0) {
      p.took(static_cast<std::size_t>(res));
    } else if (res != -EAGAIN && res != -EINTR) {
      p.failed = true;
    }
  }
  if (sent != queued) {
    // Reads the ring did not take stay queued in it: it is given up, and
    // they are made one by one.
    ring_.reset();
  }
}

// Files of one size whose beginnings are alike are read side by side, in
// rounds that double what has been read of each (ALIKE_FIRST_ROUND, then as
// much again each round). After each round, a file whose bytes so far match
// no other's cannot be a copy of any of them, and is read no further: of two
// files that part half-way, about half is read, not the whole, and of a copy
// every byte as before. Without the system's read-ahead until the rounds are
// long (it would read past where the files part); then with it.
void FileReader::digest_alike(const std::vector<AlikeFile>& files, bool (*keep_going)(const void*),
                              const void* arg, std::vector<AlikeResult>& out) {
  const std::size_t count = files.size();
  out.assign(count, AlikeResult{});
  struct Reading {
    UniqueFd fd;
    std::size_t length = 0;
    XXH3_state_t* data = XXH3_createState();
    XXH3_state_t* runs = XXH3_createState();
    std::unique_ptr<ContentHasher> hasher;
    bool active = false;
    ~Reading() {
      XXH3_freeState(data);
      XXH3_freeState(runs);
    }
  };
  std::vector<Reading> reading(count);
  std::uint64_t length = 0;
  std::size_t active = 0;
  for (std::size_t i = 0; i < count; ++i) {
    Reading& r = reading[i];
    if (!open_contents(files[i].path, files[i].seen, r.fd, r.length)) continue;  // unreadable
    if (active > 0 && r.length != length) continue;  // not the size of the others: changed
    length = r.length;
    const off_t hole = lseek(r.fd.get(), 0, SEEK_HOLE);
    if (hole >= 0 && static_cast<std::uint64_t>(hole) < length) {
      // A file with holes is read only where it has data, and whole: then
      // so are the others, to be compared with it.
      reading.clear();
      for (std::size_t k = 0; k < count; ++k) {
        out[k].digest = digest(files[k].path, true, keep_going, arg, files[k].seen);
      }
      return;
    }
    posix_fadvise(r.fd.get(), 0, 0, POSIX_FADV_RANDOM);
    r.hasher = std::make_unique<ContentHasher>(r.data, r.runs, true);
    r.active = true;
    ++active;
  }
  std::uint64_t done = 0;  // read of every active file
  std::uint64_t round = ALIKE_FIRST_ROUND;
  while (active > 0 && done < length) {
    const std::uint64_t end = std::min<std::uint64_t>(done + round, length);
    if (end > ALIKE_RANDOM_UP_TO && done <= ALIKE_RANDOM_UP_TO) {
      for (Reading& r : reading) {
        if (r.active) posix_fadvise(r.fd.get(), 0, 0, POSIX_FADV_SEQUENTIAL);
      }
    }
    for (std::size_t i = 0; i < count; ++i) {
      Reading& r = reading[i];
      if (!r.active) continue;
      for (std::uint64_t at = done; at < end && r.active;) {
        const auto want = static_cast<std::size_t>(std::min<std::uint64_t>(BUFFER_SIZE, end - at));
        ssize_t n = read_at(r.fd.get(), buffer_.get(), want, at);
        if (n != static_cast<ssize_t>(want) || (keep_going != nullptr && !keep_going(arg))) {
          r.active = false;  // shorter than its size (changed), or the pass ends: unreadable
          --active;
          break;
        }
        r.hasher->data(buffer_.get(), want);
        at += want;
      }
    }
    done = end;
    round = done;  // the next round reads as much again
    if (done == length) break;
    // Parted from every other: read no further.
    std::vector<std::pair<std::array<std::uint64_t, 4>, std::size_t>> so_far;
    for (std::size_t i = 0; i < count; ++i) {
      if (reading[i].active) so_far.emplace_back(reading[i].hasher->so_far(), i);
    }
    std::sort(so_far.begin(), so_far.end());
    for (std::size_t k = 0; k < so_far.size(); ++k) {
      const bool shared = (k > 0 && so_far[k - 1].first == so_far[k].first) ||
                          (k + 1 < so_far.size() && so_far[k + 1].first == so_far[k].first);
      if (!shared) {
        Reading& r = reading[so_far[k].second];
        r.active = false;
        --active;
        out[so_far[k].second].apart = true;
      }
    }
  }
  for (std::size_t i = 0; i < count; ++i) {
    Reading& r = reading[i];
    if (!r.active) continue;
    unsigned char past;
    if (read_at(r.fd.get(), &past, 1, length) != 0) continue;  // longer than its size: changed
    FileDigest& d = out[i].digest;
    r.hasher->finish(d);
    d.ok = true;
    d.bytes = static_cast<std::int64_t>(length);
  }
}
