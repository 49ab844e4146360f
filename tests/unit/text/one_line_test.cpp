// Lines of bounded length: what does not fit loses its middle, never its start or its end.
#include "text/one_line.hpp"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

namespace {

using kib::text::fit_in_line;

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

}  // namespace
