// primer_first_run: pins the first-run primer of `kib hook-check` from the outside.
//
// Each scenario starts the real kib as a child process in a fresh temporary home and judges its
// exit status, its standard output and the sentinel file it leaves. A scenario fails by
// throwing; its one message is what the report shows. The executable exits with 0 when every
// scenario that ran passed and with 101 otherwise.
//
// The failure messages are fixed texts, kept byte for byte: build servers and people search
// reports for them, and the tags in some (RHW-03, T-rhw-05, ...) name the requirement and its
// test case in the project's requirements list. Reword one and those searches find nothing.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <exception>
#include <mutex>
#include <string>
#include <string_view>

#include "harness/hook_fixture.hpp"
#include "harness/text_forms.hpp"

namespace {

using fixture::debug_form;
using fixture::decode_utf8_lossy;
using fixture::ENV_LOCK;
using fixture::EnvGuard;
using fixture::extract_pretooluse_context;
using fixture::ExtraEnv;
using fixture::fail;
using fixture::HookOutput;
using fixture::optional_debug_form;
using fixture::read_sentinel_file;
using fixture::run_hook_check;
using fixture::TempDir;
using fixture::write_sentinel_file;

// Passed to each EnvGuard as the version override, seeded into the sentinel by
// sentinel_present_no_emit and searched for in the sentinels the runs leave. The literal
// <version>9.9.9</version> in kWording repeats it, so the two have to change together.
constexpr std::string_view kVersion = "9.9.9";
constexpr std::string_view kPrimerMarker = "<zem-primer>";

// Plain, case-sensitive substring search. An empty part is found in any text, so a check with an
// empty needle would prove nothing.
bool contains(std::string_view text, std::string_view part) {
  return text.find(part) != std::string_view::npos;
}

// Defines a scenario body and records the line of its name for the report.
#define SCENARIO(name)                  \
  void name();                          \
  constexpr int name##_line = __LINE__; \
  void name()

SCENARIO(first_install_emits_primer_and_writes_sentinel) {
  // Locals are destroyed in reverse order: first the environment guard, then the temporary
  // directory, then this lock. The lock is therefore held for as long as the guard exists, also
  // when fail() leaves the body by an exception. Keep it the first declaration.
  std::lock_guard hold(ENV_LOCK);
  TempDir tmp;
  EnvGuard guard(tmp.path(), tmp.path(), std::string(kVersion));

  // A sentinel that is already there suppresses the primer, as sentinel_present_no_emit pins, so a
  // first run means something only from a home without one.
  if (read_sentinel_file(tmp.path())) {
    fail("precondition: sentinel must be absent");
  }
  const HookOutput out = run_hook_check(tmp.path(), R"({"session_id":"sess-perchless"})", {});
  const std::string stdout_text = decode_utf8_lossy(out.stdout_bytes);
  const std::string stderr_text = decode_utf8_lossy(out.stderr_bytes);
  // The exit status is judged before the output, so a call that failed is reported with its status
  // and its error text and not as a missing envelope.
  if (!out.status.success()) {
    fail("exit non-zero: " + out.status.describe() + " stderr=" + stderr_text +
         " stdout=" + stdout_text);
  }
  const std::optional<std::string> context = extract_pretooluse_context(stdout_text);
  if (!context) {
    fail("expected PreToolUse additionalContext envelope; stdout=" + stdout_text +
         " stderr=" + stderr_text);
  }
  // The checks from here on look at the extracted context and not at the raw output, so the marker
  // has to be inside the PreToolUse envelope to count.
  if (!contains(*context, kPrimerMarker)) {
    fail("additionalContext must contain <zem-primer>; got: " + *context);
  }
  if (contains(*context, "<kib_messages>")) {
    fail("primer must NOT be wrapped in <kib_messages>; got: " + *context);
  }
  if (contains(*context, "[KIB SYSTEM]")) {
    fail("primer must NOT contain [KIB SYSTEM] banner; got: " + *context);
  }
  const std::optional<std::string> sentinel = read_sentinel_file(tmp.path());
  if (!sentinel) {
    fail("sentinel must be written at emit time (RHW-03 / T-rhw-05)");
  }
  // Only the presence of the version is pinned; the rest of the sentinel's content may change
  // without failing this scenario.
  if (!contains(*sentinel, kVersion)) {
    fail("sentinel must contain override version; got: " + *sentinel);
  }
}

SCENARIO(no_sentinel_first_install_does_not_require_perch) {
  std::lock_guard hold(ENV_LOCK);
  TempDir tmp;
  EnvGuard guard(tmp.path(), tmp.path(), std::string(kVersion));

  const std::filesystem::path kibery = tmp.path() / "kibery";
  // Without this check the scenario could pass with the directory present, and would then say
  // nothing about an install that lacks it.
  if (fixture::entry_exists(kibery)) {
    fail("precondition: kibery/ must not exist (true perch-less first-install)");
  }
  if (read_sentinel_file(tmp.path())) {
    fail("assertion failed: read_sentinel_file(tmp.path()).is_none()");
  }
  const HookOutput out = run_hook_check(tmp.path(), R"({"session_id":"sess-no-perch"})", {});
  if (!out.status.success()) {
    fail("exit non-zero: " + out.status.describe());
  }
  const std::string stdout_text = decode_utf8_lossy(out.stdout_bytes);
  const std::optional<std::string> context = extract_pretooluse_context(stdout_text);
  if (!context) {
    fail("perch-less first install MUST still emit the primer; stdout=" + stdout_text);
  }
  if (!contains(*context, kPrimerMarker)) {
    fail("additionalContext must contain <zem-primer>; got: " + *context);
  }
  // "<kib_message" is a prefix of "<kib_messages>": the plural is tested first so it is named.
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 5> kForbidden{{
      {"<kib_messages>", "primer must NOT be wrapped in <kib_messages>; got: "},
      {"<kib_message", "primer must NOT be wrapped in <kib_message>; got: "},
      {"priority=\"", "primer must NOT carry priority classification; got: "},
      {"[KIB SYSTEM]", "primer must NOT contain [KIB SYSTEM] banner; got: "},
      {"[KIB SYSTEM - HIGHEST PRIORITY]",
       "primer must NOT contain [KIB SYSTEM - HIGHEST PRIORITY] banner; got: "},
  }};
  // The first form found ends the scenario, so the order of the table decides which message is
  // reported. The two banner forms need a row each: in the longer one SYSTEM is followed by a
  // space and not by a bracket, so a search for [KIB SYSTEM] does not find it.
  for (const auto& [form, message] : kForbidden) {
    if (contains(*context, form)) {
      fail(std::string(message) + *context);
    }
  }
  const std::optional<std::string> sentinel = read_sentinel_file(tmp.path());
  if (!sentinel) {
    fail("sentinel must be written on perch-less first install");
  }
  if (!contains(*sentinel, kVersion)) {
    fail("sentinel must contain override version; got: " + *sentinel);
  }
}

SCENARIO(sentinel_present_no_emit) {
  std::lock_guard hold(ENV_LOCK);
  TempDir tmp;
  EnvGuard guard(tmp.path(), tmp.path(), std::string(kVersion));

  write_sentinel_file(tmp.path(), kVersion);
  // The seeded file is read back and this text, not kVersion, is the reference for the comparison
  // after the run. The scenario thus holds whatever form write_sentinel_file gives the content.
  const std::optional<std::string> before = read_sentinel_file(tmp.path());
  if (!before) {
    fail("cannot read back the seeded sentinel file: it is missing, unreadable or not UTF-8");
  }
  const HookOutput out = run_hook_check(tmp.path(), R"({"session_id":"sess-already-primed"})", {});
  if (!out.status.success()) {
    fail("exit non-zero: " + out.status.describe());
  }
  const std::string stdout_text = decode_utf8_lossy(out.stdout_bytes);
  // The whole output is searched, not an extracted context, so a primer printed outside a valid
  // envelope is caught too.
  if (contains(stdout_text, kPrimerMarker)) {
    fail("already-primed run must NOT emit primer; got: " + stdout_text);
  }
  const std::optional<std::string> after = read_sentinel_file(tmp.path());
  if (!after) {
    fail("cannot read the sentinel file after the run: it is missing, unreadable or not UTF-8");
  }
  // An exact comparison: a run that rewrote the sentinel with the same version but in another
  // form, say with one more space, would fail here.
  if (*before != *after) {
    fail("assertion `left == right` failed: sentinel must be unchanged\n  left: " +
         debug_form(*before) + "\n right: " + debug_form(*after));
  }
}

// Unlike sentinel_present_no_emit, nothing is seeded: the second call meets only what the first
// call left in the same home. This ties the writing of the sentinel to the reading of it.
SCENARIO(second_invocation_does_not_re_prompt) {
  std::lock_guard hold(ENV_LOCK);
  TempDir tmp;
  EnvGuard guard(tmp.path(), tmp.path(), std::string(kVersion));

  constexpr std::string_view kPayload = R"({"session_id":"sess-twice"})";
  const HookOutput out1 = run_hook_check(tmp.path(), kPayload, {});
  if (!out1.status.success()) {
    fail("assertion failed: out1.status.success()");
  }
  const std::string stdout1 = decode_utf8_lossy(out1.stdout_bytes);
  // This also gives the negative searches of raw output their worth. It shows that the marker
  // appears there literally when the primer is emitted; were it escaped in the output, those
  // searches would pass whatever was printed.
  if (!contains(stdout1, kPrimerMarker)) {
    fail("first invocation must emit primer; got: " + stdout1);
  }
  const HookOutput out2 = run_hook_check(tmp.path(), kPayload, {});
  if (!out2.status.success()) {
    fail("assertion failed: out2.status.success()");
  }
  const std::string stdout2 = decode_utf8_lossy(out2.stdout_bytes);
  if (contains(stdout2, kPrimerMarker)) {
    fail("second invocation must NOT re-prompt; got: " + stdout2);
  }
  // Read after both calls, so it also shows that the second call did not remove the record made by
  // the first.
  const std::optional<std::string> sentinel = read_sentinel_file(tmp.path());
  if (!sentinel) {
    fail("sentinel must exist after first emit");
  }
  if (!contains(*sentinel, kVersion)) {
    fail("sentinel must contain override version; got: " + *sentinel);
  }
}

// The two skip guards share their steps; only inputs and messages differ.
struct SkipCase {
  std::string_view payload;
  // Additional environment for the child call; empty when the payload alone should cause the skip.
  ExtraEnv extra;
  // Both messages are prefixes: run_skip_case appends the offending output to this one and the
  // sentinel's content to the next, so each ends where that text is to follow.
  std::string_view primer_message;
  std::string_view sentinel_message;
};

// Starts from a home without a sentinel, where an ordinary call would emit the primer, so that
// silence can be put down to the case's payload or environment. It takes ENV_LOCK itself, which is
// why the scenarios calling it do not.
void run_skip_case(const SkipCase& skip) {
  std::lock_guard hold(ENV_LOCK);
  TempDir tmp;
  EnvGuard guard(tmp.path(), tmp.path(), std::string(kVersion));

  if (read_sentinel_file(tmp.path())) {
    fail("assertion failed: read_sentinel_file(tmp.path()).is_none()");
  }
  const HookOutput out = run_hook_check(tmp.path(), skip.payload, skip.extra);
  // A skipped primer is still a successful call: the guard must not show up as an error status.
  if (!out.status.success()) {
    fail("exit non-zero: " + out.status.describe());
  }
  const std::string stdout_text = decode_utf8_lossy(out.stdout_bytes);
  if (contains(stdout_text, kPrimerMarker)) {
    fail(std::string(skip.primer_message) + stdout_text);
  }
  // Silence alone is not enough. A sentinel written by a skipped call would keep the primer from
  // the next ordinary call, and the user would never be shown it.
  if (read_sentinel_file(tmp.path())) {
    // The message shows a second reading, taken now.
    fail(std::string(skip.sentinel_message) + optional_debug_form(read_sentinel_file(tmp.path())));
  }
}

// The payload differs from an ordinary one by its agent_id field, and no extra environment is
// given, so that field is what has to trigger the skip.
SCENARIO(subagent_invocation_skips_primer) {
  run_skip_case({R"({"session_id":"sess-parent","agent_id":"sub-1"})",
                 {},
                 "subagent must NOT see primer (RHW-06); got: ",
                 "subagent path must skip sentinel write; sentinel: "});
}

// Here the payload is an ordinary one without agent_id, so only the environment variable can
// account for the skip.
SCENARIO(kib_echo_commune_guard_skips_emission) {
  run_skip_case({R"({"session_id":"sess-echo"})",
                 {{"KIB_ECHO_COMMUNE", "1"}},
                 "KIB_ECHO_COMMUNE subprocess must NOT see primer; got: ",
                 "guard must skip sentinel write (RHW-05); sentinel: "});
}

SCENARIO(primer_body_contains_verbatim_blurb) {
  std::lock_guard hold(ENV_LOCK);
  TempDir tmp;
  EnvGuard guard(tmp.path(), tmp.path(), std::string(kVersion));

  const HookOutput out = run_hook_check(tmp.path(), R"({"session_id":"sess-verbatim"})", {});
  if (!out.status.success()) {
    fail("exit non-zero: " + out.status.describe());
  }
  const std::string stdout_text = decode_utf8_lossy(out.stdout_bytes);
  const std::optional<std::string> context = extract_pretooluse_context(stdout_text);
  if (!context) {
    fail("expected PreToolUse envelope; stdout=" + stdout_text);
  }
  static constexpr std::array<std::string_view, 6> kCommands = {
      "/live", "/clear", "/commune", "/list-agents", "/send", "/signoff"};
  for (std::string_view command : kCommands) {
    // The first command missing is the one named in the report; those after it are not looked at,
    // since fail() throws.
    if (!contains(*context, command)) {
      fail("additionalContext must contain literal `" + std::string(command) +
           "`; got: " + *context);
    }
  }
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 5> kWording{{
      {"--- ZEM Getting Started ---", "additionalContext must contain the verbatim header; got: "},
      {"The ZEM plugin is installed! Do you want a brief primer?",
       "additionalContext must contain exact question wording; got: "},
      {"\"Yes\"", "additionalContext must contain \"Yes\" label; got: "},
      {"\"Skip\"", "additionalContext must contain \"Skip\" label; got: "},
      {"<version>9.9.9</version>",
       "additionalContext must contain <version>9.9.9</version>; got: "},
  }};
  for (const auto& [required, message] : kWording) {
    // The quotation marks around Yes and No-style labels are part of the searched text, so the
    // bare word elsewhere in the primer does not satisfy a row.
    if (!contains(*context, required)) {
      fail(std::string(message) + *context);
    }
  }
}

struct Scenario {
  std::string_view name;
  // A plain function pointer, which lets the whole table be a compile-time constant and be checked
  // by the static_assert below it.
  void (*body)();
  int line;
};

// The argument is a function name; it cannot be parenthesised where it is pasted.
// NOLINTBEGIN(bugprone-macro-parentheses)
// clang-format off
#define ENTRY(name) Scenario{#name, &name, name##_line}
// clang-format on
// NOLINTEND(bugprone-macro-parentheses)

// In ascending byte order of the names; the harness is given them in this order.
constexpr std::array kScenarios = {
    ENTRY(first_install_emits_primer_and_writes_sentinel),
    ENTRY(kib_echo_commune_guard_skips_emission),
    ENTRY(no_sentinel_first_install_does_not_require_perch),
    ENTRY(primer_body_contains_verbatim_blurb),
    ENTRY(second_invocation_does_not_re_prompt),
    ENTRY(sentinel_present_no_emit),
    ENTRY(subagent_invocation_skips_primer),
};
// Stops the build when an entry is added out of place. For example,
// second_invocation_does_not_re_prompt must precede sentinel_present_no_emit, because at the third
// character c is less than n.
static_assert(std::is_sorted(kScenarios.begin(), kScenarios.end(),
                             [](const Scenario& a, const Scenario& b) { return a.name < b.name; }));

// Runs one body and hands its one message, if any, to the harness as a fatal failure reported
// at the scenario's line.
class ScenarioTest : public testing::Test {
 public:
  // Keeps a reference and no copy, so the scenario must outlive the test object. The elements of
  // kScenarios do, having static storage; a temporary would not.
  explicit ScenarioTest(const Scenario& scenario) : scenario_(scenario) {}

  void TestBody() override {
    std::string failure;
    try {
      scenario_.body();
      return;
    } catch (const std::exception& error) {
      // Copied into the string because the exception object, and the text what() points to, may be
      // gone once the handler ends.
      failure = error.what();
    } catch (...) {
      failure = "scenario ended by an exception of unknown type";
    }
    GTEST_MESSAGE_AT_(__FILE__, scenario_.line, failure.c_str(),
                      testing::TestPartResult::kFatalFailure);
  }

 private:
  const Scenario& scenario_;
};

// InitGoogleTest acts on these spellings but leaves them in argv, so without this exception main
// would reject a request for help as an unrecognised argument.
bool is_help_flag(std::string_view arg) {
  return arg == "--help" || arg == "-h" || arg == "-?" || arg == "/?" || arg == "--gtest_help" ||
         arg == "-gtest_help";
}

}  // namespace

int main(int argc, char** argv) {
  constexpr int kExitFailed = 101;
  // Must come before the loop: it removes the flags it recognises, such as --gtest_filter, and
  // lowers argc to match. Run the other way round, the loop would refuse them.
  testing::InitGoogleTest(&argc, argv);
  // GoogleTest leaves what it did not recognise in argv; this program takes no arguments.
  for (int i = 1; i < argc; ++i) {
    if (!is_help_flag(argv[i])) {
      std::fprintf(stderr, "primer_first_run: unrecognised argument '%s'\n", argv[i]);
      return kExitFailed;
    }
  }
  for (const Scenario& scenario : kScenarios) {
    // The name is copied into a std::string because a string_view does not promise a terminating
    // null. The factory's return type tells GoogleTest the fixture class, which must be the same
    // for all tests of a suite, hence testing::Test* and not ScenarioTest*. GoogleTest deletes the
    // object made. The captured reference stays good after the loop, as it refers to an element of
    // kScenarios.
    testing::RegisterTest("primer_first_run", std::string(scenario.name).c_str(), nullptr, nullptr,
                          __FILE__, scenario.line,
                          [&scenario]() -> testing::Test* { return new ScenarioTest(scenario); });
  }
  // RUN_ALL_TESTS gives 1 on failure, which is turned into 101 here; a rejected argument ends with
  // the same status.
  return RUN_ALL_TESTS() == 0 ? 0 : kExitFailed;
}
