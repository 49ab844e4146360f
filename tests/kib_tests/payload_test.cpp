/*
 * Feeds raw payload text to is_subagent_payload and compares the answer with the flag stored
 * beside it in one table. Each row becomes its own test, so a failure names the row. Together the
 * rows fix where strictness ends: text ahead of a top-level agent_id must have sound JSON
 * structure, while whatever follows its value does not change the answer. Text without such a key
 * gives false.
 */
#include "hook/payload.hpp"

#include <gtest/gtest.h>

#include <string>

namespace {

using kib::hook::is_subagent_payload;

struct PayloadCase {
  // The test name is built from this, so a new label must be unique and hold only letters, digits
  // and underscores.
  const char* label;
  // A std::string rather than a char pointer, because one row carries NUL bytes: 16 characters of
  // JSON plus two NULs make its length of 18.
  std::string payload;
  // Presence decides, not truthiness: null counts as absent, while "", 0, false, {} and [] count
  // as an agent id.
  bool subagent;
};

// Names the case in reports and in CTest test names.
void PrintTo(const PayloadCase& row, std::ostream* os) {
  *os << row.label;
}

class SubagentPayload : public testing::TestWithParam<PayloadCase> {};

TEST_P(SubagentPayload, IsToldByATopLevelNonNullAgentId) {
  EXPECT_EQ(is_subagent_payload(GetParam().payload), GetParam().subagent);
}

INSTANTIATE_TEST_SUITE_P(
    Table, SubagentPayload,
    testing::Values(
        PayloadCase{"top_level", R"({"session_id":"s"})", false},
        PayloadCase{"subagent", R"({"session_id":"s","agent_id":"sub-1"})", true},
        PayloadCase{"agent_id_first", R"({"agent_id":"a","session_id":"s"})", true},
        PayloadCase{"agent_id_null", R"({"agent_id":null})", false},
        PayloadCase{"agent_id_empty_string", R"({"agent_id":""})", true},
        PayloadCase{"agent_id_number", R"({"agent_id":0})", true},
        PayloadCase{"agent_id_false", R"({"agent_id":false})", true},
        PayloadCase{"agent_id_object", R"({"agent_id":{}})", true},
        PayloadCase{"agent_id_array", R"({"agent_id":[]})", true},
        PayloadCase{"nested_agent_id_only", R"({"tool_input":{"agent_id":"a"}})", false},
        PayloadCase{"agent_id_in_array", R"({"x":[{"agent_id":"a"}]})", false},
        PayloadCase{"agent_id_as_value", R"({"name":"agent_id"})", false},
        PayloadCase{"after_nested_value", R"({"tool_input":{"a":[1,{"b":null}]},"agent_id":"x"})",
                    true},
        PayloadCase{"null_then_nested", R"({"agent_id":null,"y":{"agent_id":"a"}})", false},
        PayloadCase{"escaped_key", R"({"agent\u005fid":"a"})", true},
        PayloadCase{"top_level_array", R"([{"agent_id":"a"}])", false},
        PayloadCase{"top_level_string", R"("agent_id")", false}, PayloadCase{"empty", "", false},
        PayloadCase{"not_json", "agent_id: a", false},
        // Values before agent_id are skipped, not validated: binary junk in tool_input must not
        // hide a subagent.
        PayloadCase{"invalid_utf8_before_agent_id", "{\"x\":\"\xFF\",\"agent_id\":\"a\"}", true},
        PayloadCase{"bad_syntax_before_agent_id", R"({"x":1 2,"agent_id":"a"})", false},
        PayloadCase{"missing_colon", R"({"agent_id" "a"})", false},
        PayloadCase{"bad_escape_in_key", R"({"agent\qid":"a"})", false},
        PayloadCase{"agent_id_nul_literal", R"({"agent_id":nul})", false},
        PayloadCase{"agent_id_not_a_value", R"({"agent_id":})", false},
        PayloadCase{"key_longer", R"({"agent_ids":"a"})", false},
        PayloadCase{"key_shorter", R"({"agent_i":"a"})", false},
        PayloadCase{"key_non_ascii_escape", R"({"agent_ïd":"a"})", false},
        PayloadCase{"strings_with_brackets_and_escapes",
                    R"({"x":"}]\"{[\\","y":[{"z":"]"}],"agent_id":"a"})", true},
        PayloadCase{"whitespace_everywhere", " \n{ \"agent_id\" :\t\"a\" } ", true},
        PayloadCase{"empty_object", "{}", false},
        PayloadCase{"after_numbers_and_literals",
                    R"({"n":-1.5e+3,"t":true,"f":false,"z":null,"agent_id":1})", true},
        PayloadCase{"invalid_after_agent_id", "{\"agent_id\":\"a\",\"x\":\"\xFF\"}", true},
        PayloadCase{"cut_after_agent_id", R"({"agent_id":"a","tool_input":{"content":"ab)", true},
        PayloadCase{"nul_bytes", std::string("{\"agent_id\":\"a\"}\0\0", 18), true},
        PayloadCase{"deep_nesting_then_agent_id",
                    "{\"x\":" + std::string(1000000, '[') + std::string(1000000, ']') +
                        ",\"agent_id\":\"a\"}",
                    true},
        PayloadCase{"deep_unclosed", std::string(1000000, '['), false}),
    [](const auto& info) { return std::string(info.param.label); });

}  // namespace
