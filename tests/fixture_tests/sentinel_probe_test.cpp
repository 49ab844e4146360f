#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>

#include "fixture/hook_fixture.hpp"
#include "support/expect_error.hpp"

namespace {

using fixture::read_file;
using fixture::read_sentinel_file;
using fixture::TempDir;
using fixture::write_file;
using fixture::write_sentinel_file;

class SentinelProbe : public testing::Test {
 protected:
  std::filesystem::path sentinel() const { return home_.path() / "last-seen-version.json"; }
  TempDir home_;
};

TEST_F(SentinelProbe, MissingFileIsAbsent) {
  EXPECT_EQ(read_sentinel_file(home_.path()), std::nullopt);
}

TEST_F(SentinelProbe, EmptyFileIsPresentAndEmpty) {
  write_file(sentinel(), "");
  EXPECT_EQ(read_sentinel_file(home_.path()), "");
}

TEST_F(SentinelProbe, InvalidUtf8IsAbsent) {
  write_file(sentinel(), "{\"version\":\"9.9.9\xFF\"}");
  EXPECT_EQ(read_sentinel_file(home_.path()), std::nullopt);
}

TEST_F(SentinelProbe, DirectoryInItsPlaceIsAbsent) {
  std::filesystem::create_directory(sentinel());
  EXPECT_EQ(read_sentinel_file(home_.path()), std::nullopt);
}

TEST_F(SentinelProbe, ContentComesBackByteForByte) {
  const std::string content = "\xEF\xBB\xBF  {\"version\":\"9.9.9\"} \r\n";
  write_file(sentinel(), content);
  EXPECT_EQ(read_sentinel_file(home_.path()), content);
}

TEST_F(SentinelProbe, WriteThenReadGivesTheExactRecord) {
  write_sentinel_file(home_.path(), "9.9.9");
  EXPECT_EQ(read_sentinel_file(home_.path()), R"({"version":"9.9.9"})");
}

TEST_F(SentinelProbe, WritingShorterContentTruncates) {
  write_sentinel_file(home_.path(), "10.20.30-beta.4");
  write_sentinel_file(home_.path(), "1");
  EXPECT_EQ(read_file(sentinel()), R"({"version":"1"})");
}

TEST_F(SentinelProbe, WritingIntoMissingHomeFailsAndCreatesNothing) {
  const std::filesystem::path missing = home_.path() / "missing";
  EXPECT_THROW(write_sentinel_file(missing, "9.9.9"), std::system_error);
  EXPECT_FALSE(std::filesystem::exists(missing));
}

TEST_F(SentinelProbe, WriteFailureNamesThePath) {
  EXPECT_TRUE(test_support::throws_starting_with(
      [&] { write_sentinel_file(home_.path() / "missing", "9.9.9"); },
      "cannot open " + fixture::utf8(home_.path() / "missing" / "last-seen-version.json") +
          " for writing"));
}

}  // namespace
