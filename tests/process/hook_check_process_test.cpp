// The real kib binary, started as the host starts it.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <filesystem>
#include <string>
#include <vector>

#include "harness/platform.hpp"
#include "support/kib_home.hpp"

namespace {

using fixture::EnvChange;
using fixture::ProcessResult;

// Adds nothing to the shared home fixture but a suite name, and a base for the payload table
// further down. Calls made in one test share that test's home, so what an earlier call recorded
// decides what a later one answers. The second argument of hook() changes the environment for that
// call alone, and std::nullopt there unsets a variable.
class KibProcess : public kib_tests::KibHome {};

TEST_F(KibProcess, FirstRunEmitsOneEnvelopeAndRecords) {
  const ProcessResult out = hook(R"({"session_id":"s"})");
  expect_host_safe(out);
  // Fatal, because parsing an empty answer below would throw.
  ASSERT_TRUE(emitted(out));
  // parse() rejects anything but white space after the first JSON value, so this also proves that
  // exactly one envelope was printed.
  const auto answer = nlohmann::json::parse(out.out);
  EXPECT_EQ(answer.at("/hookSpecificOutput/hookEventName"_json_pointer), "PreToolUse");
  // Compared as bytes, not as JSON. 9.9.9 comes from the fixture's environment, not from the
  // binary.
  EXPECT_EQ(fixture::read_file(record_file()), R"({"version":"9.9.9"})");
  EXPECT_EQ(out.err, "");
}

// The order of the four calls matters: the first records 9.9.9, the second finds it, the third
// differs from it and primes again, and the fourth is quiet only if the third recorded 10.0.0.
TEST_F(KibProcess, OfferedOncePerVersion) {
  EXPECT_TRUE(emitted(hook("{}")));
  EXPECT_FALSE(emitted(hook("{}")));
  EXPECT_TRUE(emitted(hook("{}", {{"ZEM_OVERRIDE_PKG_VERSION", "10.0.0"}})));
  EXPECT_FALSE(emitted(hook("{}", {{"ZEM_OVERRIDE_PKG_VERSION", "10.0.0"}})));
}

TEST_F(KibProcess, RecordInTheFixtureFormIsHonouredAndLeftAlone) {
  std::filesystem::create_directories(home());
  fixture::write_file(record_file(), R"({"version":"9.9.9"})");
  const ProcessResult out = hook(R"({"session_id":"s"})");
  expect_host_safe(out);
  EXPECT_EQ(out.out, "");
  // A rewrite in another layout, though equal as JSON, would fail here.
  EXPECT_EQ(fixture::read_file(record_file()), R"({"version":"9.9.9"})");
}

TEST_F(KibProcess, SkipsWriteNoRecord) {
  // Both rows run in one home with no clean-up between them, which works only because neither may
  // leave a record. Without a record, the primer is still there for a later call.
  for (const auto& [payload, extra] : std::vector<std::pair<std::string, std::vector<EnvChange>>>{
           {R"({"session_id":"p","agent_id":"sub-1"})", {}},
           {R"({"session_id":"e"})", {{"KIB_ECHO_COMMUNE", "1"}}}}) {
    const ProcessResult out = hook(payload, extra);
    expect_host_safe(out);
    EXPECT_EQ(out.out, "") << payload;
    EXPECT_FALSE(std::filesystem::exists(record_file())) << payload;
  }
}

// A hook registered for another event than PreToolUse: such a host cannot take a PreToolUse
// envelope, so the primer waits for a call that can, and one line says why.
TEST_F(KibProcess, AnotherEventGetsNoPrimerAndALineNamingIt) {
  // The second row also names an agent, yet expects the diagnostic: the wrong event is reported
  // even where a subagent would be skipped quietly. The third row pins how a long name is quoted:
  // as it stands in the payload, escapes not decoded, cut after 40 characters. The text up to the
  // first x takes 17, so 23 of the 50 x's remain before the dots.
  for (const auto& [payload, line] : std::vector<std::pair<std::string, std::string>>{
           {R"({"session_id":"s","hook_event_name":"PostToolUse","tool_name":"Bash"})",
            R"(the hook payload is for the "PostToolUse" event, not PreToolUse)"},
           {R"({"hook_event_name":"SubagentStop","agent_id":"a"})",
            R"(the hook payload is for the "SubagentStop" event, not PreToolUse)"},
           {R"({"hook_event_name":"Say \"hi\"\u0021 )" + std::string(50, 'x') + R"("})",
            R"(the hook payload is for the "Say \"hi\"\u0021 )" + std::string(23, 'x') +
                R"(..." event, not PreToolUse)"}}) {
    const ProcessResult out = hook(payload);
    expect_host_safe(out);
    // A payload that names its session gets the session's notice (session_notice_test.cpp).
    EXPECT_EQ(out.out.find("additionalContext"), std::string::npos) << payload;
    EXPECT_EQ(out.err, "kib hook-check: " + line + "; primer not shown\n");
    EXPECT_FALSE(fixture::entry_exists(record_file())) << payload;
  }
  // Same home as the refused calls: had one of them spent the primer, this call would be quiet.
  EXPECT_TRUE(emitted(hook(R"({"hook_event_name":"PreToolUse"})")));
}

TEST_F(KibProcess, HomeDefaultsToDotZemInHome) {
  // With ZEM_HOME unset the home falls back to HOME, which the fixture points at the test's
  // folder.
  const ProcessResult out = hook("{}", {{"ZEM_HOME", std::nullopt}});
  expect_host_safe(out);
  EXPECT_TRUE(emitted(out));
  EXPECT_TRUE(std::filesystem::exists(dir_.path() / ".zem" / kib_tests::kRecordName));
}

// A home under a name beyond ASCII, given only as USERPROFILE, as Windows gives it: on Windows
// the path must travel as UTF-16 from the environment to the file system, never through the ANSI
// code page.
TEST_F(KibProcess, UserProfileAloneNamesTheHomeEvenBeyondAscii) {
  // The bytes are UTF-8 and must go through path_from_utf8, since a path built from a plain char
  // string is read in the ANSI code page on Windows. The name holds a space as well.
  const std::filesystem::path profile =
      dir_.path() / fixture::path_from_utf8("Zo\xC3\xAB \xE5\xAE\xB6");
  // The profile folder has to exist first: kib makes ".zem" inside it, but not the folder itself.
  std::filesystem::create_directories(profile);
  const ProcessResult out = hook("{}", {{"ZEM_HOME", std::nullopt},
                                        {"HOME", std::nullopt},
                                        {"USERPROFILE", fixture::utf8(profile)}});
  expect_host_safe(out);
  EXPECT_TRUE(emitted(out)) << out.err;
  EXPECT_EQ(fixture::read_file(profile / ".zem" / kib_tests::kRecordName), kib_tests::kRecord);
}

TEST_F(KibProcess, BuiltInVersionWithoutOverride) {
  const ProcessResult out = hook("{}", {{"ZEM_OVERRIDE_PKG_VERSION", std::nullopt}});
  // KIB_VERSION is a string literal joined in at compile time, so this test and the binary must be
  // built with the same version.
  EXPECT_NE(out.out.find("<version>" KIB_VERSION "</version>"), std::string::npos) << out.out;
}

// One payload and what a first call makes of it. Not every row is bad input: some are valid but
// awkward, and must still prime or be skipped quietly.
struct BadInput {
  const char* label;
  // Built when the case runs: every test process instantiates the whole table.
  std::string (*payload)();
  // What a first run does: offers the primer, skips quietly (a subagent), or skips with a
  // diagnostic because it cannot read the payload.
  enum Expect { kPrimer, kQuiet, kUnreadable } expect;
};

// Names the case in reports and in CTest test names.
void PrintTo(const BadInput& row, std::ostream* os) {
  *os << row.label;
}

class KibBadInput : public KibProcess, public testing::WithParamInterface<BadInput> {};

// A call whose payload cannot be read spends nothing: no primer, no record, one line saying why.
TEST_P(KibBadInput, NeverBreaksTheHostNorSpendsThePrimerOnUnreadableInput) {
  const ProcessResult out = hook(GetParam().payload());
  const bool primer = GetParam().expect == BadInput::kPrimer;
  expect_host_safe(out);
  EXPECT_EQ(emitted(out), primer);
  // The record goes with the primer: a quiet skip must leave none, just like an unreadable
  // payload.
  EXPECT_EQ(std::filesystem::exists(record_file()), primer);
  if (GetParam().expect == BadInput::kUnreadable) {
    EXPECT_TRUE(out.err.starts_with("kib hook-check: cannot read the hook payload: ")) << out.err;
    // The first newline is the last character, so there is exactly one line. Empty text would pass
    // too (npos equals 0 - 1), so it is the prefix check above that demands a message.
    EXPECT_EQ(out.err.find('\n'), out.err.size() - 1) << out.err;
    EXPECT_NE(out.err.find("; primer not shown"), std::string::npos) << out.err;
  } else {
    EXPECT_EQ(out.err, "");
  }
}

// deep(2) is "[[]]". With a million levels, a parser that recurses once per level would run out of
// stack.
std::string deep(std::size_t levels) {
  return std::string(levels, '[') + std::string(levels, ']');
}

// `prefix` must open the object and end in a comma if it holds a member; the text added here
// closes the string, tool_input and the outer object. The content alone is 64 MiB.
std::string large_content(std::string_view prefix) {
  return std::string(prefix) + R"("tool_input":{"content":")" + std::string(64 << 20, 'x') + "\"}}";
}

// Labels become test names, so they must be unique and use only letters, digits and underscores.
// The nul_bytes row passes its length, 10, because a string built from the bare literal would stop
// at the NUL. The agent_id rows show that null counts as absent while any other type tried marks a
// subagent; an event name that is not a string, or is nested, is ignored. In
// deeply_nested_subagent the id follows the deep value, so the reader has to get past that to find
// it.
INSTANTIATE_TEST_SUITE_P(
    Table, KibBadInput,
    testing::Values(
        BadInput{"empty", [] { return std::string(); }, BadInput::kUnreadable},
        BadInput{"not_json", [] { return std::string("hello"); }, BadInput::kUnreadable},
        BadInput{"not_an_object", [] { return std::string("[1,2]"); }, BadInput::kUnreadable},
        BadInput{"truncated", [] { return std::string(R"({"session_id":"s)"); },
                 BadInput::kUnreadable},
        BadInput{"text_after_the_object", [] { return std::string("{} x"); },
                 BadInput::kUnreadable},
        BadInput{"invalid_utf8", [] { return std::string("{\"a\":\"\xFF\"}"); },
                 BadInput::kUnreadable},
        // Ctrl-Z ends a stream read in text mode on Windows: kib reads bytes, so it sees it.
        BadInput{"ctrl_z_after_the_object", [] { return std::string("{}\x1A"); },
                 BadInput::kUnreadable},
        BadInput{"crlf_between_members",
                 [] { return std::string("{\r\n\"agent_id\":\"a\"\r\n}\r\n"); }, BadInput::kQuiet},
        BadInput{"nul_bytes", [] { return std::string("{\"a\":\0\"b\"}", 10); },
                 BadInput::kUnreadable},
        BadInput{"large_top_level", [] { return large_content("{"); }, BadInput::kPrimer},
        BadInput{"large_truncated",
                 [] {
                   std::string text = large_content("{");
                   // Drops the closing quote and both braces, so the input ends inside the content
                   // string.
                   text.resize(text.size() - 3);
                   return text;
                 },
                 BadInput::kUnreadable},
        BadInput{"large_subagent", [] { return large_content(R"({"agent_id":"a",)"); },
                 BadInput::kQuiet},
        BadInput{"deeply_nested", [] { return deep(1000000); }, BadInput::kUnreadable},
        BadInput{"deeply_nested_in_object", [] { return R"({"x":)" + deep(1000000) + "}"; },
                 BadInput::kPrimer},
        BadInput{"deeply_nested_subagent",
                 [] { return R"({"x":)" + deep(1000000) + R"(,"agent_id":"a"})"; },
                 BadInput::kQuiet},
        BadInput{"agent_id_null", [] { return std::string(R"({"agent_id":null})"); },
                 BadInput::kPrimer},
        BadInput{"agent_id_number", [] { return std::string(R"({"agent_id":7})"); },
                 BadInput::kQuiet},
        BadInput{"agent_id_object", [] { return std::string(R"({"agent_id":{"id":"a"}})"); },
                 BadInput::kQuiet},
        BadInput{"agent_id_bool", [] { return std::string(R"({"agent_id":true})"); },
                 BadInput::kQuiet},
        BadInput{"event_pre_tool_use",
                 [] { return std::string(R"({"hook_event_name":"PreToolUse"})"); },
                 BadInput::kPrimer},
        BadInput{"event_not_a_string", [] { return std::string(R"({"hook_event_name":7})"); },
                 BadInput::kPrimer},
        BadInput{"event_nested",
                 [] { return std::string(R"({"tool_input":{"hook_event_name":"Stop"}})"); },
                 BadInput::kPrimer}),
    [](const auto& info) { return std::string(info.param.label); });

TEST_F(KibProcess, SteadyStateDrainsALargePayload) {
  ASSERT_TRUE(emitted(hook("{}")));
  // Far more than a pipe holds: if kib answered from the record and exited without reading, the
  // writer would be left with a broken pipe. Spaces alone are no payload, but only standard output
  // is checked here.
  const ProcessResult out = hook(std::string(64 << 20, ' '));
  expect_host_safe(out);
  EXPECT_EQ(out.out, "");
}

TEST_F(KibProcess, HomeThatCannotBeCreatedGivesNoPrimerAndOneDiagnostic) {
  fixture::write_file(dir_.path() / "file", "");
  // A regular file stands where a parent folder is needed, so creating the home fails for root
  // too.
  const ProcessResult out = hook("{}", {{"ZEM_HOME", fixture::utf8(dir_.path() / "file" / "zem")}});
  expect_host_safe(out);
  EXPECT_EQ(out.out, "");
  EXPECT_TRUE(out.err.starts_with("kib hook-check: cannot create directory ")) << out.err;
  EXPECT_EQ(out.err.find('\n'), out.err.size() - 1) << out.err;
}

TEST_F(KibProcess, RecordThatIsADirectoryGivesNoPrimer) {
  // Makes the home as well, with a folder at the record's name, which kib must neither replace nor
  // remove.
  std::filesystem::create_directories(record_file());
  const ProcessResult out = hook("{}");
  expect_host_safe(out);
  EXPECT_EQ(out.out, "");
  EXPECT_NE(out.err.find("primer not shown"), std::string::npos) << out.err;
  EXPECT_TRUE(std::filesystem::is_directory(record_file()));
}

TEST_F(KibProcess, NoHomeVariableGivesNoPrimer) {
  // All three variables have to go, as each can name the home on its own.
  const ProcessResult out = hook(
      "{}", {{"ZEM_HOME", std::nullopt}, {"HOME", std::nullopt}, {"USERPROFILE", std::nullopt}});
  expect_host_safe(out);
  EXPECT_EQ(out.out, "");
  EXPECT_NE(out.err.find("cannot locate the home"), std::string::npos);
}

TEST_F(KibProcess, NextWriterRemovesWhatADeadWriterLeft) {
  std::filesystem::create_directories(home());
  for (const char* name :
       {".last-seen-version.json.Xy12Ab.kib-tmp", ".last-seen-version.json.000000.kib-tmp"}) {
    // A record cut off in the middle, as a writer that died would leave it. The names to be
    // removed have exactly six characters between the record's name and ".kib-tmp".
    fixture::write_file(home() / name, "{\"ver");
  }
  // Files that only look alike stay: they are not the writer's (a person may keep a backup).
  const std::vector<std::string> mine = {
      // sorted, as leftovers() gives them
      ".last-seen-version.json.Xy12Ab.kib-tmp2", ".last-seen-version.json.Xy12Ab7.kib-tmp",
      "last-seen-version.json.Xy12Ab", "last-seen-version.json.backup",
      "last-seen-version.json.orig01"};
  for (const std::string& name : mine) {
    fixture::write_file(home() / name, "mine");
  }
  // The clean-up is checked after a call that writes; this one must prime to be a writer.
  EXPECT_TRUE(emitted(hook("{}")));
  // Order counts in this comparison, so a name added to `mine` must keep byte order: '.' sorts
  // before '7', and upper case before lower.
  EXPECT_EQ(leftovers(), mine);
}

// Both prefixes are matched with starts_with, so an empty one accepts any text rather than
// demanding silence.
struct CliCase {
  const char* label;
  std::vector<std::string> args;
  int status;
  std::string out_prefix;
  std::string err_prefix;
};

// Names the case in reports and in CTest test names.
void PrintTo(const CliCase& row, std::ostream* os) {
  *os << row.label;
}

class KibCli : public kib_tests::KibHome, public testing::WithParamInterface<CliCase> {};

TEST_P(KibCli, ExitsAndPrintsAsDocumented) {
  const ProcessResult out = run().command(GetParam().args);
  EXPECT_EQ(out.status.code(), GetParam().status);
  EXPECT_TRUE(out.out.starts_with(GetParam().out_prefix)) << out.out;
  EXPECT_TRUE(out.err.starts_with(GetParam().err_prefix)) << out.err;
  // A wrong command line must also show the usage on standard error and keep standard output
  // empty, which the empty out_prefix of those rows would not check.
  if (GetParam().status == 64) {
    EXPECT_NE(out.err.find("usage: kib <command>"), std::string::npos);
    EXPECT_EQ(out.out, "");
  }
}

// The version row ends its prefix with a newline, which pins the whole first line. "hook-chek"
// shows that a near miss is refused, not taken for hook-check.
INSTANTIATE_TEST_SUITE_P(
    Table, KibCli,
    testing::Values(
        CliCase{"help", {"--help"}, 0, "usage: kib <command>", ""},
        CliCase{"short_help", {"-h"}, 0, "usage: kib <command>", ""},
        CliCase{"help_word", {"help"}, 0, "usage: kib <command>", ""},
        CliCase{"version", {"--version"}, 0, "kib " KIB_VERSION "\n", ""},
        CliCase{"no_command", {}, 64, "", "kib: missing command"},
        CliCase{"unknown_command", {"hook-chek"}, 64, "", "kib: unknown command 'hook-chek'"},
        CliCase{"unknown_option", {"--verbose"}, 64, "", "kib: unknown option '--verbose'"}),
    [](const auto& info) { return std::string(info.param.label); });

}  // namespace
