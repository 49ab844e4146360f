// Reading a small file whole: exactly up to its limit, whatever its size against the limit.
#include <gtest/gtest.h>

#include <string>

#include "harness/platform.hpp"
#include "sys/system.hpp"

namespace {

TEST(ReadSmallFile, ReadsWholeFilesUpToTheLimitAndNothingPastIt) {
  const fixture::TempDir dir;
  const std::filesystem::path path = dir.path() / "file";
  constexpr std::size_t kLimit = 32768;
  for (const std::size_t size : {std::size_t{0}, std::size_t{1}, std::size_t{4097}, kLimit - 1,
                                 kLimit, kLimit + 1, 4 * kLimit}) {
    SCOPED_TRACE(size);
    std::string content(size, 'x');
    for (std::size_t i = 0; i < size; i += 997) {
      content[i] = static_cast<char>('a' + i % 26);  // a shifted copy would not match
    }
    fixture::write_file(path, content);
    const auto read = kib::sys::read_small_file(path, kLimit);
    if (size <= kLimit) {
      ASSERT_TRUE(read && *read) << (read ? "no file" : read.failure().why);
      EXPECT_EQ(**read, content);
    } else {
      EXPECT_EQ(read.code(), std::errc::file_too_large);
    }
  }
}

// Only a missing file is no file; anything else that stops the read is said.
TEST(ReadSmallFile, TellsAMissingFileFromOneThatCannotBeRead) {
  const fixture::TempDir dir;
  fixture::write_file(dir.path() / "file", "x");
  struct Case {
    std::filesystem::path path;
    bool fails;
  };
  for (const Case& row : {
           Case{dir.path() / "missing", false}, Case{dir.path() / "file" / "under-a-file", false},
           Case{dir.path(), true},  // a folder: no file kib reads
       }) {
    SCOPED_TRACE(fixture::utf8(row.path));
    const auto read = kib::sys::read_small_file(row.path, 100);
    EXPECT_NE(read.ok(), row.fails) << (read ? "read" : read.failure().why);
    EXPECT_FALSE(read && *read) << "read a file";
  }
}

}  // namespace
