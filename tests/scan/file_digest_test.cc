// Reading a file's contents: files with holes are compared by their bytes.
// A hole reads as zeros, so a file is equal to another exactly when their
// bytes are, whichever of them keeps its zeros as holes; the CRC-32 is
// that of every byte; and the holes of a long file are not read.
#include "scan/file_digest.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <libdeflate.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>
#include <xxhash.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "scan_fixture.h"

namespace {

constexpr std::size_t KiB = 1024, MiB = 1024 * 1024;

// A piece of a file: a hole (never written), written zeros, random bytes
// (from a seed: equal seeds, equal bytes) or one repeated byte.
struct Piece {
  enum Kind { HOLE, ZEROS, RANDOM, BYTE } kind;
  std::size_t length;
  unsigned value = 0;  // RANDOM: the seed; BYTE: the byte
};
Piece hole(std::size_t n) { return {Piece::HOLE, n}; }
Piece zeros(std::size_t n) { return {Piece::ZEROS, n}; }
Piece random_bytes(std::size_t n, unsigned seed) { return {Piece::RANDOM, n, seed}; }
Piece byte(unsigned value, std::size_t n = 1) { return {Piece::BYTE, n, value}; }

// The bytes the pieces make, as a reader sees them.
std::string bytes_of(const std::vector<Piece>& pieces) {
  std::string out;
  for (const Piece& p : pieces) {
    if (p.kind == Piece::RANDOM) {
      // No zero byte: a piece of random bytes holds no block of zeros.
      std::mt19937_64 gen(p.value);
      const std::size_t start = out.size();
      out.resize(start + p.length);
      for (std::size_t i = 0; i < p.length; i += 8) {
        const std::uint64_t word = gen() | 0x0101010101010101;
        std::memcpy(out.data() + start + i, &word, std::min<std::size_t>(8, p.length - i));
      }
    } else {
      out.append(p.length, static_cast<char>(p.kind == Piece::BYTE ? p.value : 0));
    }
  }
  return out;
}

// Writes the file: the size first, then every piece but the holes.
void write_pieces(const std::string& path, const std::vector<Piece>& pieces) {
  const std::string bytes = bytes_of(pieces);
  int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(ftruncate(fd, static_cast<off_t>(bytes.size())), 0);
  std::size_t at = 0;
  for (const Piece& p : pieces) {
    if (p.kind != Piece::HOLE) {
      ASSERT_EQ(pwrite(fd, bytes.data() + at, p.length, static_cast<off_t>(at)),
                static_cast<ssize_t>(p.length));
    }
    at += p.length;
  }
  close(fd);
}

bool has_hole(const std::string& path) {
  int fd = open(path.c_str(), O_RDONLY);
  struct stat st;
  fstat(fd, &st);
  off_t hole = lseek(fd, 0, SEEK_HOLE);
  close(fd);
  return hole >= 0 && hole < st.st_size;
}

// Bytes this thread has had from read calls so far.
std::uint64_t bytes_read_by_thread() {
  std::ifstream io("/proc/thread-self/io");
  std::string key;
  std::uint64_t value = 0;
  while (io >> key >> value) {
    if (key == "rchar:") return value;
  }
  return 0;
}

class FileDigestTest : public test::ScanTest {
 protected:
  FileReader reader;
};

TEST_F(FileDigestTest, TwoFilesHashAlikeExactlyWhenTheirBytesDoWhereverTheirHolesLie) {
  struct Case {
    const char* what;
    std::vector<Piece> a, b;
  };
  const std::size_t M = MiB;
  const Case cases[] = {
      {"a hole or written zeros at the start",
       {hole(64 * KiB), random_bytes(2 * M, 1)},
       {zeros(64 * KiB), random_bytes(2 * M, 1)}},
      {"in the middle",
       {random_bytes(M, 1), hole(M), random_bytes(M, 2)},
       {random_bytes(M, 1), zeros(M), random_bytes(M, 2)}},
      {"at the end", {random_bytes(2 * M, 1), hole(M)}, {random_bytes(2 * M, 1), zeros(M)}},
      {"at the end, the size no whole number of pages",
       {random_bytes(M, 3), hole(M + 123)},
       {random_bytes(M, 3), zeros(M + 123)}},
      {"a file all hole and one all zeros", {hole(3 * M)}, {zeros(3 * M)}},
      {"a hole that does not start on a page",
       {random_bytes(5000, 4), hole(2 * M), byte(7)},
       {random_bytes(5000, 4), zeros(2 * M), byte(7)}},
      {"zeros written next to a hole make one run",
       {random_bytes(4 * KiB, 5), hole(2 * M)},
       {random_bytes(4 * KiB, 5), zeros(8 * KiB), hole(4 * KiB), zeros(2 * M - 12 * KiB)}},
      {"holes and zeros swapped",
       {hole(M), zeros(M), random_bytes(M, 6)},
       {zeros(M), hole(M), random_bytes(M, 6)}},
      {"a short file with a hole",
       {hole(8 * KiB), random_bytes(4 * KiB, 7)},
       {zeros(8 * KiB), random_bytes(4 * KiB, 7)}},
      {"the same data at other offsets",
       {hole(M), random_bytes(8 * KiB, 8), hole(2 * M)},
       {hole(M + 4 * KiB), random_bytes(8 * KiB, 8), hole(2 * M - 4 * KiB)}},
      {"one byte set inside what is a hole in the other",
       {random_bytes(M, 9), hole(M), random_bytes(M, 10)},
       {random_bytes(M, 9), zeros(M / 2), byte(1), zeros(M / 2 - 1), random_bytes(M, 10)}},
      {"one byte set inside a hole at the end",
       {random_bytes(M, 11), hole(M)},
       {random_bytes(M, 11), hole(M - 1), byte(0x80)}},
      {"a page of zeros but its last byte, against a hole",
       {random_bytes(M, 12), hole(4 * KiB), random_bytes(M, 13)},
       {random_bytes(M, 12), zeros(4 * KiB - 1), byte(2), random_bytes(M, 13)}},
      {"a zero run moved by a page",
       {random_bytes(M, 14), zeros(8 * KiB), byte(3, 8 * KiB), hole(M)},
       {random_bytes(M, 14), byte(3, 8 * KiB), zeros(8 * KiB), hole(M)}},
      {"different data, same holes",
       {hole(M), random_bytes(M, 15), hole(M)},
       {hole(M), random_bytes(M, 16), hole(M)}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string a = bytes_of(c.a), b = bytes_of(c.b);
    ASSERT_EQ(a.size(), b.size()) << "a case compares files of one size";
    write_pieces(path("a"), c.a);
    write_pieces(path("b"), c.b);
    ASSERT_TRUE(has_hole(path("a")) || has_hole(path("b"))) << "the file system made no hole";

    const FileSeen seen{S_IFREG, static_cast<std::int64_t>(a.size())};
    const FileDigest da = reader.digest(path("a").c_str(), true, nullptr, nullptr, seen);
    const FileDigest db = reader.digest(path("b").c_str(), true, nullptr, nullptr, seen);
    ASSERT_TRUE(da.ok);
    ASSERT_TRUE(db.ok);
    EXPECT_EQ(da.bytes, static_cast<std::int64_t>(a.size()));
    const auto crc_of = [](const std::string& s) {
      return libdeflate_crc32(0, s.data(), s.size());
    };
    EXPECT_EQ(da.crc, crc_of(a));
    EXPECT_EQ(db.crc, crc_of(b));
    const bool same_hash = da.hash_high == db.hash_high && da.hash_low == db.hash_low;
    EXPECT_EQ(same_hash, a == b);
    // Only the CRC asked for: the same CRC.
    EXPECT_EQ(reader.digest(path("a").c_str(), false, nullptr, nullptr, seen).crc, da.crc);
    // A file short enough to be read whole by a probe: the probe's digest
    // is the whole read's.
    if (a.size() < MiB) {
      const FileProbe p = reader.probe(path("a").c_str(), MiB - 1, seen);
      ASSERT_TRUE(p.complete);
      EXPECT_EQ(p.whole.crc, da.crc);
      EXPECT_EQ(p.whole.hash_high, da.hash_high);
      EXPECT_EQ(p.whole.hash_low, da.hash_low);
    }
  }
}

TEST_F(FileDigestTest, AFileWithoutABlockOfZerosHasThePlainHashOfItsBytes) {
  for (std::size_t size : {std::size_t{0}, std::size_t{1}, 4 * KiB, 3 * MiB + 5}) {
    SCOPED_TRACE(size);
    const std::vector<Piece> pieces = {random_bytes(size, 20)};
    const std::string bytes = bytes_of(pieces);
    write_pieces(path("f"), pieces);
    const FileDigest d = reader.digest(path("f").c_str(), true);
    ASSERT_TRUE(d.ok);
    const XXH128_hash_t h = XXH3_128bits(bytes.data(), bytes.size());
    EXPECT_EQ(d.hash_high, h.high64);
    EXPECT_EQ(d.hash_low, h.low64);
    if (size < MiB) {  // read whole by a probe: the same digest
      const FileProbe p = reader.probe(path("f").c_str(), MiB - 1);
      ASSERT_TRUE(p.complete);
      EXPECT_EQ(p.whole.crc, d.crc);
      EXPECT_EQ(p.whole.hash_high, d.hash_high);
      EXPECT_EQ(p.whole.hash_low, d.hash_low);
    }
  }
}

TEST_F(FileDigestTest, TheHolesOfALongFileAreNotRead) {
  // 256 MiB, of which 8 KiB are data.
  write_pieces(path("sparse"),
               {hole(100 * MiB), random_bytes(8 * KiB, 21), hole(156 * MiB - 8 * KiB)});
  ASSERT_TRUE(has_hole(path("sparse")));
  const std::uint64_t before = bytes_read_by_thread();
  const FileDigest d = reader.digest(path("sparse").c_str(), true);
  const std::uint64_t read = bytes_read_by_thread() - before;
  ASSERT_TRUE(d.ok);
  EXPECT_EQ(d.bytes, static_cast<std::int64_t>(256 * MiB));
  EXPECT_LT(read, 1 * MiB);
}

TEST_F(FileDigestTest, ALongFileWithHolesThatIsNoLongerItsSizeIsUnreadable) {
  write_pieces(path("sparse"), {random_bytes(MiB, 22), hole(2 * MiB), random_bytes(KiB, 23)});
  const std::int64_t size = 3 * MiB + KiB;
  struct Case {
    std::int64_t seen_size;
    bool ok;
  };
  for (const Case& c : {Case{size, true}, Case{size - 1, false}, Case{size + 1, false},
                        Case{size - 4096, false}, Case{size + 4096, false}}) {
    SCOPED_TRACE(c.seen_size);
    EXPECT_EQ(
        reader
            .digest(path("sparse").c_str(), true, nullptr, nullptr, FileSeen{S_IFREG, c.seen_size})
            .ok,
        c.ok);
  }
}

TEST_F(FileDigestTest, ZerosAddedToACrcGiveTheCrcOfTheLongerMessage) {
  const std::string zeros_text(3 * MiB + 7, '\0');
  for (const std::string& start : {std::string(), std::string("abc"), std::string(5000, 'x')}) {
    for (std::size_t n :
         {std::size_t{0}, std::size_t{1}, std::size_t{3}, 4 * KiB, MiB + 1, 3 * MiB + 7}) {
      SCOPED_TRACE(std::to_string(start.size()) + " then " + std::to_string(n));
      const std::uint32_t crc = libdeflate_crc32(0, start.data(), start.size());
      EXPECT_EQ(crc32_extend_zeros(crc, n), libdeflate_crc32(crc, zeros_text.data(), n));
    }
  }
}

}  // namespace

namespace {

TEST_F(FileDigestTest, FilesReadSideBySideAreReadToTheirEndExactlyWhenAnotherCanBeTheirCopy) {
  const std::size_t S = 3 * MiB + 100;
  struct Case {
    const char* what;
    std::vector<std::vector<Piece>> files;
  };
  const auto with_byte_at = [&](std::size_t at, unsigned value) {
    return std::vector<Piece>{random_bytes(at, 30), byte(value), random_bytes(S - at - 1, 31)};
  };
  const Case cases[] = {
      {"two copies", {with_byte_at(70000, 1), with_byte_at(70000, 1)}},
      {"two that part early", {with_byte_at(70000, 1), with_byte_at(70000, 2)}},
      {"two that part in the last byte", {with_byte_at(S - 1, 1), with_byte_at(S - 1, 2)}},
      {"a pair of copies and one that parts half-way",
       {with_byte_at(S / 2, 1), with_byte_at(S / 2, 2), with_byte_at(S / 2, 1)}},
      {"two pairs of copies",
       {with_byte_at(200000, 1), with_byte_at(200000, 2), with_byte_at(200000, 2),
        with_byte_at(200000, 1)}},
      {"a copy with a hole and one with written zeros",
       {{random_bytes(64 * KiB, 32), hole(S - 64 * KiB)},
        {random_bytes(64 * KiB, 32), zeros(S - 64 * KiB)},
        {random_bytes(64 * KiB, 32), zeros(S - 64 * KiB - 1), byte(1)}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<std::string> paths, bytes;
    std::vector<AlikeFile> files;
    for (std::size_t i = 0; i < c.files.size(); ++i) {
      paths.push_back(path("f" + std::to_string(i)));
      write_pieces(paths.back(), c.files[i]);
      bytes.push_back(bytes_of(c.files[i]));
      ASSERT_EQ(bytes.back().size(), S);
    }
    for (const std::string& p : paths) {
      files.push_back({p.c_str(), FileSeen{S_IFREG, static_cast<std::int64_t>(S)}});
    }
    std::vector<AlikeResult> results;
    reader.digest_alike(files, nullptr, nullptr, results);
    ASSERT_EQ(results.size(), files.size());
    for (std::size_t i = 0; i < files.size(); ++i) {
      SCOPED_TRACE(i);
      bool has_copy = false;
      for (std::size_t j = 0; j < files.size(); ++j) has_copy |= j != i && bytes[j] == bytes[i];
      const FileDigest whole = reader.digest(paths[i].c_str(), true);
      if (has_copy || !results[i].apart) {
        EXPECT_FALSE(results[i].apart);
        ASSERT_TRUE(results[i].digest.ok);
        EXPECT_EQ(results[i].digest.crc, whole.crc);
        EXPECT_EQ(results[i].digest.hash_high, whole.hash_high);
        EXPECT_EQ(results[i].digest.hash_low, whole.hash_low);
      }
    }
  }
}

TEST_F(FileDigestTest, TwoFilesThatPartEarlyAreNotReadToTheirEnd) {
  const std::size_t S = 16 * MiB;
  write_pieces(path("a"),
               {random_bytes(100 * KiB, 40), byte(1), random_bytes(S - 100 * KiB - 1, 41)});
  write_pieces(path("b"),
               {random_bytes(100 * KiB, 40), byte(2), random_bytes(S - 100 * KiB - 1, 41)});
  const std::string a = path("a"), b = path("b");
  const FileSeen seen{S_IFREG, static_cast<std::int64_t>(S)};
  std::vector<AlikeResult> results;
  const std::uint64_t before = bytes_read_by_thread();
  reader.digest_alike({{a.c_str(), seen}, {b.c_str(), seen}}, nullptr, nullptr, results);
  const std::uint64_t read = bytes_read_by_thread() - before;
  EXPECT_TRUE(results[0].apart);
  EXPECT_TRUE(results[1].apart);
  EXPECT_LT(read, 1 * MiB);
}

}  // namespace

// A probe asked tells whether the file's beginning had to come from the disk:
// never for one in the page cache; for one dropped from it, where this file
// system can drop it (a file system in memory cannot). Its answer is the
// same either way.
TEST_F(FileDigestTest, AProbeTellsWhetherTheBeginningCameFromTheDisk) {
  const std::string file = path("beginning");
  write_pieces(file, {random_bytes(64 * KiB, 7)});
  const FileProbe cached = reader.probe(file.c_str(), 4 * KiB, {}, true);
  ASSERT_TRUE(cached.readable);
  EXPECT_FALSE(cached.from_disk);
  EXPECT_FALSE(reader.probe(file.c_str(), 4 * KiB).from_disk) << "not asked";

  int fd = open(file.c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(fdatasync(fd), 0);
  posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
  bool dropped = false;
  if (void* map = mmap(nullptr, 4 * KiB, PROT_READ, MAP_SHARED, fd, 0); map != MAP_FAILED) {
    unsigned char in_memory = 1;
    dropped = mincore(map, 4 * KiB, &in_memory) == 0 && (in_memory & 1) == 0;
    munmap(map, 4 * KiB);
  }
  close(fd);
  if (!dropped) GTEST_SKIP() << "this file system keeps the file in memory";
  const FileProbe from_disk = reader.probe(file.c_str(), 4 * KiB, {}, true);
  EXPECT_TRUE(from_disk.from_disk);
  EXPECT_EQ(from_disk.hash, cached.hash);
}

// probe_all() sends the reads of many files at once (through io_uring where
// the system has it) and must find, file by file, what probe() finds: the
// same hash of the beginning, the whole digest of a file that ends within
// the limit, and no answer for a file that is not what the walk saw. More
// files than go at once, read from the page cache and (where the system
// lets a test drop its pages) from the disk; and again where the system
// refuses io_uring, as a container's seccomp profile may.
namespace {

class ProbeAllTest : public test::ScanTest {
 protected:
  static constexpr std::size_t LIMIT = 4 * KiB;
  struct Case {
    std::string name;
    std::string bytes;
    FileSeen seen;
    bool readable;
    std::string path = {};  // made in SetUp
  };

  void SetUp() override {
    test::ScanTest::SetUp();
    for (unsigned round = 0; round < 12; ++round) {
      const std::string r = std::to_string(round);
      auto file = [&](const std::string& name, std::string bytes) {
        const std::int64_t size = static_cast<std::int64_t>(bytes.size());
        cases.push_back({name + r, std::move(bytes), FileSeen{S_IFREG, size}, true});
      };
      file("empty", "");
      file("one", std::string(1, static_cast<char>('a' + round)));
      file("below", bytes_of({random_bytes(LIMIT - 1, round)}));
      file("at", bytes_of({random_bytes(LIMIT, round)}));
      file("above", bytes_of({random_bytes(LIMIT + 1, round)}));
      file("long", bytes_of({random_bytes(64 * KiB, round + 100)}));
      file("zeros", bytes_of({zeros(3 * KiB), byte(round + 1)}));
      // Not what the walk saw: grown, shrunk, gone, or no regular file.
      cases.push_back({"grown" + r, "12345", FileSeen{S_IFREG, 4}, false});
      cases.push_back({"shrunk" + r, bytes_of({random_bytes(LIMIT - 100, round)}),
                       FileSeen{S_IFREG, LIMIT + 10}, false});
      cases.push_back({"", "", FileSeen{S_IFREG, 3}, false});  // gone
      cases.push_back({"pipe" + r, "", FileSeen{S_IFIFO, 0}, false});
    }
    for (Case& c : cases) {
      if (c.name.empty()) {
        c.path = path("missing");
      } else if (c.seen.type == S_IFIFO) {
        c.path = path(c.name);
        ASSERT_EQ(mkfifo(c.path.c_str(), 0600), 0);
      } else {
        c.path = make_file(c.name, c.bytes);
      }
    }
    ASSERT_GT(cases.size(), 2 * FileReader::PROBE_ALL_AT_ONCE);
  }

  void drop_pages() const {
    for (const Case& c : cases) {
      if (c.seen.type != S_IFREG || c.name.empty()) continue;
      int fd = open(c.path.c_str(), O_RDONLY | O_CLOEXEC);
      if (fd < 0) continue;
      fdatasync(fd);
      posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
      close(fd);
    }
  }

  // The descriptors open in this process.
  static std::string open_descriptors() {
    std::vector<int> fds;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
      fds.push_back(std::stoi(entry.path().filename().string()));
    }
    std::sort(fds.begin(), fds.end());
    std::string text;
    for (int fd : fds) text += std::to_string(fd) + " ";
    return text;
  }

  // What probe_all() of every case found that it should not have: one line
  // a fault, empty when there is none. The reader must also leave the
  // descriptors as it found them: none left open, none of others closed.
  std::string faults_of_probe_all() const {
    std::vector<ProbeRequest> requests;
    for (const Case& c : cases) requests.push_back({c.path.c_str(), c.seen, false});
    std::vector<FileProbe> at_once(cases.size());
    std::string faults;
    const std::string before = open_descriptors();
    {
      FileReader reader;
      reader.probe_all(requests.data(), requests.size(), LIMIT, at_once.data());
    }
    if (const std::string after = open_descriptors(); after != before) {
      faults += "descriptors open before: " + before + "; after: " + after + "\n";
    }
    auto fault = [&](const Case& c, const char* what) { faults += c.path + ": " + what + "\n"; };
    for (std::size_t i = 0; i < cases.size(); ++i) {
      const Case& c = cases[i];
      const FileProbe& p = at_once[i];
      if (p.readable != c.readable) fault(c, c.readable ? "unreadable" : "readable");
      if (!p.readable || !c.readable) continue;
      const FileProbe one = FileReader().probe(c.path.c_str(), LIMIT, c.seen);
      if (p.hash != one.hash || p.complete != one.complete) fault(c, "not as its own probe");
      // And what the bytes say, apart from either reader.
      if (c.bytes.size() <= LIMIT) {
        if (!p.complete || p.whole.bytes != static_cast<std::int64_t>(c.bytes.size()) ||
            p.whole.crc != libdeflate_crc32(0, c.bytes.data(), c.bytes.size()) ||
            p.whole.hash_high != one.whole.hash_high || p.whole.hash_low != one.whole.hash_low) {
          fault(c, "not the whole file's digest");
        }
      } else if (p.complete || p.hash != XXH3_64bits(c.bytes.data(), LIMIT)) {
        fault(c, "not the beginning's hash");
      }
    }
    return faults;
  }

  std::vector<Case> cases;
};

TEST_F(ProbeAllTest, ProbesSentAtOnceFindWhatOneByOneProbesFind) {
  EXPECT_EQ(faults_of_probe_all(), "") << "pages in memory";
  drop_pages();
  EXPECT_EQ(faults_of_probe_all(), "") << "pages dropped";
}

// Makes io_uring_setup fail with EPERM for this process from now on, as a
// seccomp profile that forbids io_uring does; false where that cannot be done.
bool refuse_io_uring() {
  sock_filter filter[] = {
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_io_uring_setup, 0, 1),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | EPERM),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
  };
  sock_fprog program{static_cast<unsigned short>(std::size(filter)), filter};
  return prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 &&
         prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) == 0;
}

TEST_F(ProbeAllTest, WhereTheSystemRefusesIoUringTheFilesAreReadOneByOne) {
  drop_pages();
  // In a child: the refusal cannot be taken back.
  const std::string faults_file = path("faults");
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    if (!refuse_io_uring()) _exit(77);
    const long ring = syscall(__NR_io_uring_setup, 4, nullptr);
    if (ring >= 0 || errno != EPERM) _exit(78);
    test::write_file(faults_file, faults_of_probe_all());
    _exit(0);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  if (WEXITSTATUS(status) == 77)
    GTEST_SKIP() << "this system lets no test install a seccomp filter";
  ASSERT_EQ(WEXITSTATUS(status), 0) << "io_uring was not refused";
  EXPECT_EQ(test::read_file(faults_file), "");
}

}  // namespace
