// Reading a small file whole: exactly up to its limit, whatever its size against the limit.
#include <gtest/gtest.h>

#include <string>

#include "fixture/platform.hpp"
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
    const std::optional<std::string> read = kib::sys::read_small_file(path, kLimit);
    if (size <= kLimit) {
      ASSERT_TRUE(read.has_value());
      EXPECT_EQ(*read, content);
    } else {
      EXPECT_FALSE(read.has_value());
    }
  }
  EXPECT_FALSE(kib::sys::read_small_file(dir.path() / "missing", kLimit).has_value());
  EXPECT_FALSE(kib::sys::read_small_file(dir.path(), kLimit).has_value()) << "a folder";
}

}  // namespace
