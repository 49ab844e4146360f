// Proves that the primer scenarios catch faults: each row runs one scenario of a
// primer_first_run built against fake_kib, with the fault set in FAKE_KIB_FAULT, and demands
// the harness's exit status and the scenario's exact failure message.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <filesystem>
#include <sstream>
#include <string>
#include <system_error>
#include <vector>

#include "faults/fake_primer.hpp"
#include "harness/emulator.hpp"
#include "harness/platform.hpp"

namespace {

using faults::fake_envelope;
using faults::fake_primer;

// Scenario names, abbreviated for the table (FaultHarness checks them against the listing).
const std::string kFirstInstall = "first_install_emits_primer_and_writes_sentinel";
const std::string kEchoGuard = "kib_echo_commune_guard_skips_emission";
const std::string kPerchless = "no_sentinel_first_install_does_not_require_perch";
const std::string kBlurb = "primer_body_contains_verbatim_blurb";
const std::string kSecond = "second_invocation_does_not_re_prompt";
const std::string kPresent = "sentinel_present_no_emit";
const std::string kSubagent = "subagent_invocation_skips_primer";

// One row of the table: with `faults` active, `scenario` run alone must end as `message` says.
struct FaultCase {
  // Has to be unique and made of letters, digits and underscores, as GoogleTest demands of the
  // name of a parameterized test.
  std::string label;   // names the test
  // Handed over unchanged, so a row may combine faults with commas and add edits of the primer
  // text.
  std::string faults;  // FAKE_KIB_FAULT
  // The full name: it becomes a GoogleTest filter, and a row whose filter does not select exactly
  // one test fails.
  std::string scenario;
  // Compared whole, including whatever output of the fake the scenario quotes.
  std::string message;  // empty: the scenario must pass
};

// GoogleTest finds this by argument-dependent lookup and prints a row by its label; without it, a
// failure would show the raw bytes of the struct.
void PrintTo(const FaultCase& row, std::ostream* os) {
  *os << row.label;
}

// GoogleTest's JSON report escapes every byte above 0x7F of a message as its own \u00XX, so
// the parsed text holds one code point per original byte; this turns it back into the bytes.
std::string undo_byte_escapes(const std::string& text) {
  // Example: the bytes EF BF BD of U+FFFD arrive as the code points U+00EF, U+00BF and U+00BD,
  // which the parsed text holds as C3 AF, C2 BF and C2 BD. C3 AF gives (0x03 << 6) | 0x2F = 0xEF,
  // and the other two pairs give BF and BD.
  std::string bytes;
  for (std::size_t i = 0; i < text.size(); ++i) {
    // Unsigned, because where char is signed a byte such as 0xC3 would be negative and never equal
    // the constants below.
    const auto lead = static_cast<unsigned char>(text[i]);
    // C2 and C3 are the lead bytes of U+0080 to U+00FF, the range the report uses for single
    // bytes. ASCII is copied as it is, and so is a lead byte with nothing after it.
    if ((lead == 0xC2 || lead == 0xC3) && i + 1 < text.size()) {
      const auto next = static_cast<unsigned char>(text[++i]);
      bytes += static_cast<char>(((lead & 0x1F) << 6) | (next & 0x3F));
    } else {
      bytes += text[i];
    }
  }
  return bytes;
}

// What one harness run reported.
struct Verdict {
  // Stays -1 when the run ended without an exit code, for instance by a signal; that matches
  // neither 0 nor 101, the two results the tests ask for.
  int exit_code = -1;
  // Counted from the report, which lists the tests that the filter let through.
  int ran = 0;
  std::vector<std::string> failures;  // the messages, location line removed
};

// The programs these tests start; relative names are found beside this executable.
std::filesystem::path program(const char* configured) {
  return fixture::beside_this_executable(fixture::path_from_utf8(configured));
}

// Runs a harness executable as a child process and reads its verdict from GoogleTest's JSON report
// instead of its printed output. The fault list travels through the environment: the harness gets
// FAKE_KIB_FAULT, and the fake it starts reads the variable. An empty `faults` means a sound tool,
// an empty `filter` all scenarios.
Verdict run_scenarios(const char* executable, const std::string& faults,
                      const std::string& filter) {
  fixture::TempDir out_dir;
  // The report goes to a directory of this call's own, so runs side by side do not overwrite each
  // other's.
  const std::string report = fixture::utf8(out_dir.path() / "report.json");
  std::vector<std::string> args = {"--gtest_output=json:" + report};
  // GoogleTest takes an empty filter as one that matches no test, so the option is left out when
  // everything is to run.
  if (!filter.empty()) {
    args.push_back("--gtest_filter=primer_first_run." + filter);
  }
  const fixture::ProcessResult result =
      fixture::run_process(program(executable), args, {{"FAKE_KIB_FAULT", faults}}, "");
  Verdict verdict;
  verdict.exit_code = result.status.code().value_or(-1);
  // There is no report when the harness ended before GoogleTest could write one. The verdict then
  // keeps `ran` at 0, which fails the callers' own checks as well. ADD_FAILURE is used because the
  // ASSERT macros return without a value and do not compile in a function that returns one.
  const std::optional<std::string> text = fixture::read_file(report);
  if (!text) {
    ADD_FAILURE() << "no report; stdout:\n" << result.out << "\nstderr:\n" << result.err;
    return verdict;
  }
  const nlohmann::json json = nlohmann::json::parse(*text);
  // The report nests twice: "testsuites" holds the suites, and the "testsuite" of each holds its
  // tests. at() throws when a key is missing, which fails the calling test rather than counting
  // nothing.
  for (const auto& suite : json.at("testsuites")) {
    for (const auto& test : suite.at("testsuite")) {
      ++verdict.ran;
      // GoogleTest writes "failures" for a failed test only, hence the empty array as the default.
      for (const auto& failure : test.value("failures", nlohmann::json::array())) {
        std::string message = undo_byte_escapes(failure.at("failure").get<std::string>());
        // The first line of a failure is its file and line number, which would tie the table to
        // the layout of the scenarios' source. A text without a line feed stays whole, since npos
        // + 1 is 0.
        verdict.failures.push_back(message.substr(message.find('\n') + 1));
      }
    }
  }
  return verdict;
}

// Builds the rows with the same fake_primer, fake_envelope and replace_all that the fake uses, so
// a change of the primer's text moves the expected messages along with the output. What the
// scenarios themselves say is spelled out here and has to be changed together with them.
std::vector<FaultCase> fault_table() {
  // The version a sound fake reports in these scenarios; it must agree with the override they set,
  // as the fake puts that version into its primer and its record.
  const std::string primer = fake_primer("9.9.9");
  const std::string envelope = fake_envelope(primer);
  // What the fake shows and records under default_version, when it falls back to 0.0.1 and ignores
  // the override.
  const std::string old_primer = fake_primer("0.0.1");
  const std::string old_record = R"({"version":"0.0.1"})";
  // The record as the messages quote it: in double quotes, with the inner ones escaped. In a raw
  // string the backslashes are part of the text, so it reads "{\"version\":\"9.9.9\"}", outer
  // quotes included.
  const std::string seeded_debug = R"("{\"version\":\"9.9.9\"}")";
  // The primer with each (from, to) edit applied to every occurrence, as fake_kib applies them.
  auto edited = [&](std::initializer_list<std::pair<std::string, std::string>> edits) {
    // Starts from the sound primer on each call, so rows do not affect each other. The pairs must
    // repeat the row's drop and replace items exactly, down to the trailing space: "drop=/live "
    // goes with {"/live ", ""}.
    std::string text = primer;
    for (const auto& [from, to] : edits) {
      text = faults::replace_all(text, from, to);
    }
    return text;
  };
  // U+FFFD in UTF-8. The garbage_prefix line begins with the two invalid bytes FF and FE, each
  // replaced by one such character, which is why the row that quotes this line has it twice.
  const std::string ffff = "\xEF\xBF\xBD";

  // Rows with an empty message matter as much as the others: they pin down what a scenario has to
  // tolerate. With banner_highest the first-install scenario passes, since "[KIB SYSTEM - HIGHEST
  // PRIORITY]" does not contain "[KIB SYSTEM]", while the perch-less one looks for both. "/lively
  // " passes as it still contains "/live". The two rows with the primer on standard error add
  // no_sentinel, because a record written there would fail the scenario for another reason.
  return {
      // Exit status comes first, whatever the output held.
      {"exit_1_first_install", "exit_1", kFirstInstall,
       "exit non-zero: exit status: 1 stderr= stdout=" + envelope},
      {"exit_1_perchless", "exit_1", kPerchless, "exit non-zero: exit status: 1"},
      {"exit_1_present", "exit_1", kPresent, "exit non-zero: exit status: 1"},
      {"exit_1_second_first_run", "exit_1", kSecond, "assertion failed: out1.status.success()"},
      {"exit_1_second_run", "exit_1_when_seen", kSecond, "assertion failed: out2.status.success()"},
      {"exit_1_subagent", "exit_1", kSubagent, "exit non-zero: exit status: 1"},
      {"exit_1_echo", "exit_1", kEchoGuard, "exit non-zero: exit status: 1"},
      {"exit_1_blurb", "exit_1", kBlurb, "exit non-zero: exit status: 1"},
      {"killed_first_install", "killed", kFirstInstall,
       "exit non-zero: " + fixture::killed_description() + " stderr= stdout=" + envelope},
      {"killed_subagent", "killed", kSubagent, "exit non-zero: " + fixture::killed_description()},

      // The record of a shown primer.
      {"no_sentinel_first_install", "no_sentinel", kFirstInstall,
       "sentinel must be written at emit time (RHW-03 / T-rhw-05)"},
      {"no_sentinel_perchless", "no_sentinel", kPerchless,
       "sentinel must be written on perch-less first install"},
      {"no_sentinel_second", "no_sentinel", kSecond,
       "second invocation must NOT re-prompt; got: " + envelope},
      {"sentinel_not_utf8", "sentinel_invalid_utf8", kFirstInstall,
       "sentinel must be written at emit time (RHW-03 / T-rhw-05)"},
      {"sentinel_not_utf8_perchless", "sentinel_invalid_utf8", kPerchless,
       "sentinel must be written on perch-less first install"},
      {"sentinel_other_format", "sentinel_other_format", kFirstInstall, ""},
      {"sentinel_other_format_second", "sentinel_other_format", kSecond, ""},
      {"remembered_elsewhere", "remember_elsewhere", kSecond,
       "sentinel must exist after first emit"},
      {"default_version_first_install", "default_version", kFirstInstall,
       "sentinel must contain override version; got: " + old_record},
      {"default_version_perchless", "default_version", kPerchless,
       "sentinel must contain override version; got: " + old_record},
      {"default_version_second", "default_version", kSecond,
       "sentinel must contain override version; got: " + old_record},
      {"default_version_present", "default_version", kPresent,
       "already-primed run must NOT emit primer; got: " + fake_envelope(old_primer)},
      {"default_version_blurb", "default_version", kBlurb,
       "additionalContext must contain <version>9.9.9</version>; got: " + old_primer},

      // Only once.
      {"always_emit_present", "always_emit", kPresent,
       "already-primed run must NOT emit primer; got: " + envelope},
      {"always_emit_second", "always_emit", kSecond,
       "second invocation must NOT re-prompt; got: " + envelope},
      {"rewrite_sentinel", "rewrite_sentinel", kPresent,
       "assertion `left == right` failed: sentinel must be unchanged\n  left: " + seeded_debug +
           "\n right: " + R"("{\"version\":\"9.9.9\"}\n")"},
      {"rewrite_same", "rewrite_same", kPresent, ""},
      {"delete_sentinel", "delete_sentinel", kPresent,
       "cannot read the sentinel file after the run: it is missing, unreadable or not UTF-8"},

      // The skip guards.
      {"ignore_agent_id", "ignore_agent_id", kSubagent,
       "subagent must NOT see primer (RHW-06); got: " + envelope},
      {"ignore_echo", "ignore_echo", kEchoGuard,
       "KIB_ECHO_COMMUNE subprocess must NOT see primer; got: " + envelope},
      {"sentinel_on_skip_subagent", "sentinel_on_skip", kSubagent,
       "subagent path must skip sentinel write; sentinel: Some(" + seeded_debug + ")"},
      {"sentinel_on_skip_echo", "sentinel_on_skip", kEchoGuard,
       "guard must skip sentinel write (RHW-05); sentinel: Some(" + seeded_debug + ")"},
      {"ignore_agent_id_invalid_utf8", "ignore_agent_id,garbage_prefix", kSubagent,
       "subagent must NOT see primer (RHW-06); got: " + ffff + ffff + " log\n" + envelope},
      {"subagent_primer_on_stderr_only", "ignore_agent_id,stderr_only,no_sentinel", kSubagent, ""},
      {"echo_primer_on_stderr_only", "ignore_echo,stderr_only,no_sentinel", kEchoGuard, ""},

      // Wrappers and banners.
      {"kib_messages_first_install", "wrap_kib_messages", kFirstInstall,
       "primer must NOT be wrapped in <kib_messages>; got: <kib_messages>" + primer +
           "</kib_messages>"},
      {"kib_messages_perchless", "wrap_kib_messages", kPerchless,
       "primer must NOT be wrapped in <kib_messages>; got: <kib_messages>" + primer +
           "</kib_messages>"},
      {"kib_message_first_install", "wrap_kib_message", kFirstInstall, ""},
      {"kib_message_perchless", "wrap_kib_message", kPerchless,
       "primer must NOT be wrapped in <kib_message>; got: <kib_message from=\"kib\">" + primer +
           "</kib_message>"},
      {"priority_first_install", "priority", kFirstInstall, ""},
      {"priority_perchless", "priority", kPerchless,
       "primer must NOT carry priority classification; got: priority=\"high\" " + primer},
      {"banner_first_install", "banner_system", kFirstInstall,
       "primer must NOT contain [KIB SYSTEM] banner; got: [KIB SYSTEM] " + primer},
      {"banner_perchless", "banner_system", kPerchless,
       "primer must NOT contain [KIB SYSTEM] banner; got: [KIB SYSTEM] " + primer},
      {"highest_banner_first_install", "banner_highest", kFirstInstall, ""},
      {"highest_banner_perchless", "banner_highest", kPerchless,
       "primer must NOT contain [KIB SYSTEM - HIGHEST PRIORITY] banner; got: [KIB SYSTEM - "
       "HIGHEST "
       "PRIORITY] " +
           primer},

      // The envelope as the reader sees it.
      {"pretty_first_install", "pretty", kFirstInstall,
       "expected PreToolUse additionalContext envelope; stdout=" +
           fake_envelope(primer, "PreToolUse", 2) + " stderr="},
      {"pretty_perchless", "pretty", kPerchless,
       "perch-less first install MUST still emit the primer; stdout=" +
           fake_envelope(primer, "PreToolUse", 2)},
      {"pretty_blurb", "pretty", kBlurb,
       "expected PreToolUse envelope; stdout=" + fake_envelope(primer, "PreToolUse", 2)},
      {"pretty_second", "pretty", kSecond, ""},
      {"other_event_first_install", "other_event", kFirstInstall,
       "expected PreToolUse additionalContext envelope; stdout=" +
           fake_envelope(primer, "PostToolUse") + " stderr="},
      {"other_event_blurb", "other_event", kBlurb,
       "expected PreToolUse envelope; stdout=" + fake_envelope(primer, "PostToolUse")},
      {"first_envelope_without_context", "first_no_context", kFirstInstall,
       "expected PreToolUse additionalContext envelope; stdout="
       "{\"hookSpecificOutput\":{\"hookEventName\":\"PreToolUse\"}}\n" +
           envelope + " stderr="},
      {"first_envelope_number_context", "context_number", kPerchless,
       "perch-less first install MUST still emit the primer; stdout="
       "{\"hookSpecificOutput\":{\"hookEventName\":\"PreToolUse\",\"additionalContext\":42}}"
       "\n" +
           envelope},
      {"plain_text_first_install", "plain_text", kFirstInstall,
       "expected PreToolUse additionalContext envelope; stdout=" + primer + "\n stderr="},
      {"plain_text_second", "plain_text", kSecond, ""},
      {"escaped_marker_first_install", "escaped_marker", kFirstInstall, ""},
      {"escaped_marker_blurb", "escaped_marker", kBlurb, ""},
      {"escaped_marker_second", "escaped_marker", kSecond,
       "first invocation must emit primer; got: " +
           faults::replace_all(faults::replace_all(envelope, "<", "\\u003c"), ">", "\\u003e")},
      {"stderr_only_first_install", "stderr_only", kFirstInstall,
       "expected PreToolUse additionalContext envelope; stdout= stderr=" + envelope},
      {"stderr_only_second", "stderr_only", kSecond, "first invocation must emit primer; got: "},
      // The record kept although the answer never reached the host.
      {"answer_lost_first_install", "answer_lost", kFirstInstall,
       "expected PreToolUse additionalContext envelope; stdout= stderr="},
      {"answer_lost_perchless", "answer_lost", kPerchless,
       "perch-less first install MUST still emit the primer; stdout="},
      {"answer_lost_second", "answer_lost", kSecond, "first invocation must emit primer; got: "},
      {"answer_lost_present", "answer_lost", kPresent, ""},
      {"answer_lost_subagent", "answer_lost", kSubagent, ""},
      {"uppercase_marker_first_install", "uppercase_marker", kFirstInstall,
       "additionalContext must contain <zem-primer>; got: " +
           edited({{"<zem-primer>", "<ZEM-PRIMER>"}})},
      {"uppercase_marker_second", "uppercase_marker", kSecond,
       "first invocation must emit primer; got: " +
           fake_envelope(edited({{"<zem-primer>", "<ZEM-PRIMER>"}}))},
      {"crlf_first_install", "crlf", kFirstInstall, ""},
      {"crlf_blurb", "crlf", kBlurb, ""},
      {"log_lines_first_install", "log_lines", kFirstInstall, ""},
      {"log_lines_blurb", "log_lines", kBlurb, ""},
      {"invalid_utf8_before_envelope", "garbage_prefix", kFirstInstall, ""},

      // The wording, in the order it is tested.
      {"missing_clear_and_header", "drop=/clear ,drop=--- ZEM Getting Started --- ", kBlurb,
       "additionalContext must contain literal `/clear`; got: " +
           edited({{"/clear ", ""}, {"--- ZEM Getting Started --- ", ""}})},
      {"missing_commune_and_send", "drop=/commune ,drop=/send ", kBlurb,
       "additionalContext must contain literal `/commune`; got: " +
           edited({{"/commune ", ""}, {"/send ", ""}})},
      {"commands_only_outside_context", "drop=/live ,log_lines", kBlurb,
       "additionalContext must contain literal `/live`; got: " + edited({{"/live ", ""}})},
      {"live_inside_longer_word", "replace=/live =>/lively ", kBlurb, ""},
      {"missing_header", "drop=--- ZEM Getting Started --- ", kBlurb,
       "additionalContext must contain the verbatim header; got: " +
           edited({{"--- ZEM Getting Started --- ", ""}})},
      {"header_lower_case", "replace=ZEM Getting Started=>ZEM getting started", kBlurb,
       "additionalContext must contain the verbatim header; got: " +
           edited({{"ZEM Getting Started", "ZEM getting started"}})},
      {"header_without_dashes", "replace=--- ZEM Getting Started ---=>ZEM Getting Started", kBlurb,
       "additionalContext must contain the verbatim header; got: " +
           edited({{"--- ZEM Getting Started ---", "ZEM Getting Started"}})},
      {"question_reworded", "replace=brief primer=>short primer", kBlurb,
       "additionalContext must contain exact question wording; got: " +
           edited({{"brief primer", "short primer"}})},
      {"yes_without_quotes", "replace=\"Yes\"=>Yes", kBlurb,
       "additionalContext must contain \"Yes\" label; got: " + edited({{"\"Yes\"", "Yes"}})},
      {"skip_without_quotes", "replace=\"Skip\"=>Skip", kBlurb,
       "additionalContext must contain \"Skip\" label; got: " + edited({{"\"Skip\"", "Skip"}})},

      // The kibery directory.
      {"kibery_required_first_install", "kibery_required", kFirstInstall,
       "expected PreToolUse additionalContext envelope; stdout= stderr="},
      {"kibery_required_perchless", "kibery_required", kPerchless,
       "perch-less first install MUST still emit the primer; stdout="},
      {"creates_kibery", "creates_kibery", kPerchless, ""},

      // The runner under strain.
      {"flood_first_install", "flood", kFirstInstall, ""},
      {"flood_subagent", "flood", kSubagent, ""},
      {"never_reads_input", "no_stdin_read", kFirstInstall, ""},
  };
}

// The scenarios as the executable lists them, in its order.
std::vector<std::string> listed_scenarios() {
  // With this option GoogleTest prints the names and runs no test, so no fault has to be set.
  const fixture::ProcessResult result =
      fixture::run_process(program(PRIMER_VS_FAKE), {"--gtest_list_tests"}, {}, "");
  std::vector<std::string> names;
  std::istringstream lines(result.out);
  std::string line;
  while (std::getline(lines, line)) {
    // Suite names start in the first column and test names are indented by two spaces.
    if (line.starts_with("  ")) {
      // The name ends at a space, where GoogleTest may add a remark, or at the carriage return
      // that getline leaves on Windows. For "  abc\r" the search finds position 5, and 5 - 2 gives
      // the length 3. When neither is found, npos - 2 is still larger than any line, and substr
      // takes the rest.
      names.push_back(line.substr(2, line.find_first_of(" \r", 2) - 2));
    }
  }
  return names;
}

// The fixture needs no state: whatever a row requires is in its FaultCase, and each run has a
// process of its own.
class FaultTable : public testing::TestWithParam<FaultCase> {};

TEST_P(FaultTable, ScenarioGivesExpectedVerdict) {
  const FaultCase& row = GetParam();
  const Verdict verdict = run_scenarios(PRIMER_VS_FAKE, row.faults, row.scenario);
  // Without this, a row that expects a pass could succeed with a scenario name that matches
  // nothing, as a run of no tests has no failures either. It also stops here when the report was
  // missing.
  ASSERT_EQ(verdict.ran, 1);
  if (row.message.empty()) {
    EXPECT_EQ(verdict.exit_code, 0);
    // front() is evaluated only if the check fails, and then there is a failure to show.
    EXPECT_TRUE(verdict.failures.empty()) << verdict.failures.front();
  } else {
    // The harness ends with 101 when a scenario fails, not with GoogleTest's usual 1, so the
    // number also tells that the harness itself got to its end.
    EXPECT_EQ(verdict.exit_code, 101);
    // Fatal, because front() of an empty vector below would be undefined. Exactly one failure also
    // shows that a scenario stops at the first demand not met: the row that drops both "/clear"
    // and the header expects the message about "/clear" alone.
    ASSERT_EQ(verdict.failures.size(), 1U);
    EXPECT_EQ(verdict.failures.front(), row.message);
  }
}

INSTANTIATE_TEST_SUITE_P(Faults, FaultTable, testing::ValuesIn(fault_table()),
                         [](const testing::TestParamInfo<FaultCase>& info) {
                           // Names a test by its row, as in
                           // Faults/FaultTable.ScenarioGivesExpectedVerdict/exit_1_echo, where
                           // GoogleTest would otherwise number them; a filter then keeps its
                           // meaning when rows are inserted.
                           return info.param.label;
                         });

// Each scenario the executable lists passes alone against a sound tool, and the table has a row
// in which it catches a fault; the table names no scenario the executable lacks.
TEST(FaultHarness, EveryListedScenarioPassesSoundAndCatchesAFault) {
  const std::vector<std::string> listed = listed_scenarios();
  // An empty list would let the first loop pass without checking anything.
  ASSERT_FALSE(listed.empty());
  // The order counts because OneFailingScenarioLeavesTheOthersRunningAndExits101 relies on
  // scenarios that follow the failing one.
  EXPECT_TRUE(std::is_sorted(listed.begin(), listed.end()));
  const std::vector<FaultCase> table = fault_table();
  for (const std::string& scenario : listed) {
    // Adds the scenario's name to whatever fails in this turn of the loop, as the checks below do
    // not mention it.
    SCOPED_TRACE(scenario);
    // The run without faults shows that the failures in the table come from the faults and not
    // from the scenario itself.
    const Verdict verdict = run_scenarios(PRIMER_VS_FAKE, "", scenario);
    EXPECT_EQ(verdict.exit_code, 0);
    EXPECT_EQ(verdict.ran, 1);
    EXPECT_TRUE(verdict.failures.empty()) << verdict.failures.front();
    // A row with an empty message does not count, as it shows what the scenario lets through and
    // not what it catches. A scenario added to the executable therefore fails here until the table
    // has a row for it with a message.
    EXPECT_TRUE(std::any_of(table.begin(), table.end(), [&](const FaultCase& row) {
      return row.scenario == scenario && !row.message.empty();
    })) << "no row in which it catches a fault";
  }
  // The other direction: a scenario that was renamed or removed is reported here with the label of
  // each row that still names it.
  for (const FaultCase& row : table) {
    EXPECT_NE(std::find(listed.begin(), listed.end(), row.scenario), listed.end())
        << row.label << " names a scenario the executable does not list: " << row.scenario;
  }
}

TEST(FaultHarness, OneFailingScenarioLeavesTheOthersRunningAndExits101) {
  // The echo-guard scenario is second in the table and fails while holding ENV_LOCK; the ones
  // after it must still take the lock and pass.
  const Verdict verdict = run_scenarios(PRIMER_VS_FAKE, "ignore_echo", "");
  EXPECT_EQ(verdict.exit_code, 101);
  // Compared with the listing and not with a fixed number, so a new scenario needs no change here.
  // A harness that stopped at the first failure would report fewer.
  EXPECT_EQ(verdict.ran, static_cast<int>(listed_scenarios().size()));
  // ignore_echo changes the fake only where KIB_ECHO_COMMUNE has a value, so a second failure
  // would mean that the variable leaked from its scenario into a later one.
  ASSERT_EQ(verdict.failures.size(), 1U);
  // The beginning is enough, as the table already compares the full message.
  EXPECT_TRUE(
      verdict.failures.front().starts_with("KIB_ECHO_COMMUNE subprocess must NOT see primer"))
      << verdict.failures.front();
}

// Runs the scenarios in one process, unlike the table, and so notices when one leaves something
// behind that upsets the next.
TEST(FaultHarness, AllScenariosPassingExits0) {
  const Verdict verdict = run_scenarios(PRIMER_VS_FAKE, "", "");
  EXPECT_EQ(verdict.exit_code, 0);
  EXPECT_EQ(verdict.ran, static_cast<int>(listed_scenarios().size()));
  EXPECT_TRUE(verdict.failures.empty());
}

TEST(FaultHarness, UnknownFaultIsRejectedByTheFake) {
  // Guards the table itself: a mistyped fault must not pass as a sound tool.
  const Verdict verdict = run_scenarios(PRIMER_VS_FAKE, "no_such_fault", kFirstInstall);
  // The fake's own status is 99; the harness reports it as a failed scenario and still ends with
  // 101.
  EXPECT_EQ(verdict.exit_code, 101);
  ASSERT_EQ(verdict.failures.size(), 1U);
  // The quoted standard error shows that the 99 came from parse_faults. The first-install scenario
  // is used because its message quotes that stream.
  EXPECT_TRUE(
      verdict.failures.front().starts_with("exit non-zero: exit status: 99 stderr=fake_kib: "
                                           "unknown fault 'no_such_fault'"))
      << verdict.failures.front();
}

// Uses a harness built with a path at which there is no kib, and expects the message about the
// binary rather than one about a failed start.
TEST(FaultHarness, MissingKibFailsBeforeAnyChildStarts) {
  const Verdict verdict = run_scenarios(PRIMER_NO_KIB, "", kFirstInstall);
  EXPECT_EQ(verdict.exit_code, 101);
  ASSERT_EQ(verdict.failures.size(), 1U);
  // Resolved against this executable's directory, like the programs these tests start; the message
  // has to show the same full path.
  const std::filesystem::path missing = program(MISSING_KIB_PATH);
  std::error_code why;
  (void)std::filesystem::status(missing, why);
  // Checks the premise that the file is indeed missing, and by the portable condition, since the
  // error numbers differ between systems.
  EXPECT_EQ(why, std::errc::no_such_file_or_directory) << why.message();
  // The reason is taken from the error just obtained, so the comparison holds for each system's
  // own wording.
  EXPECT_EQ(verdict.failures.front(), "kib binary must be built: cannot find kib at \"" +
                                          fixture::utf8(missing) + "\": " + why.message());
}

TEST(FaultHarness, KibThatCannotBeStartedIsASpawnFailure) {
  if (fixture::under_qemu()) {
    GTEST_SKIP() << "under " << *fixture::emulator()
                 << ", posix_spawn reports a program that cannot be executed as a child that "
                    "exits 127, not as an error of its own";
  }
  // The second-invocation scenario is chosen for its message on a failed start, which the
  // comparison below quotes in full.
  const Verdict verdict = run_scenarios(PRIMER_KIB_NOT_EXECUTABLE, "", kSecond);
  EXPECT_EQ(verdict.exit_code, 101);
  ASSERT_EQ(verdict.failures.size(), 1U);
  // Only the error number is fixed by the build; its text comes from os_category(), so the
  // expected message follows the system's wording.
  EXPECT_EQ(verdict.failures.front(),
            "kib hook-check subprocess failed to spawn: cannot start " +
                fixture::utf8(program(NOT_EXECUTABLE_KIB_PATH)) + ": " +
                std::error_code(NOT_EXECUTABLE_ERROR, fixture::os_category()).message());
}

TEST(FaultHarness, UnrecognisedArgumentExits101) {
  const fixture::ProcessResult result =
      fixture::run_process(program(PRIMER_VS_FAKE), {"--no-such-option"}, {}, "");
  // code() may hold no value; an empty optional differs from 101, so a harness that was killed
  // fails this check too.
  EXPECT_EQ(result.status.code(), 101);
  // The message has to name the option, so that a typing error on the command line can be found.
  EXPECT_NE(result.err.find("--no-such-option"), std::string::npos);
}

}  // namespace
