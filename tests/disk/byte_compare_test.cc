// The byte comparison before a removal, on files with holes: a hole is
// zeros, so the answer is that of comparing the bytes, and a range that is
// a hole in both files is not read.
#include "disk/byte_compare.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

#include "support/temp_dir.h"

namespace {

constexpr off_t KiB = 1024, MiB = 1024 * 1024;

// A range of a file written with one byte; the rest of the file is a hole.
struct Written {
  off_t at, length;
  char byte;
};

struct Layout {
  off_t size;
  std::vector<Written> written;
};

void make(const std::string& path, const Layout& layout) {
  int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(ftruncate(fd, layout.size), 0);
  for (const Written& w : layout.written) {
    const std::string bytes(static_cast<std::size_t>(w.length), w.byte);
    ASSERT_EQ(pwrite(fd, bytes.data(), bytes.size(), w.at), static_cast<ssize_t>(bytes.size()));
  }
  close(fd);
}

// The bytes a reader sees.
std::string bytes_of(const Layout& layout) {
  std::string out(static_cast<std::size_t>(layout.size), '\0');
  for (const Written& w : layout.written) {
    out.replace(static_cast<std::size_t>(w.at), static_cast<std::size_t>(w.length),
                static_cast<std::size_t>(w.length), w.byte);
  }
  return out;
}

std::uint64_t bytes_read_by_thread() {
  std::ifstream io("/proc/thread-self/io");
  std::string key;
  std::uint64_t value = 0;
  while (io >> key >> value) {
    if (key == "rchar:") return value;
  }
  return 0;
}

TEST(ByteCompareTest, FilesWithHolesAreEqualExactlyWhenTheirBytesAre) {
  struct Case {
    const char* what;
    Layout a, b;
  };
  const off_t S = 4 * MiB;
  const Case cases[] = {
      {"a hole against written zeros at the start",
       {S, {{0, MiB, 0}, {MiB, MiB, 'x'}}},
       {S, {{MiB, MiB, 'x'}}}},
      {"in the middle",
       {S, {{0, MiB, 'x'}, {MiB, MiB, 0}, {2 * MiB, MiB, 'y'}}},
       {S, {{0, MiB, 'x'}, {2 * MiB, MiB, 'y'}}}},
      {"at the end", {S, {{0, MiB, 'x'}, {MiB, S - MiB, 0}}}, {S, {{0, MiB, 'x'}}}},
      {"all hole against all zeros", {S, {{0, S, 0}}}, {S, {}}},
      {"the same data at other offsets",
       {S, {{MiB, 8 * KiB, 'x'}}},
       {S, {{MiB + 4 * KiB, 8 * KiB, 'x'}}}},
      {"one byte set inside the other's hole",
       {S, {{0, MiB, 'x'}, {3 * MiB, MiB, 'y'}}},
       {S, {{0, MiB, 'x'}, {2 * MiB + 5, 1, 'z'}, {3 * MiB, MiB, 'y'}}}},
      {"one byte set in the last page, a hole in the other",
       {S, {{0, KiB, 'x'}}},
       {S, {{0, KiB, 'x'}, {S - 1, 1, 'z'}}}},
      {"holes in different places, equal bytes",
       {S, {{0, MiB, 0}, {2 * MiB, KiB, 'q'}}},
       {S, {{MiB, MiB, 0}, {2 * MiB, KiB, 'q'}}}},
  };
  test::TempDir dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    make(dir / "a", c.a);
    make(dir / "b", c.b);
    int a = open((dir / "a").c_str(), O_RDONLY), b = open((dir / "b").c_str(), O_RDONLY);
    ASSERT_GE(a, 0);
    ASSERT_GE(b, 0);
    ASSERT_EQ(lseek(a, 123, SEEK_SET), 123);
    bool error = true;
    EXPECT_EQ(same_bytes(a, b, error), bytes_of(c.a) == bytes_of(c.b));
    EXPECT_FALSE(error);
    EXPECT_EQ(same_bytes(b, a, error), bytes_of(c.a) == bytes_of(c.b));
    // The offset is the caller's.
    EXPECT_EQ(lseek(a, 0, SEEK_CUR), 123);
    close(a);
    close(b);
  }
}

TEST(ByteCompareTest, ARangeThatIsAHoleInBothFilesIsNotRead) {
  test::TempDir dir;
  const Layout layout{512 * MiB, {{100 * MiB, 8 * KiB, 'x'}, {300 * MiB, 4 * KiB, 'y'}}};
  make(dir / "a", layout);
  make(dir / "b", layout);
  int a = open((dir / "a").c_str(), O_RDONLY), b = open((dir / "b").c_str(), O_RDONLY);
  const std::uint64_t before = bytes_read_by_thread();
  bool error = true;
  EXPECT_TRUE(same_bytes(a, b, error));
  EXPECT_FALSE(error);
  EXPECT_LT(bytes_read_by_thread() - before, static_cast<std::uint64_t>(4 * MiB));
  close(a);
  close(b);
}

}  // namespace
