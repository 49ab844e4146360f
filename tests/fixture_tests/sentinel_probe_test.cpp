/*
 * Checks the sentinel probes on real files in temporary homes: reading gives the exact bytes or
 * nullopt, and writing replaces the content with a one-field JSON record or throws. The read table
 * lays out its files without the sentinel writer, so reading is judged on its own; the other tests
 * go through the writer.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>

#include "harness/hook_fixture.hpp"
#include "support/expect_error.hpp"

namespace {

using fixture::read_file;
using fixture::read_sentinel_file;
using fixture::TempDir;
using fixture::write_file;
using fixture::write_sentinel_file;

class SentinelProbe : public testing::Test {
 protected:
  std::filesystem::path sentinel() const { return home_.path() / fixture::kSentinelFileName; }
  TempDir home_;
};

// What the read probe gives for what lies at the record's name: the bytes as they are, or
// nothing where there is no readable UTF-8 file.
TEST_F(SentinelProbe, ReadGivesTheFileByteForByteOrNothing) {
  const std::string odd = "\xEF\xBB\xBF  {\"version\":\"9.9.9\"} \r\n";
  const struct Row {
    const char* what;
    std::optional<std::string> file;  // written as it is; nothing: left missing
    bool directory;                   // a folder in the file's place
    // An empty file reads as an empty string and not as nullopt, which keeps "there but empty"
    // apart from "missing".
    std::optional<std::string> read;
  } rows[] = {
      {"a missing file", std::nullopt, false, std::nullopt},
      {"an empty file", "", false, ""},
      {"invalid UTF-8", "{\"version\":\"9.9.9\xFF\"}", false, std::nullopt},
      {"a folder", std::nullopt, true, std::nullopt},
      {"a mark, spaces and a CRLF", odd, false, odd},
  };
  for (const Row& row : rows) {
    // A fresh home for each row, so that what one row leaves at the sentinel's path cannot decide
    // the next row's result.
    const TempDir home;
    const std::filesystem::path file = home.path() / fixture::kSentinelFileName;
    if (row.file) {
      write_file(file, *row.file);
    }
    if (row.directory) {
      std::filesystem::create_directory(file);
    }
    EXPECT_EQ(read_sentinel_file(home.path()), row.read) << row.what;
  }
}

TEST_F(SentinelProbe, WriteThenReadGivesTheExactRecord) {
  write_sentinel_file(home_.path(), "9.9.9");
  EXPECT_EQ(read_sentinel_file(home_.path()), R"({"version":"9.9.9"})");
}

TEST_F(SentinelProbe, WritingShorterContentTruncates) {
  write_sentinel_file(home_.path(), "10.20.30-beta.4");
  // The second record is 14 bytes shorter than the first; without truncation the first one's tail
  // would follow the closing brace.
  write_sentinel_file(home_.path(), "1");
  EXPECT_EQ(read_file(sentinel()), R"({"version":"1"})");
}

TEST_F(SentinelProbe, WritingIntoMissingHomeFailsAndCreatesNothing) {
  const std::filesystem::path missing = home_.path() / "missing";
  EXPECT_THROW(write_sentinel_file(missing, "9.9.9"), std::system_error);
  // The writer must not create the parent folder on its way to failing.
  EXPECT_FALSE(std::filesystem::exists(missing));
}

TEST_F(SentinelProbe, WriteFailureNamesThePath) {
  EXPECT_TRUE(kib_tests::throws_starting_with(
      [&] { write_sentinel_file(home_.path() / "missing", "9.9.9"); },
      "cannot open " + fixture::utf8(home_.path() / "missing" / fixture::kSentinelFileName) +
          " for writing"));
}

}  // namespace
