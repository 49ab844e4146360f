/*
 * Checks the text helpers against literal bytes: lossy UTF-8 decoding with its validity check, the
 * quoted debug form, and the blank test. The decoding and quoting cases are tables in which each
 * row becomes a test of its own, named by its label. Non-ASCII text is spelled as byte escapes, so
 * the expectations do not depend on the encoding of the source.
 */
#include "harness/text_forms.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace {

using fixture::debug_form;
using fixture::decode_utf8_lossy;
using fixture::is_blank;
using fixture::is_valid_utf8;
using fixture::optional_debug_form;

// U+FFFD, the replacement character, as its three UTF-8 bytes.
const std::string kFFFD = "\xEF\xBF\xBD";

struct DecodeCase {
  // Becomes part of the test's name, so it must be unique within the table and hold only letters,
  // digits and underscores.
  const char* label;
  std::string bytes;
  std::string text;
};

// Names the case in reports and in CTest test names.
void PrintTo(const DecodeCase& row, std::ostream* os) {
  *os << row.label;
}

class DecodeUtf8Lossy : public testing::TestWithParam<DecodeCase> {};

TEST_P(DecodeUtf8Lossy, ReplacesEachMaximalInvalidSubpartOnce) {
  EXPECT_EQ(decode_utf8_lossy(GetParam().bytes), GetParam().text);
  // Ties the two functions together: bytes are valid exactly when decoding leaves them unchanged.
  EXPECT_EQ(is_valid_utf8(GetParam().bytes), GetParam().bytes == GetParam().text);
}

// A cut-off but so far valid sequence counts as one error: E2 82 before "x" gives one mark, then
// the "x". Where the second byte already rules the sequence out, the lead byte is replaced alone
// and each stray continuation byte after it again: ED A0 80 gives three marks, since A0 cannot
// follow ED.
INSTANTIATE_TEST_SUITE_P(
    Table, DecodeUtf8Lossy,
    testing::Values(DecodeCase{"empty", "", ""}, DecodeCase{"ascii", "plain", "plain"},
                    DecodeCase{"nul_kept", std::string("a\0b", 3), std::string("a\0b", 3)},
                    DecodeCase{"two_three_four_bytes", "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80",
                               "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80"},
                    DecodeCase{"truncated_four_byte_is_one", "\xF0\x9F\x98", kFFFD},
                    DecodeCase{"truncated_then_ascii", "\xF0\x9F\x98x", kFFFD + "x"},
                    DecodeCase{"overlong_nul_is_two", "\xC0\x80", kFFFD + kFFFD},
                    DecodeCase{"surrogate_is_three", "\xED\xA0\x80", kFFFD + kFFFD + kFFFD},
                    DecodeCase{"lone_continuation", "\x80", kFFFD},
                    DecodeCase{"ff_fe", "\xFF\xFE", kFFFD + kFFFD},
                    DecodeCase{"above_max_code_point", "\xF4\x90\x80\x80",
                               kFFFD + kFFFD + kFFFD + kFFFD},
                    DecodeCase{"max_code_point", "\xF4\x8F\xBF\xBF", "\xF4\x8F\xBF\xBF"},
                    DecodeCase{"overlong_three_byte", "\xE0\x80\x80", kFFFD + kFFFD + kFFFD},
                    DecodeCase{"bad_second_continuation", "\xE2\x82x", kFFFD + "x"}),
    [](const auto& info) { return std::string(info.param.label); });

struct DebugCase {
  const char* label;
  std::string text;
  std::string shown;
};

// Names the case in reports and in CTest test names.
void PrintTo(const DebugCase& row, std::ostream* os) {
  *os << row.label;
}

class DebugForm : public testing::TestWithParam<DebugCase> {};

TEST_P(DebugForm, QuotesAndEscapes) {
  EXPECT_EQ(debug_form(GetParam().text), GetParam().shown);
}

INSTANTIATE_TEST_SUITE_P(
    Table, DebugForm,
    testing::Values(
        DebugCase{"empty", "", R"("")"},
        DebugCase{"seeded_sentinel", R"({"version":"9.9.9"})", R"("{\"version\":\"9.9.9\"}")"},
        DebugCase{"backslash", R"(a\b)", R"("a\\b")"},
        DebugCase{"named_controls", std::string("\t\r\n\0", 4), R"("\t\r\n\0")"},
        DebugCase{"other_controls", "\x01\x1B\x7F\xC2\x85", R"("\u{1}\u{1b}\u{7f}\u{85}")"},
        DebugCase{"non_ascii_kept", "\xC3\xA9 \xEF\xBF\xBD", "\"\xC3\xA9 \xEF\xBF\xBD\""},
        // Only control characters are escaped: the last C1 control is, the no-break space right
        // after it, U+2000 and the line separator (white space, not controls) are not.
        DebugCase{"controls_end_where_spaces_begin", "\xC2\x9F\xC2\xA0\xE2\x80\x80\xE2\x80\xA8",
                  "\"\\u{9f}\xC2\xA0\xE2\x80\x80\xE2\x80\xA8\""},
        DebugCase{"single_quote_kept", "it's", R"("it's")"}),
    [](const auto& info) { return std::string(info.param.label); });

TEST(OptionalDebugForm, ShowsNoneOrSome) {
  EXPECT_EQ(optional_debug_form(std::nullopt), "None");
  // The inner text goes through the same quoting as debug_form, so its quotes come out escaped
  // inside Some(...).
  EXPECT_EQ(optional_debug_form(std::string(R"({"version":"9.9.9"})")),
            R"(Some("{\"version\":\"9.9.9\"}"))");
}

TEST(IsBlank, KnowsUnicodeWhiteSpace) {
  // Empty text counts as blank, so a caller needs no separate check for it.
  EXPECT_TRUE(is_blank(""));
  EXPECT_TRUE(is_blank(" \t\v\f\r"));
  EXPECT_TRUE(is_blank("\xC2\xA0\xE3\x80\x80\xE2\x80\xA8"));  // no-break, ideographic, line sep
  EXPECT_FALSE(is_blank(" x "));
  EXPECT_FALSE(is_blank("\xE2\x80\x8B"));  // zero width space is not White_Space
}

}  // namespace
