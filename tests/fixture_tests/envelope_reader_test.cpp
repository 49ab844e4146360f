/*
 * Checks, row by row, how extract_pretooluse_context finds a context string in a hook's output.
 * The output is taken line by line, and a line counts only if it is one whole JSON object. The
 * first line whose event is exactly PreToolUse settles the answer, even when its context is
 * missing or not a string. Each row of the table becomes a test of its own, comparing the reader's
 * optional with the expected one.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "harness/hook_fixture.hpp"

namespace {

using fixture::extract_pretooluse_context;

// Neither argument is escaped. context_json goes in as raw JSON, so a string has to bring its own
// quotes: R"("ctx")" makes a string, while 42 or null makes a value of another type.
std::string envelope(const std::string& event, const std::string& context_json) {
  return R"({"hookSpecificOutput":{"hookEventName":")" + event + R"(","additionalContext":)" +
         context_json + "}}";
}

// The label ends up in the test's name, so it must be unique and hold only letters, digits and
// underscores. In context, nullopt means nothing was found, which differs from "", a context that
// is present but empty.
struct ReaderCase {
  const char* label;
  std::string output;
  std::optional<std::string> context;
};

// Names the case in reports and in CTest test names.
void PrintTo(const ReaderCase& row, std::ostream* os) {
  *os << row.label;
}

class ExtractPretooluseContext : public testing::TestWithParam<ReaderCase> {};

TEST_P(ExtractPretooluseContext, FindsTheFirstPreToolUseEnvelope) {
  EXPECT_EQ(extract_pretooluse_context(GetParam().output), GetParam().context);
}

// Has no line feed at its end, so each row decides how the line ends and what surrounds it.
const std::string kPre = envelope("PreToolUse", R"("ctx")");

// Where kPre follows an odd first line, the expected value tells whether the search went on. After
// a PreToolUse line with context 42 it stops, giving nullopt; after a hookSpecificOutput that is
// no object it goes on and finds "ctx". Spaces, tabs and carriage returns around the object are
// accepted, but form feed, vertical tab and no-break space are not. A carriage return alone ends
// no line, so two envelopes joined by one count as two objects on a line. The last row nests
// 100000 arrays, which must neither exhaust the stack nor hide the next line.
INSTANTIATE_TEST_SUITE_P(
    Table, ExtractPretooluseContext,
    testing::Values(
        ReaderCase{"empty", "", std::nullopt},
        ReaderCase{"blank_lines_only", "\n  \n\t\r\n", std::nullopt},
        ReaderCase{"one_envelope", kPre + "\n", "ctx"},
        ReaderCase{"last_line_without_line_feed", "log\n" + kPre, "ctx"},
        ReaderCase{"last_line_keeps_carriage_return", kPre + "\r", "ctx"},
        ReaderCase{"crlf_lines", "log\r\n" + kPre + "\r\n", "ctx"},
        ReaderCase{"other_event_only", envelope("PostToolUse", R"("x")") + "\n", std::nullopt},
        ReaderCase{"other_event_then_pre", envelope("PostToolUse", R"("x")") + "\n" + kPre, "ctx"},
        ReaderCase{"event_other_case", envelope("pretooluse", R"("x")"), std::nullopt},
        ReaderCase{"event_with_spaces", envelope(" PreToolUse", R"("x")"), std::nullopt},
        ReaderCase{"first_of_two", kPre + "\n" + envelope("PreToolUse", R"("second")"), "ctx"},
        ReaderCase{"first_lacks_context",
                   R"({"hookSpecificOutput":{"hookEventName":"PreToolUse"}})"
                   "\n" +
                       kPre,
                   std::nullopt},
        ReaderCase{"first_context_number", envelope("PreToolUse", "42") + "\n" + kPre,
                   std::nullopt},
        ReaderCase{"first_context_null", envelope("PreToolUse", "null") + "\n" + kPre,
                   std::nullopt},
        ReaderCase{"first_context_object", envelope("PreToolUse", "{}") + "\n" + kPre,
                   std::nullopt},
        ReaderCase{"first_context_array", envelope("PreToolUse", "[]") + "\n" + kPre, std::nullopt},
        ReaderCase{"empty_context", envelope("PreToolUse", R"("")"), ""},
        ReaderCase{"escapes_decoded",
                   envelope("PreToolUse", R"("a\nb \"q\" \u003czem-primer\u003e")"),
                   "a\nb \"q\" <zem-primer>"},
        ReaderCase{"indented_with_spaces_and_tabs", " \t" + kPre + " \t", "ctx"},
        ReaderCase{"form_feed_before", "\f" + kPre, std::nullopt},
        ReaderCase{"vertical_tab_after", kPre + "\v", std::nullopt},
        ReaderCase{"no_break_space_before", "\xC2\xA0" + kPre, std::nullopt},
        ReaderCase{"log_text_before_json", "log: " + kPre, std::nullopt},
        ReaderCase{"two_objects_on_a_line", kPre + kPre, std::nullopt},
        ReaderCase{"text_after_the_object", kPre + " trailing", std::nullopt},
        ReaderCase{"array_line", "[" + kPre + "]", std::nullopt},
        ReaderCase{"string_and_number_lines", "\"PreToolUse\"\n42\n", std::nullopt},
        ReaderCase{"carriage_returns_alone_join_lines", kPre + "\r" + kPre, std::nullopt},
        ReaderCase{"pretty_printed",
                   "{\n  \"hookSpecificOutput\": {\n    \"hookEventName\": \"PreToolUse\",\n"
                   "    \"additionalContext\": \"ctx\"\n  }\n}\n",
                   std::nullopt},
        ReaderCase{"hook_specific_output_not_object",
                   R"({"hookSpecificOutput":"PreToolUse"})"
                   "\n" +
                       kPre,
                   "ctx"},
        ReaderCase{"event_name_not_string",
                   R"({"hookSpecificOutput":{"hookEventName":1,"additionalContext":"x"}})",
                   std::nullopt},
        ReaderCase{
            "members_in_any_order_with_extras",
            R"({"x":1,"hookSpecificOutput":{"additionalContext":"c","y":[],"hookEventName":"PreToolUse"}})",
            "c"},
        ReaderCase{"deeply_nested_line_then_envelope",
                   std::string(100000, '[') + std::string(100000, ']') + "\n" + kPre, "ctx"}),
    [](const auto& info) { return std::string(info.param.label); });

}  // namespace
