// kib doctor's rules, in-process: facts as the gathering finds them, and the verdict and words
// each rule gives, for what a host does with a plugin (tried with the host itself): a hooks file
// with a byte-order mark runs no hook; one past doctor's bounds runs; a plugin runs without a
// manifest; the launcher gives a kib its execute right back; an old host pastes the folder's path
// into a shell; the host runs the folder its records name; a log no call can write is shown to
// the person.
#include "cli/doctor_rules.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
namespace sys = kib::sys;
using kib::cli::Check;
using kib::cli::Verdict;

// An absolute folder on every system.
#if defined(_WIN32)
const fs::path kPlugin = fs::path("C:/p") / "zem";
#else
const fs::path kPlugin = fs::path("/p") / "zem";
#endif
// The command and its arguments are apart here, which the report calls the exec form. One row
// below cuts off the last brace to add a key, so the text must go on ending with the outer
// object's own brace.
const std::string kExecForm =
    R"({"hooks":{"PreToolUse":[{"matcher":"*","hooks":[{"type":"command",)"
    R"("command":"${CLAUDE_PLUGIN_ROOT}/libexec/kib-hook","args":["hook-check"]}]}]}})";

// Gives one of three states: text that was read, an error, or neither, which counts as a missing
// file. So read_as(std::nullopt) is a missing file, while the same with file_too_large is one that
// exists but was not read.
kib::cli::FileFacts read_as(std::optional<std::string> text, std::error_code error = {}) {
  kib::cli::FileFacts facts;
  facts.path = kPlugin / "hooks" / "hooks.json";
  facts.text = std::move(text);
  facts.error = error;
  // Asks `facts.text`, not the parameter, whose value has been moved away by now.
  facts.missing = !facts.text && !error;
  return facts;
}

// A kib behind the launcher, of this system's kind.
kib::cli::ProgramFacts behind_launcher(const std::function<void(kib::cli::ProgramFile&)>& change) {
  kib::cli::ProgramFacts facts;
  facts.behind_launcher = true;
  facts.file.path = kPlugin / "libexec" / "linux-x86_64" / "kib";
  facts.file.type = fs::file_type::regular;
  facts.file.may_execute = true;
  // Runs last, over facts that describe a sound program, so a row states only what differs from
  // that.
  change(facts.file);
  return facts;
}

// Makes one install record per element, all alike; only the flags tell whether the host runs this
// folder. An empty list stands for a plugin the host has no record of.
kib::cli::InstalledFacts installed(std::vector<bool> runs_here) {
  kib::cli::InstalledFacts facts;
  facts.config = fs::path("/h") / ".claude";
  facts.plugin = "zem";
  for (std::size_t i = 0; i < runs_here.size(); ++i) {
    facts.installs.push_back({"zem@m", "user", "0.1.0", true, "/m/zem"});
  }
  // Must follow the loop, which still needs the size of the list moved here.
  facts.runs_this_folder = std::move(runs_here);
  return facts;
}

// A child that exited with `code`, having written `out` and `err`.
kib::cli::RunFacts finished(int code, std::string out, std::string err = {}) {
  sys::ChildRun run;
  run.exit_code = code;
  run.out = std::move(out);
  run.err = std::move(err);
  return {std::move(run), {}};
}

// One case of the table. The facts are built inside `judge`, when the test runs, and `says` is a
// part of the expected words, not the whole line.
struct Row {
  const char* name;
  std::function<std::vector<Check>()> judge;
  Verdict verdict;  // of the rule's last line
  const char* says;
};

// These two overloads bring a rule that gives one check, or perhaps none, to the list that `judge`
// returns. A rule that gives none yields an empty list, which the test reports as a failure.
std::vector<Check> only(Check check) {
  return {std::move(check)};
}
std::vector<Check> only(std::optional<Check> check) {
  return check ? std::vector<Check>{std::move(*check)} : std::vector<Check>{};
}

// The lambdas capture nothing, so each row stands alone and can be run in any order. Rows that
// differ in one fact sit together, to show which fact turns a note into a problem.
std::vector<Row> rows() {
  using namespace kib::cli;
  return {
      {"hooks_sound", [] { return judge_hooks(read_as(kExecForm), kPlugin).checks; }, Verdict::kOk,
       "PreToolUse runs ${CLAUDE_PLUGIN_ROOT}/libexec/kib-hook with hook-check (exec form)"},
      {"hooks_byte_order_mark",
       [] { return judge_hooks(read_as("\xEF\xBB\xBF" + kExecForm), kPlugin).checks; },
       Verdict::kProblem, "starts with a UTF-8 byte-order mark"},
      {"hooks_nested_65_deep",
       [] {
         // Takes off the closing brace, adds a key holding 64 nested arrays, and closes the object
         // again. With the outer object that makes 65 levels, one past the bound, in JSON that is
         // otherwise well formed.
         return judge_hooks(read_as(kExecForm.substr(0, kExecForm.size() - 1) + R"(,"x":)" +
                                    std::string(64, '[') + std::string(64, ']') + "}"),
                            kPlugin)
             .checks;
       },
       Verdict::kNote, "nests deeper than 64 levels, deeper than doctor reads: not judged"},
      {"hooks_over_doctors_bound",
       [] {
         // Only the error is given, no large text: the rule judges from the facts and reads no
         // file itself.
         return judge_hooks(read_as(std::nullopt, std::make_error_code(std::errc::file_too_large)),
                            kPlugin)
             .checks;
       },
       Verdict::kNote, " MiB, more than doctor reads: not judged"},
      {"hooks_missing", [] { return judge_hooks(read_as(std::nullopt), kPlugin).checks; },
       Verdict::kProblem, ": no such file"},
      {"command_relative",
       [] {
         // Differs from the sound form in its command, which starts at neither the root nor the
         // plugin's variable, and in having no matcher.
         return judge_hooks(read_as(R"({"hooks":{"PreToolUse":[{"hooks":[{"type":"command",)"
                                    R"("command":"libexec/kib","args":["hook-check"]}]}]}})"),
                            kPlugin)
             .checks;
       },
       Verdict::kProblem, "libexec/kib is a relative path"},
      {"manifest_missing",
       [] {
         ManifestFacts facts;
         facts.file.path = kPlugin / ".claude-plugin" / "plugin.json";
         facts.file.missing = true;
         return only(judge_manifest(facts));
       },
       Verdict::kNote, ": a host runs the plugin without one"},
      {"manifest_without_a_name",
       [] {
         ManifestFacts facts;
         // Well-formed JSON with a version, so the lack of a name is what the rule has to find.
         facts.file.text = R"({"version":"1"})";
         return only(judge_manifest(facts));
       },
       Verdict::kProblem, " names no plugin (\"name\")"},
      {"kib_without_execute_right",
       [] {
         // The base case for the three rows after this: with the right missing and nothing else
         // wrong it is a note, as the launcher can mend it.
         return judge_program(behind_launcher([](ProgramFile& f) { f.may_execute = false; }),
                              "0.1.0")
             .checks;
       },
       Verdict::kNote, "has no execute right: the launcher gives it back with one chmod"},
      {"kib_without_execute_right_of_another_user",
       [] {
         return judge_program(behind_launcher([](ProgramFile& f) {
                                f.may_execute = false;
                                // This one added fact makes the note a problem, since only a
                                // file's owner or a privileged user may change its mode.
                                f.may_change_mode = false;
                              }),
                              "0.1.0")
             .checks;
       },
       Verdict::kProblem, "belongs to another user, so the launcher cannot give it back"},
      {"kib_without_execute_right_read_only",
       [] {
         return judge_program(behind_launcher([](ProgramFile& f) {
                                f.may_execute = false;
                                f.read_only_folder = true;
                              }),
                              "0.1.0")
             .checks;
       },
       Verdict::kProblem, "on a read-only file system where the launcher cannot give it back"},
      {"kib_without_execute_right_noexec",
       [] {
         return judge_program(behind_launcher([](ProgramFile& f) {
                                f.may_execute = false;
                                f.on_noexec = true;
                              }),
                              "0.1.0")
             .checks;
       },
       Verdict::kProblem, "is on a file system mounted noexec"},
      {"kib_of_another_version",
       [] {
         ProgramFacts facts = behind_launcher([](ProgramFile&) {});
         // The version comes from what the program printed, line end included; the words expected
         // below hold it without that line end.
         facts.version = finished(0, "kib 0.0.1\n");
         return judge_program(facts, "0.1.0").checks;
       },
       Verdict::kProblem, " is kib 0.0.1, and this kib is 0.1.0: a mixed install"},
      {"folder_a_shell_reads",
       [] { return only(judge_folder("/p/it's a plugin", sys::Platform::kLinuxX86_64)); },
       Verdict::kNote, "its path holds ' a space, which a host before 2.1.139"},
      {"installed_here", [] { return only(judge_installed(installed({true}))); }, Verdict::kOk,
       "zem@m (user, 0.1.0, enabled) runs from this folder"},
      {"installed_elsewhere", [] { return only(judge_installed(installed({false}))); },
       Verdict::kNote, "; the host does not run this folder: run kib doctor "},
      {"not_installed", [] { return only(judge_installed(installed({}))); }, Verdict::kNote,
       "zem is not in the host's records"},
      {"call_log_unusable",
       [] {
         CallLogFacts facts;
         facts.log = "/l/calls.log";
         facts.unusable = "cannot write the call log /l/calls.log: it is not a regular file";
         return only(judge_call_log(facts));
       },
       Verdict::kNote, "; the host shows the person this once a session"},
      {"calls_not_bounded_here",
       [] {
         CallFacts facts;
         // The calls themselves are sound, so the verdict stays ok; this fact only adds the remark
         // about processes that are not ended.
         facts.ends_everything = false;
         // The pair a sound hook gives: the primer on the first call, then silence on the second.
         facts.first = finished(0, R"({"hookSpecificOutput":{"hookEventName":"PreToolUse",)"
                                   R"("additionalContext":"<zem-primer>"}})");
         facts.second = finished(0, "");
         return only(judge_calls(facts));
       },
       Verdict::kOk, "a process a call started in a session of its own (setsid) is not ended"},
      {"first_call_blocks",
       [] {
         CallFacts facts;
         // Exit code 2 is what makes this a block; the text on standard error alone would not say
         // so.
         facts.first = finished(2, "", "kib-hook: x");
         return only(judge_calls(facts));
       },
       Verdict::kProblem, "which a host takes as \"block this tool\""},
  };
}

class DoctorRule : public testing::TestWithParam<Row> {};

TEST_P(DoctorRule, GivesTheHostsVerdict) {
  const std::vector<Check> checks = GetParam().judge();
  // Must stop the test here, as back() on an empty list is undefined.
  ASSERT_FALSE(checks.empty());
  // A rule may give several checks; a row speaks for the last one only, so earlier lines are not
  // looked at.
  const Check& last = checks.back();
  EXPECT_EQ(last.verdict, GetParam().verdict) << last.found;
  EXPECT_NE(last.found.find(GetParam().says), std::string::npos) << last.found;
  // Holds both ways: a problem must come with a mend, and an ok or a note must come without one.
  EXPECT_EQ(last.mend.empty(), last.verdict != Verdict::kProblem) << last.mend;
}

INSTANTIATE_TEST_SUITE_P(Table, DoctorRule, testing::ValuesIn(rows()),
                         [](const testing::TestParamInfo<Row>& info) {
                           // GoogleTest takes this as part of the test's name, so row names must
                           // be unique and use only letters, digits and underscores.
                           return std::string(info.param.name);
                         });

}  // namespace
