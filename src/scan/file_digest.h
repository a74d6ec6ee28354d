// Reading a file's contents for the CRC pass: the CRC-32 that the list
// shows and, in the same read, a 128-bit XXH3 hash that confirms equal
// contents (two different files can share a CRC-32; they practically never
// share both).
//
// A symbolic link's contents are those of the file it leads to, opened
// through the link (the directory holding the link is still reached without
// following any): a link to a regular file is read as that file, at its size
// of now; a dangling link, or one to anything but a regular file, is
// unreadable and grouped with nothing. Devices, pipes and sockets are never
// opened (opening some devices does things: a tape rewinds, a watchdog
// arms); with the type the walk saw they are not even tried, a link's target
// is looked at before it is opened, and without a type only a regular file
// opened without blocking is read. They count as unreadable.
//
// A file the walk saw is opened by a path that holds no symbolic link (the
// walk never follows one), so no directory swapped for a link since can
// lead the open anywhere else; its type and size are the walk's, so it is
// not looked at again. A file whose size is no longer the one the walk saw
// has changed since and counts as unreadable: it cannot be a copy of the
// others of its size.
//
// A file's contents are its bytes, however they are stored: a hole (a range
// the file system keeps no blocks for) reads as zeros and is zeros. A long
// file with holes is read only where it has data; the CRC-32 of a hole is
// computed, not read. The 128-bit hash is the same for a hole and for
// written zeros (file_digest.cc says how), so two files hash alike exactly
// when their bytes are alike.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "core/unique_fd.h"

// The CRC-32 (zlib's) of a message whose CRC-32 is `crc` followed by
// `count` zero bytes, computed without them.
std::uint32_t crc32_extend_zeros(std::uint32_t crc, std::uint64_t count);

struct FileDigest {
  bool ok = false;                            // false: the file could not be read to its end
  std::uint32_t crc = 0;                      // CRC-32 (zlib's), 0 for an empty file
  std::int64_t bytes = 0;                     // bytes read
  std::uint64_t hash_high = 0, hash_low = 0;  // XXH3-128, when asked for
};

// What reading a file's beginning found.
struct FileProbe {
  bool readable = false;   // false: the file could not be read
  bool complete = false;   // the file ended within the limit: `whole` is its digest
  std::uint64_t hash = 0;  // equal files give equal hashes
  FileDigest whole;
  bool from_disk = false;  // when asked: the beginning was not in the page cache
};

// What the walk saw of a file: its S_IFMT type and its size.
struct FileSeen {
  std::uint32_t type = 0;  // 0: not seen, look at the file once it is open
  std::int64_t size = 0;
};

// One file of FileReader::probe_all().
struct ProbeRequest {
  const char* path;
  FileSeen seen;
  bool ask_from_disk = false;  // as probe()'s
};

// One of the files read side by side by digest_alike().
struct AlikeFile {
  const char* path;
  FileSeen seen;
};
struct AlikeResult {
  FileDigest digest;   // ok: read to its end
  bool apart = false;  // not read to its end: its bytes part from every other file's
};

class FileReader {
 public:
  FileReader();
  ~FileReader();
  FileReader(const FileReader&) = delete;
  FileReader& operator=(const FileReader&) = delete;

  // Reads the whole file once. `with_hash` adds the XXH3-128. `keep_going`
  // is asked between large reads; when it says no, the digest fails.
  FileDigest digest(const char* path, bool with_hash, bool (*keep_going)(const void*) = nullptr,
                    const void* arg = nullptr, FileSeen seen = {});

  // Reads at most `limit` bytes from the start of the file and hashes them
  // (64-bit). When the file ends within them, the probe holds the complete
  // digest (CRC and 128-bit hash) and its hash is taken from that. With
  // `ask_from_disk`, also tells whether its first byte had to come from the
  // disk (one read that does not wait, refused when it would).
  FileProbe probe(const char* path, std::size_t limit, FileSeen seen = {},
                  bool ask_from_disk = false);

  // probe() of each of `count` files, with every read sent at once: through
  // one io_uring where the system has it, so the disk gets the reads of up
  // to PROBE_ALL_AT_ONCE files as one submission, not one each (on a virtual
  // disk every submission costs the machine an exit to its host, and every
  // blocking read a thread's sleep and wake). Without io_uring the files
  // are read one by one. `out[i]` is files[i]'s probe.
  void probe_all(const ProbeRequest* files, std::size_t count, std::size_t limit, FileProbe* out);
  static constexpr std::size_t PROBE_ALL_AT_ONCE = 64;

  // Reads regular files of one size whose beginnings are alike, side by
  // side, and stops reading each as soon as its bytes part from every
  // other's (file_digest.cc says how). `out[i]` is what became of
  // `files[i]`: its digest (CRC and 128-bit hash) when it was read to its
  // end, `apart` when it was left because no other file can be its copy,
  // neither when it could not be read or changed. For files without holes:
  // a file with holes is read by digest().
  void digest_alike(const std::vector<AlikeFile>& files, bool (*keep_going)(const void*),
                    const void* arg, std::vector<AlikeResult>& out);

  // The first round of digest_alike() (a shorter file is read by digest()),
  // and how far it reads without the system's read-ahead.
  static constexpr std::size_t ALIKE_FIRST_ROUND = 64 * 1024;
  static constexpr std::size_t ALIKE_RANDOM_UP_TO = 8 * 1024 * 1024;

 private:
  static constexpr std::size_t BUFFER_SIZE = 1 << 20;
  bool open_contents(const char* path, FileSeen seen, UniqueFd& fd, std::size_t& length);
  FileDigest digest_of(const unsigned char* data, std::size_t length);
  struct Probing;
  void probe_some(const ProbeRequest* files, std::size_t count, std::size_t limit, std::size_t slot,
                  FileProbe* out);
  void read_by_ring(Probing* probing, std::size_t count, std::size_t slot);
  std::unique_ptr<unsigned char[]> buffer_;
  struct HashState;
  std::unique_ptr<HashState> hash_;
  struct Ring;  // made on first use; none where the system refuses one
  std::unique_ptr<Ring> ring_;
  bool ring_tried_ = false;
};
