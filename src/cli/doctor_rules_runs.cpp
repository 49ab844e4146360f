// The rules of what kib doctor runs (the program's --version, the two calls) and of what it
// finds about the plugin beside the road (the home, the call log, the host's records, the folder).
#include <nlohmann/json.hpp>

#include "cli/doctor_rules.hpp"
#include "cli/doctor_words.hpp"
#include "cli/program_header.hpp"

namespace kib::cli {
namespace {

using words::milliseconds_text;
using words::note;
using words::ok;
using words::path_text;
using words::problem;
using words::seconds_text;
using words::shell_quoted;

constexpr std::string_view kReinstall = "reinstall the plugin";

// A kib behind the launcher without its execute right (a plugin unpacked without its modes):
// the launcher gives it back with one chmod, where one can. Doctor changes nothing, so the calls
// are not tried.
Check execute_right_given_back(const ProgramFile& file) {
  // The path is quoted for a shell because the reader is meant to paste the command: a path such
  // as /a/it's becomes '/a/it'\''s', one word.
  const std::string chmod = "run: chmod +x " + shell_quoted(sys::utf8(file.path));
  // The order of these three tests picks the obstacle that is named when several hold at once.
  // Only a file that passes them all reaches the note at the end, since only there can the
  // launcher's chmod work.
  if (!file.may_change_mode) {
    return problem("program",
                   path_text(file.path) +
                       " has no execute right and belongs to another user, so the launcher "
                       "cannot give it back",
                   chmod + " as its owner, or reinstall the plugin");
  }
  // The mend here leaves chmod out: on a noexec mount the execute right would change nothing.
  if (file.on_noexec) {
    return words::noexec_problem("program", file.path);
  }
  if (file.read_only_folder) {
    return problem("program",
                   path_text(file.path) +
                       " has no execute right, on a read-only file system where the launcher "
                       "cannot give it back",
                   chmod + " where it can be written, or reinstall the plugin");
  }
  return note("program", path_text(file.path) +
                             " has no execute right: the launcher gives it back with one chmod on "
                             "the first call (doctor changes nothing, so it tries no call)");
}

// What the program's first bytes say against what this system needs: a problem, or nothing.
std::optional<Check> wrong_program(const ProgramFile& file) {
  // The caller must have checked that file.head is set, because it is dereferenced here without a
  // test.
  const ProgramKind kind = program_kind(file.head->bytes);
  // A script passes although its kind differs from this system's own; what it answers to --version
  // judges it later.
  if (kind != own_program_kind() && kind.file != FileKind::kScript) {
    return problem("program",
                   path_text(file.path) + " is " + describe(kind) + ", and this system needs " +
                       describe(own_program_kind()),
                   kind.file == FileKind::kLfsPointer
                       ? "install Git LFS and run 'git lfs pull' in the plugin's repository, or "
                         "install the release's plugin zip"
                       : kReinstall);
  }
  // A size is compared only when the first bytes yield one, and only a shorter file is a problem.
  // With a whole size of 10000, a file of 4096 bytes is cut off, while one of 10001 passes.
  if (const std::optional<std::uint64_t> whole = whole_size(file.head->bytes);
      whole && file.head->size < *whole) {
    return problem("program",
                   path_text(file.path) + " is cut off: " + std::to_string(file.head->size) +
                       " of its " + std::to_string(*whole) +
                       " bytes (an interrupted download or copy); the system would start it and "
                       "it would crash",
                   kReinstall);
  }
  return std::nullopt;
}

// What `--version` said against this kib's version: a problem, or nothing.
std::optional<Check> wrong_version(const ProgramFile& file, const RunFacts& version,
                                   std::string_view expected_version) {
  // An empty run means the program could not be started, and cannot_start then holds the reason.
  // This has to come before run is dereferenced below.
  if (!version.run) {
    return problem("program", version.cannot_start, kReinstall);
  }
  const sys::ChildRun& run = *version.run;
  // An exit code is absent after a signal, and an empty optional differs from 0, so that end is
  // caught here too. The prefix test also guarantees the four characters that substr(4) skips
  // further down.
  if (run.exit_code != 0 || !run.out.starts_with("kib ")) {
    return problem("program",
                   path_text(file.path) + " does not say its version (" +
                       (run.timed_out ? "no answer in " + seconds_text(kVersionPatience)
                                      : "exit " + (run.exit_code ? std::to_string(*run.exit_code)
                                                                 : std::string("by a signal"))) +
                       ")",
                   kReinstall);
  }
  // The whole output is compared, so text after the version counts as a difference too. With 1.3.0
  // expected, an output of "kib 1.2.0" and a newline leaves "1.2.0" in said for the message.
  if (run.out != "kib " + std::string(expected_version) + "\n") {
    std::string said = run.out.substr(4);
    if (!said.empty() && said.back() == '\n') {
      said.pop_back();
    }
    return problem("program",
                   path_text(file.path) + " is kib " + text::plain_or_quoted(said) +
                       ", and this kib is " + std::string(expected_version) + ": a mixed install",
                   "reinstall the plugin whole");
  }
  return std::nullopt;
}

// How a call ended, as a host sees it.
std::string ended(const sys::ChildRun& run) {
  // A timeout is told before the exit code is looked at, so a run stopped for its time is not
  // described by the way it was ended.
  if (run.timed_out) {
    return "no end within " + seconds_text(kCallPatience);
  }
  // The held output is appended to the exit, not put in its place: a call can end with exit 0 and
  // still keep a host waiting.
  std::string how = run.exit_code ? "exit " + std::to_string(*run.exit_code) : "a signal's end";
  if (run.held_open) {
    how += ", its output held open over " + seconds_text(kCloseGrace) +
           " longer by a process it started (a host waits for that to end)";
  }
  return how;
}

}  // namespace

// Judges in stages, from the file's type through its execute right and first bytes to its answer
// to --version, and stops at the first that settles the matter. The bool is true only at the last
// return, when the version has matched; every earlier way out gives false.
Judged<bool> judge_program(const ProgramFacts& facts, std::string_view version) {
  const ProgramFile& file = facts.file;
  if (file.type != std::filesystem::file_type::regular) {
    return {{problem("program", path_text(file.path) + ": no such file", kReinstall)}, false};
  }
  // Without a launcher in front, a missing execute right is not judged here, and the outcome of
  // --version tells instead.
  if (facts.behind_launcher && !file.may_execute) {
    return {{execute_right_given_back(file)}, false};
  }
  // Bytes that cannot be read are no problem by themselves, since a system may run a program its
  // user cannot read. The kind is then left unknown in the text and the version still decides.
  std::string kind_text = "a program whose bytes this user may not read";
  if (file.head) {
    if (std::optional<Check> wrong = wrong_program(file)) {
      return {{std::move(*wrong)}, false};
    }
    kind_text = describe(program_kind(file.head->bytes));
  }
  if (!facts.version) {
    return {{}, false};  // a stop came first
  }
  if (std::optional<Check> wrong = wrong_version(file, *facts.version, version)) {
    return {{std::move(*wrong)}, false};
  }
  return {
      {ok("program", path_text(file.path) + ": " + kind_text + ", kib " + std::string(version))},
      true};
}

// Returns the rest of a sentence that judge_calls begins with "the first call", or nothing when
// the primer was delivered. The tests go from how the process ended to what it wrote, so the
// earliest cause is the one reported.
std::optional<std::string> not_primed(const sys::ChildRun& run) {
  if (run.exit_code != 0 || run.held_open) {
    // Only the first line of standard error is kept. Without a newline find gives npos, and substr
    // then takes the whole text.
    std::string said = run.err.substr(0, run.err.find('\n'));
    std::string why = "ended with " + ended(run);
    if (run.exit_code == 2) {
      why += ", which a host takes as \"block this tool\"";
    }
    return said.empty() ? why : why + ": " + text::plain_or_quoted(said);
  }
  // Cut output is tested before parsing, because half an answer would otherwise be reported as a
  // wrong envelope.
  if (run.out_cut || run.err_cut) {
    return "wrote more than " + std::to_string(sys::kMaxChildOutput) + " bytes to its " +
           (run.out_cut ? "standard output" : "standard error");
  }
  // The last argument turns parse errors into a discarded value in place of an exception, so
  // output that is not JSON reaches the test below.
  const nlohmann::json answer = nlohmann::json::parse(run.out, nullptr, false);
  const nlohmann::json::json_pointer event("/hookSpecificOutput/hookEventName");
  const nlohmann::json::json_pointer context("/hookSpecificOutput/additionalContext");
  // Each contains comes before its lookup because answer is const: a lookup there cannot create a
  // missing key, so it may only be made for one that exists.
  if (answer.is_discarded() || !answer.is_object() || !answer.contains(event) ||
      answer[event] != "PreToolUse" || !answer.contains(context) || !answer[context].is_string()) {
    return "answered no PreToolUse envelope: " + text::plain_or_quoted(run.out.substr(0, 80)) +
           (run.err.empty()
                ? ""
                : " (standard error: " + text::plain_or_quoted(run.err.substr(0, 160)) + ")");
  }
  if (answer[context].get<std::string>().find("<zem-primer>") == std::string::npos) {
    return std::string("answered without the primer");
  }
  return std::nullopt;
}

// An empty result means there is nothing to say, not that the calls went well. The second call is
// looked at only after the first has delivered the primer, since its silence proves something only
// then.
std::optional<Check> judge_calls(const CallFacts& facts) {
  if (!facts.not_tried.empty()) {
    Check check = note("call", "not tried: " + facts.not_tried);
    check.mend = "set TMPDIR to a folder that exists, or unset it";
    return check;
  }
  if (!facts.first) {
    return std::nullopt;  // a stop came first
  }
  if (!facts.first->run) {
    return problem("call", facts.first->cannot_start, kReinstall);
  }
  const sys::ChildRun& first = *facts.first->run;
  if (const std::optional<std::string> wrong = not_primed(first)) {
    return problem("call", "the first call " + *wrong,
                   first.held_open ? "start nothing in the background from the hook's command (a "
                                     "launcher ends with exec)"
                                   : "run the command by hand with KIB_LOG set, and read its "
                                     "line and standard error");
  }
  // A good first call alone earns no ok line, because that line speaks for both calls.
  if (!facts.second) {
    return std::nullopt;
  }
  if (!facts.second->run) {
    return problem("call", facts.second->cannot_start, kReinstall);
  }
  const sys::ChildRun& second = *facts.second->run;
  // Spaces and line ends count as silence, so a lone "\r\n" passes, while one other character
  // makes the answer a problem.
  if (second.held_open || second.exit_code != 0 ||
      second.out.find_first_not_of(" \r\n") != std::string::npos) {
    return problem("call",
                   "the second call answered " + text::plain_or_quoted(second.out.substr(0, 80)) +
                       " with " + ended(second) + "; it must answer nothing",
                   kReinstall);
  }
  return ok("call", "the primer in a PreToolUse answer, exit 0, " + milliseconds_text(first.took) +
                        "; a second call: nothing, exit 0, " + milliseconds_text(second.took) +
                        (facts.ends_everything
                             ? ""
                             : "; a process a call started in a session of its own (setsid) is "
                               "not ended on this system"));
}

// The check is built field by field because note() would leave the mend empty, and here it is
// given with either verdict.
Check judge_home(const HomeState& state) {
  return {"home", state.blocked ? Verdict::kProblem : Verdict::kNote, state.line,
          "give this user back the home (or remove it: the next call makes it anew), or set "
          "ZEM_HOME to a folder this user may write"};
}

// Each way out is a note, so the state of the call log does not count as a problem. The target is
// settled first, then whether it can be used, then its age.
Check judge_call_log(const CallLogFacts& facts) {
  if (!facts.log) {
    Check check = note("call log", facts.unset_or_refused);
    check.mend =
        "set KIB_LOG to an absolute file in the host's environment: every call adds a line";
    return check;
  }
  // Where no call can write a line, no line's age means anything.
  if (!facts.unusable.empty()) {
    return note("call log", "none: " + facts.unusable +
                                "; the host shows the person this once a session, as a hook's "
                                "notice");
  }
  if (!facts.age) {
    return note("call log", path_text(*facts.log) + " has no line yet");
  }
  // The cast drops the fraction: an age of 59.9 seconds is shown as 59.
  return note(
      "call log",
      path_text(*facts.log) + ": last line written " +
          std::to_string(std::chrono::duration_cast<std::chrono::seconds>(*facts.age).count()) +
          " s ago (the host's last call)");
}

Check notices_line() {
  return note("notices",
              "a failure a person must mend (a home, a record or a call log kib cannot use; a kib "
              "the launcher cannot start) shows once a session in the host, as \"PreToolUse:<tool> "
              "says: ...\" (never to the model); its line on standard error goes to the host's "
              "debug log");
}

}  // namespace kib::cli
