// Lines of bounded length: what does not fit loses its middle, never its start or its end.
#include <gtest/gtest.h>

#include <array>
#include <string>

#include "hook/one_line.hpp"
#include "support/kib_home.hpp"

namespace {

using kib::hook::fit_in_line;

// `text` fitted into `room_size` bytes, handed over in three parts, so that every case also
// crosses the parts' edges.
std::string fitted(std::string_view text, std::size_t room_size) {
  const std::size_t third = text.size() / 3;
  std::string room(room_size, '?');
  room.resize(fit_in_line(
      {text.substr(0, third), text.substr(third, third), text.substr(2 * third)}, room));
  return room;
}

TEST(FitInLine, KeepsTheStartAndTheEnd) {
  struct Case {
    std::string label;
    std::string text;
    std::size_t room;
    std::string expected;
  };
  const std::string path = "/" + std::string(40, 'p') + "/end";
  const std::vector<Case> cases = {
      {"fits", "cannot x: reason", 64, "cannot x: reason"},
      {"fits exactly", "abcdefgh", 8, "abcdefgh"},
      {"one byte over", "abcdefghi", 8, "ab...ghi"},
      {"the middle of a path", "cannot create " + path + ": Not a directory", 40,
       "cannot cre...pppppp/end: Not a directory"},
      // \xC3\xA9 is two bytes, \xE2\x82\xAC three: neither is split at either edge of the cut.
      {"UTF-8 at the head's edge", "ab\xC3\xA9" + std::string(20, 'x'), 12, "ab...xxxxxx"},
      {"UTF-8 at the tail's edge",
       std::string(20, 'x') + "\xE2\x82\xAC"
                              "abcd",
       12, "xxx...abcd"},
      {"a room too small for the mark", "abcdef", 2, ""},
  };
  for (const Case& row : cases) {
    SCOPED_TRACE(row.label);
    const std::string result = fitted(row.text, row.room);
    EXPECT_EQ(result, row.expected);
    EXPECT_LE(result.size(), row.room);
  }
}

class KibLongLines : public kib_tests::KibHome {};

// A home whose path is longer than a diagnostic line: the line loses the middle of the path and
// keeps what failed, the reason and the effect.
TEST_F(KibLongLines, ALongPathKeepsTheReasonAndTheEffect) {
  fixture::write_file(dir_.path() / "file", "not a folder");
  std::filesystem::path home = dir_.path() / "file";
  for (int i = 0; i < 12; ++i) {
    home /= std::string(200, static_cast<char>('a' + i));
  }
  const fixture::ProcessResult out = hook("{}", {{"ZEM_HOME", fixture::utf8(home)}});
  expect_host_safe(out);
  EXPECT_EQ(out.out, "");
  EXPECT_LE(out.err.size(), 1024U);
  EXPECT_TRUE(
      out.err.starts_with("kib hook-check: cannot create directory " + fixture::utf8(dir_.path())))
      << out.err;
  EXPECT_NE(out.err.find(std::string(kib::hook::kCutMark)), std::string::npos) << out.err;
  // With its parents made first, what fails is the parent folder.
  EXPECT_TRUE(out.err.ends_with(std::string(100, 'k') + ": " +
                                std::make_error_code(std::errc::not_a_directory).message() +
                                "; primer not shown\n"))
      << out.err;
}

}  // namespace
