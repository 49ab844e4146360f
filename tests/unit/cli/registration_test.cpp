// A hooks file read as a host reads it: the registration it holds, or the words that say why it
// holds none; a file of any shape and depth gives one or the other. The words a shell makes of a
// command, and the tools a matcher reaches.
#include "cli/registration.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace {

using kib::cli::MatcherReach;
using kib::cli::read_registration;
using kib::cli::RegistrationRead;

// A hooks file whose one PreToolUse entry holds `hook`, with `matcher` unless empty.
std::string hooks_with(const std::string& hook, const std::string& entry_extra = "") {
  // Both parts are pasted in as raw JSON. So `hook` may hold several hooks parted by commas, and
  // `entry_extra` must bring its own trailing comma, as `"matcher":[],` does, or the file is no
  // longer JSON.
  return R"({"hooks":{"PreToolUse":[{)" + entry_extra + R"("hooks":[)" + hook + "]}]}}";
}

// Rows expect ${CLAUDE_PLUGIN_ROOT} back unexpanded: reading a registration does not resolve it.
const std::string kExec =
    R"({"type":"command","command":"${CLAUDE_PLUGIN_ROOT}/bin/kib","args":["hook-check"]})";

struct Row {
  const char* label;
  std::string file;
  // The registration's command, args and form; or, with an empty command, the problem's start.
  std::string command;
  std::vector<std::string> args;
  // False only where the hook is one shell string with no args of its own. Rows are filled by
  // position, so a row that expects a problem has to spell this out to reach the next field.
  bool exec_form = true;
  std::string problem;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in Row's namespace;
// without it a failing row would be shown as raw bytes.
void PrintTo(const Row& row, std::ostream* os) {
  *os << row.label;
}

class Registration : public testing::TestWithParam<Row> {};

TEST_P(Registration, ReadsWhatTheHostReads) {
  const Row& row = GetParam();
  const RegistrationRead read = read_registration(row.file);
  // An empty command marks a row that expects a problem. The early return matters, as the checks
  // below read a registration that such a row does not have.
  if (row.command.empty()) {
    EXPECT_FALSE(read.registration);
    // Only the start is compared, so a row may stop before the details. An empty `problem` would
    // match whatever was said, so these rows must give some text.
    EXPECT_TRUE(read.problem.starts_with(row.problem)) << read.problem;
    return;
  }
  // ASSERT, not EXPECT: the next lines dereference the registration.
  ASSERT_TRUE(read.registration) << read.problem;
  EXPECT_EQ(read.registration->command, row.command);
  EXPECT_EQ(read.registration->args, row.args);
  EXPECT_EQ(read.registration->exec_form, row.exec_form);
}

// The brackets balance, so the text is valid JSON and only its depth can be the reason for
// refusing it.
std::string nested(std::size_t depth) {
  return std::string(depth, '[') + std::string(depth, ']');
}

// The bound counts the levels hooks_with adds: file, hooks, PreToolUse, entry, inner hooks and the
// hook itself make 6. With nested(58) the total is 64, so the file is read and refused only for
// args[0] being an array; nested(61) makes 67 and is refused for its depth. A field of the wrong
// type is a problem even when the hook does name hook-check, while a well-formed hook that runs
// something else is passed over for a later one.
INSTANTIATE_TEST_SUITE_P(
    Files, Registration,
    testing::Values(
        Row{"exec_form", hooks_with(kExec), "${CLAUDE_PLUGIN_ROOT}/bin/kib", {"hook-check"}},
        Row{"shell_form",
            hooks_with(
                R"({"type":"command","command":"\"${CLAUDE_PLUGIN_ROOT}/bin/kib\" hook-check"})"),
            "\"${CLAUDE_PLUGIN_ROOT}/bin/kib\" hook-check",
            {},
            false},
        Row{"the_first_that_runs_hook_check",
            hooks_with(R"({"type":"command","command":"other"},)" + kExec),
            "${CLAUDE_PLUGIN_ROOT}/bin/kib",
            {"hook-check"}},
        Row{"not_json", "{\"hooks\":", "", {}, true, "is not JSON"},
        Row{"nested_at_the_bound",
            hooks_with(R"({"type":"command","command":"k","args":)" + nested(58) + "}"),
            "",
            {},
            true,
            "has hooks.PreToolUse[0].hooks[0].args[0] as an array"},
        Row{"nested_past_the_bound",
            hooks_with(R"({"type":"command","args":)" + nested(61) + "}"),
            "",
            {},
            true,
            "nests deeper than 64 levels"},
        Row{"nested_very_deep", nested(80000), "", {}, true, "nests deeper than 64 levels"},
        Row{"type_a_number",
            hooks_with(R"({"type":1,"command":"k","args":["hook-check"]})"),
            "",
            {},
            true,
            "has hooks.PreToolUse[0].hooks[0].type as a number, where the host needs a string"},
        Row{"command_an_object",
            hooks_with(R"({"type":"command","command":{}})"),
            "",
            {},
            true,
            "has hooks.PreToolUse[0].hooks[0].command as an object"},
        Row{"an_argument_a_number",
            hooks_with(R"({"type":"command","command":"k","args":["hook-check",2]})"),
            "",
            {},
            true,
            "has hooks.PreToolUse[0].hooks[0].args[1] as a number"},
        Row{"matcher_an_array",
            hooks_with(kExec, R"("matcher":[],)"),
            "",
            {},
            true,
            "has hooks.PreToolUse[0].matcher as an array"},
        Row{"pre_tool_use_an_object",
            R"({"hooks":{"PreToolUse":{}}})",
            "",
            {},
            true,
            "has hooks.PreToolUse as an object, where the host needs an array"},
        Row{"the_whole_file_an_array", "[]", "", {}, true, "has the whole file as an array"},
        Row{"no_pre_tool_use",
            R"({"hooks":{"PostToolUse":[]}})",
            "",
            {},
            true,
            "registers no PreToolUse command hook that runs hook-check"},
        Row{"no_hook_check",
            hooks_with(R"({"type":"command","command":"k","args":["x"]})"),
            "",
            {},
            true,
            "registers no PreToolUse"}),
    [](const testing::TestParamInfo<Row>& info) { return std::string(info.param.label); });

// Two answers must stay apart: an empty list means the command is known to have no words, as for
// blanks alone, while std::nullopt means the words cannot be told. The latter covers an unclosed
// quote, a variable even inside double quotes, a leading ~, and pipes, redirections and
// semicolons.
TEST(ShellWords, SplitsAsTheShellDoesOrSaysItCannotTell) {
  using Words = std::optional<std::vector<std::string>>;
  const struct {
    std::string command;
    Words words;
  } rows[] = {
      {"/a/kib hook-check", Words({"/a/kib", "hook-check"})},
      {"\"/a b/kib\" hook-check", Words({"/a b/kib", "hook-check"})},
      {"'/a b/kib'\thook-check", Words({"/a b/kib", "hook-check"})},
      {"/a\\ b/kib hook-check # a comment", Words({"/a b/kib", "hook-check"})},
      {R"("a\"b")", Words({"a\"b"})},
      {"  ", Words(std::vector<std::string>{})},
      {"\"/a/kib", std::nullopt},
      {"$HOME/kib hook-check", std::nullopt},
      {"\"$HOME/kib\" hook-check", std::nullopt},
      {"kib hook-check | cat", std::nullopt},
      {"kib hook-check > log", std::nullopt},
      {"kib; kib", std::nullopt},
      {"~/kib", std::nullopt},
  };
  for (const auto& row : rows) {
    EXPECT_EQ(kib::cli::shell_words(row.command), row.words) << row.command;
  }
}

// Names match whole and by case, so "bash" reaches nothing. Known names come back sorted and
// without repeats: "Write|Edit|Write" gives Edit, Write. An unknown name is dropped beside a known
// one and gives kNone alone. Other patterns are reported as kPattern with no tools listed, even
// "(", which is no valid regular expression.
TEST(MatcherReach, SaysWhichToolsTheHookRunsBefore) {
  const struct {
    std::optional<std::string> matcher;
    MatcherReach reach;
    std::vector<std::string> tools;
  } rows[] = {
      {std::nullopt, MatcherReach::kEvery, {}},
      {"", MatcherReach::kEvery, {}},
      {"*", MatcherReach::kEvery, {}},
      {".*", MatcherReach::kEvery, {}},
      {"Bash", MatcherReach::kSome, {"Bash"}},
      {"Write|Edit|Write", MatcherReach::kSome, {"Edit", "Write"}},
      {"Bash|NoSuchTool", MatcherReach::kSome, {"Bash"}},
      {"NoSuchTool", MatcherReach::kNone, {}},
      {"bash", MatcherReach::kNone, {}},
      {"mcp__server__tool", MatcherReach::kOthers, {}},
      {"Notebook.*", MatcherReach::kPattern, {}},
      {"(", MatcherReach::kPattern, {}},
  };
  for (const auto& row : rows) {
    const kib::cli::Reach reach = kib::cli::matcher_reach(row.matcher);
    // A missing matcher shows as "none", which tells its row from the one with an empty matcher.
    EXPECT_EQ(reach.reach, row.reach) << row.matcher.value_or("none");
    EXPECT_EQ(reach.tools, row.tools) << row.matcher.value_or("none");
  }
}

}  // namespace
