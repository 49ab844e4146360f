// The record's format: its text, what a text records, and what a new version keeps.
#include "store/record.hpp"
#include "support/record_reading.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace {

using kib::store::kEarlierVersionsKept;
using kib::store::Record;
using kib::store::record_after;
using kib::store::record_content;
using kib_tests::record_holds;

// The text is compared byte for byte, so a blank or a line end added by the writer would fail this
// test even though the JSON would mean the same.
TEST(RecordContent, IsCompactAndEscaped) {
  EXPECT_EQ(record_content("9.9.9"), R"({"version":"9.9.9"})");
  // The raw literal keeps its backslashes: the quote, the backslash and the line end of the input
  // each come out as two characters, so the written text holds no real line end.
  EXPECT_EQ(record_content("a\"b\\c\n"), R"({"version":"a\"b\\c\n"})");
}

struct RecordCase {
  // Also becomes part of the test's name through the lambda that ends the table, so GoogleTest
  // needs it to be unique and made of letters, digits and underscores.
  const char* label;
  std::string content;
  // Whether `content` counts as showing 9.9.9, be it as the current version or as an earlier one.
  bool records;
};

// Names the case in reports and in CTest test names.
void PrintTo(const RecordCase& row, std::ostream* os) {
  *os << row.label;
}

class RecordsVersion : public testing::TestWithParam<RecordCase> {};

// Every row is asked about the same version, 9.9.9, so a new row has to vary the content and not
// the question.
TEST_P(RecordsVersion, OnlyAnObjectWithThatVersionString) {
  EXPECT_EQ(record_holds(GetParam().content, "9.9.9"), GetParam().records);
}

INSTANTIATE_TEST_SUITE_P(
    Table, RecordsVersion,
    testing::Values(RecordCase{"exact", R"({"version":"9.9.9"})", true},
                    RecordCase{"spaced_with_line_end", " { \"version\" : \"9.9.9\" }\n", true},
                    RecordCase{"byte_order_mark", "\xEF\xBB\xBF{\"version\":\"9.9.9\"}", true},
                    RecordCase{"extra_members", R"({"shown":true,"version":"9.9.9"})", true},
                    RecordCase{"other_version", R"({"version":"9.9.8"})", false},
                    RecordCase{"version_prefix", R"({"version":"9.9.9.1"})", false},
                    RecordCase{"number", R"({"version":999})", false},
                    RecordCase{"no_version", R"({"v":"9.9.9"})", false},
                    RecordCase{"array", R"(["9.9.9"])", false},
                    RecordCase{"bare_string", R"("9.9.9")", false}, RecordCase{"empty", "", false},
                    RecordCase{"truncated", R"({"version":"9.9.9")", false},
                    RecordCase{"not_utf8", "{\"version\":\"9.9.9\xFF\"}", false},
                    RecordCase{"earlier", R"({"version":"2.0","earlier_versions":["9.9.9"]})",
                               true},
                    // One entry that is no version drops none of the others.
                    RecordCase{"earlier_beside_a_number",
                               R"({"version":"2.0","earlier_versions":[5,"9.9.9",null]})", true},
                    RecordCase{"earlier_not_an_array",
                               R"({"version":"2.0","earlier_versions":"9.9.9"})", false}),
    [](const auto& info) { return std::string(info.param.label); });

TEST(RecordAfter, KeepsTheVersionsShownBeforeUpToTheLatestSixteen) {
  EXPECT_EQ(record_after(std::nullopt, "1").earlier, std::vector<std::string>{});
  EXPECT_EQ(record_after(Record{"1", {}}, "2").earlier, std::vector<std::string>{"1"});
  // With sixteen kept, this record is at its limit: v16 is current and v0 to v15 are the earlier
  // ones, oldest first. Adding v17 pushes v16 onto the end, which makes seventeen, so v0 drops off
  // the front.
  Record full{"v16", {}};
  for (std::size_t i = 0; i < kEarlierVersionsKept; ++i) {
    full.earlier.push_back("v" + std::to_string(i));
  }
  const Record next = record_after(full, "v17");
  EXPECT_EQ(next.version, "v17");
  // Stops the test on a wrong size, because front() and back() on an empty vector are undefined.
  ASSERT_EQ(next.earlier.size(), kEarlierVersionsKept);
  EXPECT_EQ(next.earlier.front(), "v1");  // the oldest, v0, is the one let go
  EXPECT_EQ(next.earlier.back(), "v16");
}

}  // namespace
