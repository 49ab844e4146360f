/*
 * Pins down how judge_payload sorts a hook payload into top-level, subagent, another event or
 * unreadable. Tables of labelled payloads run through both block kernels and compare kind, reason
 * and event name, and the reason tests fix the wording and byte offsets of the messages. The
 * differential tests take random texts, and payloads shifted byte by byte, and hold both kernels
 * to each other and to a strict JSON parser, as far as that parser can tell the kind. Many lengths
 * here are chosen around blocks of 64 bytes, so a change of block size calls for new lengths.
 */
#include "hook/payload_verdict.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <cstdint>
#include <random>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <vector>

namespace {

using kib::hook::BlockKernel;
using kib::hook::judge_payload;
using kib::hook::PayloadKind;

constexpr PayloadKind kTop = PayloadKind::kTopLevel;
constexpr PayloadKind kSub = PayloadKind::kSubagent;
constexpr PayloadKind kBad = PayloadKind::kUnreadable;
constexpr PayloadKind kOther = PayloadKind::kOtherEvent;

// Turns a kind into text, so that a failed comparison reads as words. Callers compare two results
// with EXPECT_EQ or ASSERT_EQ, which on const char* compares addresses; that works because equal
// kinds leave through the same return statement. A comparison with a literal written in a test
// would need EXPECT_STREQ.
const char* name(PayloadKind kind) {
  switch (kind) {
    case kTop:
      return "top-level";
    case kSub:
      return "subagent";
    case kOther:
      return "another event";
    case kBad:
      return "unreadable";
  }
  return "?";
}

// One row: a payload and the verdict it must get. The payload is a std::string with its own
// length, so it can hold NUL bytes. The label becomes part of a Google Test name, so it must
// consist of letters, digits and underscores and be unique within its table; key_longer may stand
// in two tables because the table's name is part of the test's.
struct PayloadCase {
  const char* label;
  std::string payload;
  PayloadKind kind;
  std::string event = {};  // what the verdict shows of another event's name
};

// Names the case in reports and in CTest test names.
void PrintTo(const PayloadCase& row, std::ostream* os) {
  *os << row.label;
}

class PayloadVerdicts : public testing::TestWithParam<PayloadCase> {};

TEST_P(PayloadVerdicts, AreTheSameThroughEitherKernel) {
  for (BlockKernel kernel : {BlockKernel::kFastest, BlockKernel::kPortable}) {
    const auto verdict = judge_payload(GetParam().payload, kernel);
    EXPECT_EQ(name(verdict.kind), name(GetParam().kind))
        << (kernel == BlockKernel::kPortable ? "portable" : "fastest") << ": " << verdict.reason;
    // A reason accompanies kBad and no other kind: a message with a readable payload fails just as
    // an unreadable one without a message does.
    EXPECT_EQ(verdict.reason.empty(), verdict.kind != kBad) << verdict.reason;
    // Rows of the other kinds leave event empty, so this also checks that a name read before a
    // later error stays out of the verdict: other_event_then_bad_json names Stop, yet must give
    // kBad and an empty event. Empty text alone does not mean that no event was named, since
    // empty_event expects kOther.
    EXPECT_EQ(verdict.event, GetParam().event);
  }
}

// Nests inner in that many pairs of brackets: deep(2, "{}") gives [[{}]]. The tables ask for a
// million levels, at which a scanner that called itself once per level would be likely to run out
// of stack.
std::string deep(std::size_t levels, std::string_view inner = "") {
  return std::string(levels, '[') + std::string(inner) + std::string(levels, ']');
}

// Repeats a whole piece, where std::string(count, char) repeats a single byte; é takes two bytes
// in UTF-8. In the row cut_before_a_character an a comes first, so 19 of the pairs end after 39
// bytes and a twentieth would end after 41, past the 40 that are shown: the cut falls at 39.
std::string repeat(std::string_view piece, int times) {
  std::string text;
  for (; times > 0; --times) {
    text += piece;
  }
  return text;
}

INSTANTIATE_TEST_SUITE_P(
    Subagents, PayloadVerdicts,
    testing::Values(
        PayloadCase{"top_level", R"({"session_id":"s"})", kTop},
        PayloadCase{"subagent", R"({"session_id":"s","agent_id":"sub-1"})", kSub},
        PayloadCase{"agent_id_first", R"({"agent_id":"a","session_id":"s"})", kSub},
        PayloadCase{"agent_id_null", R"({"agent_id":null})", kTop},
        PayloadCase{"agent_id_empty_string", R"({"agent_id":""})", kSub},
        PayloadCase{"agent_id_number", R"({"agent_id":0})", kSub},
        PayloadCase{"agent_id_false", R"({"agent_id":false})", kSub},
        PayloadCase{"agent_id_object", R"({"agent_id":{}})", kSub},
        PayloadCase{"agent_id_array", R"({"agent_id":[]})", kSub},
        PayloadCase{"nested_agent_id_only", R"({"tool_input":{"agent_id":"a"}})", kTop},
        PayloadCase{"agent_id_in_array", R"({"x":[{"agent_id":"a"}]})", kTop},
        PayloadCase{"agent_id_as_value", R"({"name":"agent_id"})", kTop},
        PayloadCase{"after_nested_value", R"({"tool_input":{"a":[1,{"b":null}]},"agent_id":"x"})",
                    kSub},
        PayloadCase{"null_then_nested", R"({"agent_id":null,"y":{"agent_id":"a"}})", kTop},
        PayloadCase{"repeated_null_first", R"({"agent_id":null,"agent_id":"a"})", kSub},
        PayloadCase{"repeated_null_last", R"({"agent_id":"a","agent_id":null})", kSub},
        PayloadCase{"escaped_key_lower_hex", R"({"agent\u005fid":"a"})", kSub},
        PayloadCase{"escaped_key_upper_hex", R"({"agent\u005Fid":"a"})", kSub},
        PayloadCase{"escaped_key_every_letter",
                    R"({"\u0061\u0067\u0065\u006E\u0074\u005F\u0069\u0064":"a"})", kSub},
        PayloadCase{"key_with_escaped_solidus", R"({"agent_id\/":"a"})", kTop},
        PayloadCase{"key_with_escaped_tab", R"({"agent_id\t":"a"})", kTop},
        PayloadCase{"key_with_tab_escape_where_t_stands", R"({"agen\t_id":"a"})", kTop},
        PayloadCase{"key_with_solidus_escape_inside", R"({"agent\/id":"a"})", kTop},
        PayloadCase{"key_longer", R"({"agent_ids":"a"})", kTop},
        PayloadCase{"key_shorter", R"({"agent_i":"a"})", kTop},
        PayloadCase{"key_non_ascii", R"({"agent_ïd":"a"})", kTop},
        PayloadCase{"key_upper_case", R"({"AGENT_ID":"a"})", kTop},
        PayloadCase{"strings_with_brackets_and_escapes",
                    R"({"x":"}]\"{[\\","y":[{"z":"]"}],"agent_id":"a"})", kSub},
        PayloadCase{"whitespace_everywhere", " \n{ \"agent_id\" :\t\"a\" } \r\n", kSub},
        PayloadCase{"empty_object", "{}", kTop},
        PayloadCase{"after_numbers_and_literals",
                    R"({"n":-1.5e+3,"t":true,"f":false,"z":null,"agent_id":1})", kSub},
        PayloadCase{"byte_order_mark", "\xEF\xBB\xBF{\"agent_id\":\"a\"}", kSub},
        PayloadCase{"deep_nesting_then_agent_id",
                    "{\"x\":" + deep(1000000) + ",\"agent_id\":\"a\"}", kSub},
        PayloadCase{"deep_nesting_top_level", "{\"x\":" + deep(1000000, "{}") + "}", kTop}),
    [](const auto& info) { return std::string(info.param.label); });

// A hook registered for another event than PreToolUse gets that event's payloads; only a string
// at the top level names an event.
INSTANTIATE_TEST_SUITE_P(
    Events, PayloadVerdicts,
    testing::Values(
        PayloadCase{"pre_tool_use", R"({"hook_event_name":"PreToolUse","tool_name":"Bash"})", kTop},
        PayloadCase{"other_event", R"({"session_id":"s","hook_event_name":"SessionStart"})", kOther,
                    "SessionStart"},
        PayloadCase{"empty_event", R"({"hook_event_name":""})", kOther, ""},
        PayloadCase{"case_differs", R"({"hook_event_name":"pretooluse"})", kOther, "pretooluse"},
        PayloadCase{"trailing_space", R"({"hook_event_name":"PreToolUse "})", kOther,
                    "PreToolUse "},
        PayloadCase{"prefix_only", R"({"hook_event_name":"PreTool"})", kOther, "PreTool"},
        PayloadCase{"event_null", R"({"hook_event_name":null})", kTop},
        PayloadCase{"event_number", R"({"hook_event_name":7})", kTop},
        PayloadCase{"event_false", R"({"hook_event_name":false})", kTop},
        PayloadCase{"event_object", R"({"hook_event_name":{"name":"Stop"}})", kTop},
        PayloadCase{"event_array", R"({"hook_event_name":["Stop"]})", kTop},
        PayloadCase{"escaped_key", R"({"hook\u005Fevent_name":"Stop"})", kOther, "Stop"},
        PayloadCase{"key_escaped_throughout",
                    R"({"\u0068\u006f\u006f\u006b\u005f\u0065\u0076\u0065\u006e\u0074)"
                    R"(\u005f\u006e\u0061\u006d\u0065":"Stop"})",
                    kOther, "Stop"},
        PayloadCase{"key_longer", R"({"hook_event_names":"Stop"})", kTop},
        PayloadCase{"key_shorter", R"({"hook_event_nam":"Stop"})", kTop},
        PayloadCase{"escaped_pre_tool_use", R"({"hook_event_name":"\u0050reToolUs\u0065"})", kTop},
        PayloadCase{"pre_tool_use_escaped_throughout",
                    R"({"hook_event_name":"\u0050\u0072\u0065\u0054\u006F\u006F\u006C)"
                    R"(\u0055\u0073\u0065"})",
                    kTop},
        PayloadCase{"escaped_other_event", R"({"hook_event_name":"Pre\u0054ool"})", kOther,
                    R"(Pre\u0054ool)"},
        PayloadCase{"nested_in_tool_input",
                    R"({"tool_input":{"hook_event_name":"Stop"},"tool_name":"Write"})", kTop},
        PayloadCase{"nested_in_array", R"({"x":[{"hook_event_name":"Stop"}]})", kTop},
        PayloadCase{"event_as_a_value", R"({"hook_event_name":"PreToolUse","x":"hook_event_name"})",
                    kTop},
        PayloadCase{"repeated_other_last",
                    R"({"hook_event_name":"PreToolUse","hook_event_name":"Stop"})", kOther, "Stop"},
        PayloadCase{"repeated_other_first",
                    R"({"hook_event_name":"Stop","hook_event_name":"PreToolUse"})", kOther, "Stop"},
        PayloadCase{"repeated_two_others",
                    R"({"hook_event_name":"Stop","hook_event_name":"Notification"})", kOther,
                    "Stop"},
        PayloadCase{"other_event_and_subagent",
                    R"({"agent_id":"a","hook_event_name":"SubagentStop"})", kOther, "SubagentStop"},
        PayloadCase{"subagent_before_tool_use",
                    R"({"hook_event_name":"PreToolUse","agent_id":"a"})", kSub},
        PayloadCase{"long_event_cut", R"({"hook_event_name":")" + std::string(100, 'E') + R"("})",
                    kOther, std::string(40, 'E') + "..."},
        PayloadCase{"forty_bytes_uncut", R"({"hook_event_name":")" + std::string(40, 'E') + R"("})",
                    kOther, std::string(40, 'E')},
        PayloadCase{"cut_before_a_character", "{\"hook_event_name\":\"a" + repeat("é", 30) + "\"}",
                    kOther, "a" + repeat("é", 19) + "..."},
        PayloadCase{"cut_before_an_escape",
                    R"({"hook_event_name":")" + std::string(37, 'E') + R"(\u0041"})", kOther,
                    std::string(37, 'E') + "..."},
        PayloadCase{"cut_before_a_short_escape",
                    R"({"hook_event_name":")" + std::string(39, 'E') + R"(\"x"})", kOther,
                    std::string(39, 'E') + "..."},
        PayloadCase{"other_event_then_bad_json", R"({"hook_event_name":"Stop",})", kBad},
        PayloadCase{"other_event_then_bad_utf8", "{\"hook_event_name\":\"Stop\xFF\"}", kBad}),
    [](const auto& info) { return std::string(info.param.label); });

// Texts at the edges of what JSON allows, which must not be refused. Numbers are held to their
// grammar and not to a range, so 1e400 passes although it overflows a double. A raw U+10FFFF, the
// highest code point, passes, and so does the byte 0x7F, since JSON forbids raw control characters
// below 0x20 alone. In backslash_runs seven backslashes precede a quote: three pairs and one that
// escapes the quote. Two more then form a pair, so the next quote closes the string.
INSTANTIATE_TEST_SUITE_P(
    ValidShapes, PayloadVerdicts,
    testing::Values(
        PayloadCase{"big_numbers",
                    R"({"a":1e400,"b":-123456789012345678901234567890,"c":0.1e-999})", kTop},
        PayloadCase{"number_forms", R"({"a":[0,-0,0.5,-0.0e0,1E+2,12e-3,7]})", kTop},
        PayloadCase{"all_escapes", R"({"s":"\"\\\/\b\f\n\r\t\u00e9\uD83D\uDE00\u0000"})", kTop},
        PayloadCase{"raw_unicode", "{\"s\":\"é ж 家 😀 \xEF\xBF\xBF \xF4\x8F\xBF\xBF\"}", kTop},
        PayloadCase{"delete_byte", "{\"s\":\"\x7F\"}", kTop},
        PayloadCase{"empty_containers", R"({"a":[],"b":{},"c":[[],[{}]],"d":""})", kTop},
        PayloadCase{"backslash_runs", R"({"s":"\\\\\\\"\\"})", kTop},
        PayloadCase{"long_key", "{\"" + std::string(300, 'k') + "\":1}", kTop}),
    [](const auto& info) { return std::string(info.param.label); });

// One error anywhere makes the whole payload unreadable, even after agent_id was seen, as in
// cut_after_agent_id. The two block-edge rows count on the six bytes {"a":" in front: 6 + 56 puts
// E5 AE at offsets 62 and 63, the end of the first 64-byte block, and 6 + 57 puts C3 at 63, with
// the 70 letters after it filling the whole second block. Another key or padding would move them
// off the edge. In nul_bytes_after the length 18 is 16 bytes of JSON and two NULs.
INSTANTIATE_TEST_SUITE_P(
    Unreadable, PayloadVerdicts,
    testing::Values(
        PayloadCase{"empty", "", kBad}, PayloadCase{"white_space_only", " \n\t", kBad},
        PayloadCase{"not_json", "hello", kBad}, PayloadCase{"top_level_array", "[1,2]", kBad},
        PayloadCase{"top_level_string", R"("agent_id")", kBad},
        PayloadCase{"top_level_number", "12", kBad}, PayloadCase{"top_level_null", "null", kBad},
        PayloadCase{"cut_short", R"({"session_id":"s")", kBad},
        PayloadCase{"cut_inside_string", R"({"session_id":"s)", kBad},
        PayloadCase{"cut_after_agent_id", R"({"agent_id":"a","tool_input":{"content":"ab)", kBad},
        PayloadCase{"cut_before_agent_id", R"({"session_id":"s",)", kBad},
        PayloadCase{"cut_in_escape", "{\"s\":\"\\", kBad},
        PayloadCase{"cut_in_literal", R"({"a":tru)", kBad},
        PayloadCase{"two_objects", "{} {}", kBad}, PayloadCase{"trailing_text", "{}x", kBad},
        PayloadCase{"trailing_comma", R"({"a":1,})", kBad},
        PayloadCase{"missing_colon", R"({"agent_id" "a"})", kBad},
        PayloadCase{"missing_value", R"({"agent_id":})", kBad},
        PayloadCase{"single_quotes", "{'a':1}", kBad}, PayloadCase{"unquoted_key", "{a:1}", kBad},
        PayloadCase{"mismatched_brackets", R"({"a":[1}})", kBad},
        PayloadCase{"leading_zero", R"({"a":01})", kBad},
        PayloadCase{"bare_minus", R"({"a":-})", kBad}, PayloadCase{"bare_dot", R"({"a":1.})", kBad},
        PayloadCase{"plus_sign", R"({"a":+1})", kBad},
        PayloadCase{"empty_exponent", R"({"a":1e})", kBad},
        PayloadCase{"nan", R"({"a":NaN})", kBad}, PayloadCase{"literal_typo", R"({"a":nul})", kBad},
        PayloadCase{"literal_tail", R"({"a":truex})", kBad},
        PayloadCase{"bad_escape_in_key", R"({"agent\qid":"a"})", kBad},
        PayloadCase{"bad_escape", R"({"s":"\x"})", kBad},
        PayloadCase{"short_unicode_escape", R"({"s":"\u12"})", kBad},
        PayloadCase{"non_hex_unicode_escape", R"({"s":"\u12G4"})", kBad},
        PayloadCase{"bad_unicode_escape_in_key", R"({"agent\u00Zfid":"a"})", kBad},
        PayloadCase{"lone_high_surrogate", R"({"s":"\uD800"})", kBad},
        PayloadCase{"lone_low_surrogate", R"({"s":"\uDC00"})", kBad},
        PayloadCase{"high_surrogate_then_text", R"({"s":"\uD800abcdef"})", kBad},
        PayloadCase{"two_high_surrogates", R"({"s":"\uD800\uD800"})", kBad},
        PayloadCase{"raw_control_character", "{\"s\":\"a\tb\"}", kBad},
        PayloadCase{"raw_line_feed", "{\"s\":\"a\nb\"}", kBad},
        PayloadCase{"nul_in_string", std::string("{\"s\":\"\0\"}", 8), kBad},
        PayloadCase{"nul_bytes_after", std::string("{\"agent_id\":\"a\"}\0\0", 18), kBad},
        PayloadCase{"invalid_utf8", "{\"a\":\"\xFF\"}", kBad},
        PayloadCase{"invalid_utf8_after_agent_id", "{\"agent_id\":\"a\",\"x\":\"\xFF\"}", kBad},
        PayloadCase{"invalid_utf8_before_agent_id", "{\"x\":\"\xFF\",\"agent_id\":\"a\"}", kBad},
        PayloadCase{"overlong_slash", "{\"a\":\"\xC0\xAF\"}", kBad},
        PayloadCase{"overlong_three_bytes", "{\"a\":\"\xE0\x80\xAF\"}", kBad},
        PayloadCase{"utf8_surrogate", "{\"a\":\"\xED\xA0\x80\"}", kBad},
        PayloadCase{"beyond_unicode", "{\"a\":\"\xF4\x90\x80\x80\"}", kBad},
        PayloadCase{"cut_sequence", "{\"a\":\"\xE5\xAE\"}", kBad},
        // A block that ends inside a sequence, followed by a block of ASCII alone: the carry
        // must be judged even where the next block needs no UTF-8 check of its own.
        PayloadCase{"sequence_cut_at_a_block_edge",
                    "{\"a\":\"" + std::string(56, 'x') + "\xE5\xAE" + std::string(10, 'x') + "\"}",
                    kBad},
        PayloadCase{"lead_byte_ends_a_block",
                    "{\"a\":\"" + std::string(57, 'x') + "\xC3" + std::string(70, 'x') + "\"}",
                    kBad},
        PayloadCase{"stray_continuation", "{\"a\":\"\x80\"}", kBad},
        PayloadCase{"non_ascii_outside_strings", "{\"a\":1\xC2\xA0}", kBad},
        PayloadCase{"byte_order_mark_inside", "{\xEF\xBB\xBF}", kBad},
        PayloadCase{"backslash_outside_strings", R"({\"a":1})", kBad},
        PayloadCase{"deep_unclosed", std::string(1000000, '['), kBad},
        PayloadCase{"deep_array", deep(1000000), kBad}),
    [](const auto& info) { return std::string(info.param.label); });

// Where a scan stops and why, so that a diagnostic can point at the fault.
TEST(PayloadReason, NamesTheFirstBadByte) {
  // Offsets count from zero: in {"a":1,} the comma is byte 6 and the brace that may not follow it
  // is byte 7.
  EXPECT_EQ(judge_payload(R"({"a":1,})").reason, "not valid JSON at byte 7");
  EXPECT_EQ(judge_payload("{\"a\":\"\xFF\"}").reason, "not valid UTF-8 at byte 6");
  EXPECT_EQ(judge_payload("").reason, "the payload is empty");
  EXPECT_EQ(judge_payload(R"({"a":"b)").reason, "the payload ends before its JSON text does");
  EXPECT_EQ(judge_payload("[]").reason, "the payload is not a JSON object");
  // The bracket at 201 lies in the fourth block of 64, so the offset must count from the start of
  // the payload and not of the block.
  EXPECT_EQ(judge_payload(std::string(200, ' ') + "{]").reason, "not valid JSON at byte 201");
}

// A payload whose last bytes begin a UTF-8 sequence is named for the sequence, and at the same
// place, wherever the end falls against the blocks: before a block's edge, on it, one block on.
TEST(PayloadReason, ASequenceCutByTheEndIsNamedWhereverTheEndFalls) {
  // The opening takes 6 bytes and the longest sequence begun takes 3, so a length under 9 would
  // make the unsigned subtraction below wrap.
  for (const std::size_t length :
       {std::size_t{10}, std::size_t{62}, std::size_t{63}, std::size_t{64}, std::size_t{65},
        std::size_t{127}, std::size_t{128}, std::size_t{192}}) {
    for (const std::string_view begun : {"\xC3", "\xE5\xAE", "\xF0\x9F\x98"}) {
      std::string payload = R"({"a":")";
      payload += std::string(length - payload.size() - begun.size(), 'x');
      payload += begun;
      for (BlockKernel kernel : {BlockKernel::kFastest, BlockKernel::kPortable}) {
        // The offset named is that of the byte that should have followed, which equals the length,
        // and not where the sequence starts: with 64 bytes ending in E5 AE the sequence starts at
        // 62 and the message says 64. The string is unclosed as well, but the UTF-8 message takes
        // precedence.
        EXPECT_EQ(judge_payload(payload, kernel).reason,
                  "not valid UTF-8 at byte " + std::to_string(length))
            << length << " bytes, " << begun.size() << " of a sequence at the end";
      }
    }
  }
}

// What nlohmann/json's strict parse says: readable object, another event or subagent where it
// can tell, or unreadable; nothing when it rejects a number that does not fit a double, which
// JSON allows. It stops at a NUL byte as at the end of input, where JSON allows none outside
// strings (and none raw inside them), so any text with one is unreadable.
std::optional<PayloadKind> reference(const std::string& text, bool& sure_of_kind) {
  sure_of_kind = true;
  if (text.find('\0') != std::string::npos) {
    return kBad;
  }
  try {
    const nlohmann::json tree = nlohmann::json::parse(text);
    if (!tree.is_object()) {
      return kBad;
    }
    const auto event = tree.find("hook_event_name");
    if (event != tree.end()) {
      // One member that names another event decides, whatever stands before it or beside it,
      // agent_id included, so this answer is sure.
      if (event->is_string() && *event != "PreToolUse") {
        return kOther;
      }
      // The tree keeps the last of repeated members: an earlier one may have named an event.
      sure_of_kind = false;
    }
    const auto agent = tree.find("agent_id");
    if (agent == tree.end()) {
      return kTop;
    }
    // A null kept may likewise hide an earlier non-null.
    sure_of_kind = sure_of_kind && !agent->is_null();
    return agent->is_null() ? kTop : kSub;
  } catch (const nlohmann::json::parse_error&) {
    return kBad;
  } catch (const nlohmann::json::out_of_range&) {
    // The parser gives up at the number, so what follows it was not checked: the text may be valid
    // or broken, and the reference has no answer to give.
    return std::nullopt;
  }
}

// Pieces that exercise every rule; random texts built of them are mostly invalid, often
// valid, and put escapes, surrogates and multi-byte sequences across block edges.
const std::vector<std::string> kPieces = {
    "{",
    "}",
    "[",
    "]",
    ":",
    ",",
    " ",
    "\n",
    "\"",
    "\"agent_id\"",
    R"("agent\u005Fid")",
    "\"hook_event_name\"",
    R"("hook_event\u005Fname")",
    "\"PreToolUse\"",
    "\"Stop\"",
    "\"s\"",
    R"("a\"b")",
    "\\",
    "\\\\",
    "\\\"",
    "\\u00e9",
    "\\uD83D\\uDE00",
    "\\uD800",
    "\\uDC00",
    "\\uZZ",
    "\\q",
    "null",
    "true",
    "false",
    "nul",
    "0",
    "-1.5e+3",
    "01",
    "1.",
    "1e400",
    "é",
    "家",
    "😀",
    "\xE5\xAE",
    "\xFF",
    "\xC0\xAF",
    "\xED\xA0\x80",
    "\xF4\x90\x80\x80",
    "\t",
    std::string(1, '\0'),
    "\x1F",
    "\xEF\xBB\xBF",
    std::string(40, 'x'),
    std::string(63, ' '),
};

// Joins 1 to 40 pieces, both ends included, drawn with repeats. The engine comes by reference so
// that its state moves on from call to call; a copy would give each call in a loop the same text.
std::string random_text(std::mt19937& random) {
  std::uniform_int_distribution<std::size_t> piece(0, kPieces.size() - 1);
  std::uniform_int_distribution<int> count(1, 40);
  std::string text;
  for (int i = count(random); i > 0; --i) {
    text += kPieces[piece(random)];
  }
  return text;
}

// Valid payloads whose interesting part starts at every offset of two blocks.
std::vector<std::string> shifted_payloads() {
  // Each entry must be a complete JSON value other than null: it stands as the value of x and
  // again as that of agent_id, where it makes the payload a subagent's.
  const std::vector<std::string> middles = {R"("\\\\\"\\")", R"("\uD83D\uDE00")",
                                            "\"家😀é\"",      R"("\u005C")",
                                            R"("a\/b")",     R"([1.5e-3,true,null,{"k":"v"}])"};
  std::vector<std::string> payloads;
  for (const std::string& middle : middles) {
    // The first middle starts at offset 14 + shift, after 8 bytes of opening, the padding and 6
    // bytes up to the colon. That gives 14 to 143, 130 offsets in a row, so it meets each of the
    // 64 positions in a block at least twice.
    for (std::size_t shift = 0; shift < 130; ++shift) {
      std::string payload = R"({"pad":")" + std::string(shift, 'p');
      payload += R"(","x":)" + middle;
      payload += R"(,"agent_id":)" + middle + "}";
      payloads.push_back(std::move(payload));
    }
  }
  return payloads;
}

// Checks the kernels against each other on kind, reason and event, then readable or not against
// the strict parser, then the exact kind. A failed ASSERT returns from this function but not from
// the test that calls it, so callers wrap the call in ASSERT_NO_FATAL_FAILURE to stop at the first
// text that fails.
void expect_agrees_with_reference(const std::string& text) {
  bool sure = true;
  const std::optional<PayloadKind> expected = reference(text, sure);
  const auto fast = judge_payload(text, BlockKernel::kFastest);
  const auto portable = judge_payload(text, BlockKernel::kPortable);
  ASSERT_EQ(name(fast.kind), name(portable.kind)) << testing::PrintToString(text);
  ASSERT_EQ(fast.reason, portable.reason) << testing::PrintToString(text);
  ASSERT_EQ(fast.event, portable.event) << testing::PrintToString(text);
  // The reference has no opinion; the kernels have been compared by now, which is as far as this
  // text can be checked.
  if (!expected) {
    return;
  }
  // Runs even where the kind is unsure, since whether a text is readable does not hang on repeated
  // members: if either side says unreadable, both must. The exact kind waits for sure. For
  // {"agent_id":"a","agent_id":null} the tree keeps the null and reference() says top-level, while
  // the scanner must say subagent, and that is no disagreement.
  if (*expected == kBad || fast.kind == kBad) {
    ASSERT_EQ(name(fast.kind), name(*expected))
        << testing::PrintToString(text) << " " << fast.reason;
  } else if (sure) {
    ASSERT_EQ(name(fast.kind), name(*expected)) << testing::PrintToString(text);
  }
}

TEST(PayloadDifferential, AgreesWithAStrictParserOnRandomTexts) {
  // A fixed seed makes a failing run repeatable with the same standard library; the engine's
  // sequence is set by the C++ standard, but the results of the distributions are not.
  std::mt19937 random(20261215);
  int valid = 0;
  for (int i = 0; i < 200000; ++i) {
    const std::string text = random_text(random);
    ASSERT_NO_FATAL_FAILURE(expect_agrees_with_reference(text));
    // Counts JSON of any shape: a bare null raises the count although its verdict is unreadable.
    valid += nlohmann::json::accept(text) ? 1 : 0;
  }
  // The generator must reach valid texts too, or it proves little.
  EXPECT_GT(valid, 1000);
}

TEST(PayloadDifferential, AgreesWithAStrictParserAcrossBlockEdges) {
  for (const std::string& payload : shifted_payloads()) {
    ASSERT_NO_FATAL_FAILURE(expect_agrees_with_reference(payload));
    // States the kind outright, as agreement alone would also hold if both sides were wrong.
    EXPECT_EQ(name(judge_payload(payload).kind), name(kSub)) << payload;
    // Every cut of a valid payload is unreadable.
    for (std::size_t cut = payload.size() - 40; cut < payload.size(); ++cut) {
      ASSERT_EQ(name(judge_payload(payload.substr(0, cut)).kind), name(kBad)) << cut;
    }
  }
}

// A member name or an event's name read ahead in place where a block ends: every spelling
// starting at every offset of two blocks, the longest ones (all escapes) included, and again
// where the scanner's first fill of 64 KiB and some ends.
TEST(PayloadDifferential, EventNamesAcrossBlockEdges) {
  // 15 characters of 6 bytes each and two quotes make 92 bytes, more than a block, so this key
  // crosses an edge at any shift. The event name below takes 62 bytes in the same way.
  const std::string key_escaped_throughout =
      R"("\u0068\u006f\u006f\u006b\u005f\u0065\u0076\u0065\u006e\u0074\u005f\u006e\u0061\u006d\u0065")";
  const std::string tool_use_escaped_throughout =
      R"("\u0050\u0072\u0065\u0054\u006F\u006F\u006C\u0055\u0073\u0065")";
  const std::string long_event = '"' + std::string(60, 'E') + '"';
  // Key, value, kind and event shown. An agent_id follows in each payload, so the PreToolUse rows
  // give kSub, which proves that the scan went on past the event; in the other rows the event
  // outranks the subagent.
  const std::vector<std::tuple<std::string, std::string, PayloadKind, std::string>> members = {
      {R"("hook_event_name")", R"("PreToolUse")", kSub, ""},
      {key_escaped_throughout, tool_use_escaped_throughout, kSub, ""},
      {key_escaped_throughout, R"("Stop")", kOther, "Stop"},
      {R"("hook_event_name")", long_event, kOther, std::string(40, 'E') + "..."},
  };
  std::vector<std::size_t> shifts;
  for (std::size_t shift = 0; shift < 130; ++shift) {
    shifts.push_back(shift);
  }
  // The key starts at 10 + shift, here from 65418. At first the longest member, 92 + 1 + 62 bytes,
  // has offset 65536 inside its value; as shift grows that offset falls on the colon, then inside
  // the key, and at last before it, with the key starting as late as 66057.
  for (std::size_t shift = 65536 - 128; shift < 65536 + 512; ++shift) {
    shifts.push_back(shift);
  }
  for (const auto& [key, value, kind, event] : members) {
    for (const std::size_t shift : shifts) {
      std::string payload = R"({"pad":")" + std::string(shift, 'p');
      payload += "\",";
      payload += key;
      payload += ":";
      payload += value;
      payload += R"(,"agent_id":"a"})";
      for (BlockKernel kernel : {BlockKernel::kFastest, BlockKernel::kPortable}) {
        const auto verdict = judge_payload(payload, kernel);
        ASSERT_EQ(name(verdict.kind), name(kind)) << key << ":" << value << " after " << shift;
        ASSERT_EQ(verdict.event, event) << key << ":" << value << " after " << shift;
      }
    }
  }
}

}  // namespace
