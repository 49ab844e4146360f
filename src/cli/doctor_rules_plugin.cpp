/*
 * Judges the plugin's manifest, its hooks registration and the command that registration names.
 * judge_hooks turns the file into the words a host starts, and judge_command turns the facts
 * gathered for those words into a Start, from which kib_of derives the kib to examine. An empty
 * `next` ends that road, so a rule fills it only when the following step has something to work on.
 * Within a rule the tests run from the most basic failure on, and later ones rely on what earlier
 * ones ruled out. The gathering calls script_given and interpreter_of too, so facts and verdicts
 * follow the same branches.
 */
#include "cli/doctor_rules.hpp"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <array>

#include "cli/doctor_words.hpp"
#include "cli/plugin_layout.hpp"
#include "cli/program_header.hpp"
#include "cli/registration.hpp"
#include "sys/errc.hpp"
#include "text/json_quoting.hpp"

namespace kib::cli {
namespace {

constexpr std::string_view kPlaceholder = "${CLAUDE_PLUGIN_ROOT}";
constexpr std::string_view kMendCommand =
    "reinstall the plugin, or mend the command in hooks/hooks.json";

using words::note;
using words::ok;
using words::path_text;
using words::problem;
using words::shell_quoted;

// Replaces each placeholder in the text: with root /p, `${CLAUDE_PLUGIN_ROOT}/run` becomes
// `/p/run`. The search resumes after the inserted root, so a root that itself holds the
// placeholder is not expanded again and the loop ends.
std::string with_root(std::string text, const std::filesystem::path& root) {
  const std::string root_text = sys::utf8(root);
  for (std::size_t at = text.find(kPlaceholder); at != std::string::npos;
       at = text.find(kPlaceholder, at + root_text.size())) {
    text.replace(at, kPlaceholder.size(), root_text);
  }
  return text;
}

// The hooks file as read: a line when it gives no registration to go on with.
std::optional<Check> file_read(const FileFacts& hooks) {
  // Goes before the test for missing text, which would make a problem of what is only doctor's own
  // limit.
  if (hooks.error == std::errc::file_too_large) {
    return note("hooks",
                path_text(hooks.path) + " holds over " +
                    std::to_string(kMaxReadBytes / 1024 / 1024) +
                    " MiB, more than doctor reads: not judged (a host reads it, and may run its "
                    "hook)");
  }
  // A folder is named first, since its read error would say less; the system's message is left for
  // what is neither a folder nor missing. An empty file has text and passes on to
  // read_registration.
  if (!hooks.text) {
    return problem("hooks",
                   "cannot read " + path_text(hooks.path) + ": " +
                       (hooks.folder    ? std::string("it is a folder, not a file")
                        : hooks.missing ? std::string("no such file")
                                        : hooks.error.message()),
                   "name the plugin's folder, or reinstall the plugin");
  }
  return std::nullopt;
}

// The registration as the host reads it: a line when the host would not run it.
std::optional<Check> registration_read(const FileFacts& hooks, const RegistrationRead& found) {
  if (found.flaw == RegistrationFlaw::kTooDeep) {
    // Doctor's own bound, not the host's: the host reads the file and may run its hook.
    return note("hooks", path_text(hooks.path) + " " + found.problem +
                             ", deeper than doctor reads: not judged (a host reads it, and may "
                             "run its hook)");
  }
  if (!found.registration) {
    // The general advice stands unless the flaw has a more exact remedy.
    std::string_view mend = "mend it, or reinstall the plugin";
    if (found.flaw == RegistrationFlaw::kNoneRegistered) {
      mend = "add the registration that docs/plugin.md's \"As a plugin\" shows";
    } else if (found.flaw == RegistrationFlaw::kByteOrderMark) {
      mend = "save hooks/hooks.json as UTF-8 without a byte-order mark";
    }
    return problem("hooks", path_text(hooks.path) + " " + found.problem, mend);
  }
  const Registration& registration = *found.registration;
  const auto holds_nul = [](const std::string& text) {
    return text.find('\0') != std::string::npos;
  };
  if (holds_nul(registration.command) ||
      std::any_of(registration.args.begin(), registration.args.end(), holds_nul)) {
    return problem("hooks",
                   "the command " + text::plain_or_quoted(registration.command) +
                       " holds a NUL byte, which no system can start",
                   "remove it from hooks/hooks.json");
  }
  // An absent matcher goes to matcher_reach as it is; value_or only serves the message.
  if (matcher_reach(registration.matcher).reach == MatcherReach::kNone) {
    return problem("hooks",
                   "its matcher " + text::plain_or_quoted(registration.matcher.value_or("")) +
                       " matches no tool of the host's: the hook never runs",
                   R"(match every tool: "matcher": "*")");
  }
  return std::nullopt;
}

// What a matcher that names tools leaves out, to follow the hooks line; empty for every tool.
std::string narrowed_by(const std::optional<std::string>& matcher_text) {
  // The result begins with "; " because it is appended to a finished sentence. Its being empty is
  // also a signal: judge_hooks gives an exec form ok then, and a note otherwise.
  const Reach reach = matcher_reach(matcher_text);
  if (reach.reach == MatcherReach::kEvery) {
    return {};
  }
  const std::string matcher = text::plain_or_quoted(matcher_text.value_or(""));
  std::string narrowed = "; it runs only before tools its matcher " + matcher + " matches";
  // The names are listed only when matcher_reach gives some: Bash and Edit would add " (Bash,
  // Edit)".
  if (!reach.tools.empty()) {
    narrowed += " (";
    for (std::size_t i = 0; i < reach.tools.size(); ++i) {
      narrowed += (i == 0 ? "" : ", ") + reach.tools[i];
    }
    narrowed += ")";
  }
  narrowed += ", so the primer waits for one";
  // Before 2.1.69 a subagent's payload has no agent_id: only the parent's Task call, which
  // comes first, keeps the primer from a subagent's call.
  if (std::find(reach.tools.begin(), reach.tools.end(), "Task") == reach.tools.end()) {
    narrowed +=
        "; it leaves Task out, so on a host before 2.1.69, which sends a subagent's calls "
        "without agent_id, a subagent can take the primer";
  }
  return narrowed;
}

// A shell form's line, and the words its shell makes, when they can be told.
Judged<std::vector<std::string>> shell_form(const Registration& registration,
                                            const std::filesystem::path& plugin,
                                            const std::string& narrowed) {
  const std::string written = text::plain_or_quoted(registration.command);
  // The words with a folder whose name has no space, against those with the plugin's.
  const std::optional<std::vector<std::string>> as_written =
      shell_words(with_root(registration.command, "/plugin"));
  const std::optional<std::vector<std::string>> split =
      shell_words(with_root(registration.command, plugin));
  // More words with the real folder than with /plugin means the path was split. With the folder
  // `/my plugin`, an unquoted `${CLAUDE_PLUGIN_ROOT}/kib hook-check` makes three words, `/my`,
  // `plugin/kib` and `hook-check`, against two as written. Quoted, both counts are two and the
  // rule goes on.
  if (as_written && split && split->size() > as_written->size()) {
    return {{problem("hooks",
                     "shell form with an unquoted path: " + written +
                         "; the space in the plugin's folder splits it",
                     R"(quote the path, or use exec form ("command" and "args"))")},
            std::nullopt};
  }
  // An empty list is stopped along with words that cannot be told, because judge_hooks and
  // gather_command read the first word without asking.
  if (!split || split->empty()) {
    return {{note("hooks", "shell form: a shell runs " + written +
                               ", and what it starts is the shell's to decide: not followed "
                               "further" +
                               narrowed)},
            std::nullopt};
  }
  return {{note("hooks", "shell form: a shell runs " + written +
                             " (a console window and a shell start on each call on Windows)" +
                             narrowed)},
          *split};
}

}  // namespace

Check judge_manifest(const ManifestFacts& facts) {
  const std::string_view mend = "install the release's plugin zip, which has it, or write one";
  const std::filesystem::path& file = facts.file.path;
  // A missing manifest is only a note, while one that is there but cannot be read is a problem, so
  // this test must come first.
  if (facts.file.missing) {
    return note("manifest", "no " + path_text(file) +
                                ": a host runs the plugin without one; `claude plugin validate` "
                                "and a marketplace want one");
  }
  if (!facts.file.text) {
    return problem("manifest", "cannot read " + path_text(file) + ": " + facts.file.error.message(),
                   mend);
  }
  // With exceptions off, bad JSON comes back as a discarded value. The order of the tests below
  // matters: on a const object, operator[] may only be asked for a key that contains() has found.
  const nlohmann::json parsed = nlohmann::json::parse(*facts.file.text, nullptr, false);
  if (parsed.is_discarded() || !parsed.is_object() || !parsed.contains("name") ||
      !parsed["name"].is_string() || parsed["name"].get<std::string>().empty()) {
    return problem(
        "manifest",
        path_text(file) + (parsed.is_discarded() ? " is not JSON" : " names no plugin (\"name\")"),
        mend);
  }
  std::string found =
      path_text(file) + ": " + text::plain_or_quoted(parsed["name"].get<std::string>());
  // The version is optional: one that is absent or not a string is left out of the line and
  // changes no verdict.
  if (parsed.contains("version") && parsed["version"].is_string()) {
    found += " " + text::plain_or_quoted(parsed["version"].get<std::string>());
  }
  // The host puts bin/'s files on the agent's PATH, and its web variant refuses such a plugin.
  if (facts.bin_folder) {
    return note("manifest", found +
                                "; bin/ is there, whose files the host puts on the agent's PATH "
                                "and which the host's web variant refuses in a plugin");
  }
  return ok("manifest", found);
}

Judged<std::vector<std::string>> judge_hooks(const FileFacts& hooks,
                                             const std::filesystem::path& plugin) {
  if (std::optional<Check> unread = file_read(hooks)) {
    return {{std::move(*unread)}, std::nullopt};
  }
  // file_read returned nothing, so the text is there to dereference; registration_read gives the
  // same assurance for found.registration below.
  const RegistrationRead found = read_registration(*hooks.text);
  if (std::optional<Check> refused = registration_read(hooks, found)) {
    return {{std::move(*refused)}, std::nullopt};
  }
  const Registration& registration = *found.registration;
  const std::string narrowed = narrowed_by(registration.matcher);
  Judged<std::vector<std::string>> judged;
  if (registration.exec_form) {
    // In exec form each argument stays one word whatever the folder's name holds, so the root is
    // put in word by word and no split is looked for.
    std::vector<std::string> words{with_root(registration.command, plugin)};
    for (const std::string& arg : registration.args) {
      words.push_back(with_root(arg, plugin));
    }
    judged = {{{"hooks",
                narrowed.empty() ? Verdict::kOk : Verdict::kNote,
                "PreToolUse runs " + text::plain_or_quoted(registration.command) +
                    " with hook-check (exec form)" + narrowed,
                {}}},
              std::move(words)};
  } else {
    judged = shell_form(registration, plugin, narrowed);
  }
  if (judged.next) {
    const std::filesystem::path named = sys::path_from_utf8(judged.next->front());
    // Holds for both forms. `bin/kib` has a parent and is not absolute, so it is refused; a bare
    // `sh` has no parent and goes on to be looked up as a program; an absolute path passes.
    if (named.has_parent_path() && !named.is_absolute()) {
      judged.checks.push_back(problem("command",
                                      path_text(named) +
                                          " is a relative path, which a host resolves from the "
                                          "project's folder, not the plugin's",
                                      "start the command with ${CLAUDE_PLUGIN_ROOT}/"));
      // Ends the road here, so judge_command does not add a second "command" line for the same
      // word.
      judged.next.reset();
    }
  }
  return judged;
}

// Compares the whole file name, so /bin/sh counts and a name that merely begins with sh does not.
bool is_shell(const std::filesystem::path& program) {
  static constexpr std::array<std::string_view, 9> kShells = {"sh",  "bash", "dash", "ash", "zsh",
                                                              "ksh", "mksh", "yash", "posh"};
  const std::string name = sys::utf8(program.filename());
  return std::find(kShells.begin(), kShells.end(), name) != kShells.end();
}

std::optional<std::filesystem::path> script_given(const std::vector<std::string>& words,
                                                  const std::filesystem::path& program) {
  // A second word that starts with '-' is an option, so `sh -c ...` gives no script, while `sh
  // /p/run.sh hook-check` gives /p/run.sh. The size is tested before words[1] is read.
  if (is_shell(program) && words.size() > 1 && !words[1].starts_with('-')) {
    return sys::path_from_utf8(words[1]);
  }
  return std::nullopt;
}

// For "#!/bin/sh -e" and a line end at index 12, the substring from 2 takes 10 characters,
// "/bin/sh -e", and the cut at the space leaves "/bin/sh". Where the head holds no line end, the
// count stays huge and substr takes all that is left. Nothing is returned for a file that is no
// script.
std::optional<std::string> interpreter_of(const std::optional<sys::FileHead>& head) {
  if (!head || program_kind(head->bytes).file != FileKind::kScript) {
    return std::nullopt;
  }
  // The kernel's reading of a #! line: the interpreter ends at a space or a tab.
  std::string line = head->bytes.substr(2, head->bytes.find('\n') - 2);
  // Leading blanks go first, or `#! /bin/sh` would be cut at once to an empty name. A line of
  // blanks alone is erased whole and gives an empty string, which what_it_is reports as an
  // interpreter that cannot be started.
  line.erase(0, line.find_first_not_of(" \t"));
  return line.substr(0, line.find_first_of(" \t\r"));
}

namespace {

// Whether this user may start the file; the command check's problem when not.
std::optional<Check> not_startable(const ProgramFile& file) {
  if (file.may_execute) {
    return std::nullopt;
  }
  // Goes before the advice on rights, because chmod does not help on a file system mounted noexec.
  if (file.on_noexec) {
    return words::noexec_problem("command", file.path);
  }
  // Someone has an execute right but not this user, hence a+x. The path is quoted in both commands
  // because a person will paste them into a shell.
  if (file.any_execute_right) {
    return problem("command",
                   path_text(file.path) +
                       " may not be started by this user (its execute right is not for all)",
                   "run: chmod a+x " + shell_quoted(sys::utf8(file.path)));
  }
  return problem("command", path_text(file.path) + " is not executable",
                 "run: chmod +x " + shell_quoted(sys::utf8(file.path)));
}

// The line for a program that is no shell given a script: what its first bytes say.
Judged<Start> what_it_is(const CommandFacts& facts, Start start) {
  const std::filesystem::path& found = facts.program.path;
  // Unreadable bytes do not end the road: the user may still start the file, so it goes on with a
  // note and its kind untold.
  if (!facts.program.head) {
    return {{note("command", path_text(found) +
                                 ": its bytes cannot be read by this user (execute only), so it "
                                 "is started as it is")},
            std::move(start)};
  }
  const ProgramKind kind = program_kind(facts.program.head->bytes);
  if (kind.file != FileKind::kScript) {
    return {{ok("command", path_text(found) + ": " + describe(kind))}, std::move(start)};
  }
  // Both parts come from gather_command; an empty name covers a #! line that names nothing.
  if (facts.interpreter.empty() || !facts.interpreter_runs) {
    return {
        {problem("command",
                 path_text(found) + " is a script for " + text::plain_or_quoted(facts.interpreter) +
                     ", which cannot be started here",
                 "install it, or register the kib program itself")},
        std::nullopt};
  }
  // Marks the program as a launcher, which makes kib_of look for the kib beside it instead of
  // taking the program itself.
  start.script = found;
  return {{ok("command", path_text(found) + ": a script run by " + facts.interpreter)},
          std::move(start)};
}

}  // namespace

Judged<Start> judge_command(const CommandFacts& facts) {
  const std::filesystem::path named = sys::path_from_utf8(facts.words.front());
  // Must come first: after a failed lookup gather_command returns early and facts.program was not
  // filled in.
  if (facts.lookup_error) {
    const std::string why = facts.lookup_error == std::errc::is_a_directory
                                ? " is a folder, not a program"
                            : facts.lookup_error == sys::Errc::kNotRegularFile
                                ? " is no regular file (a FIFO or a device), not a program"
                                : ": no such file";
    return {{problem("command", path_text(named) + why, kMendCommand)}, std::nullopt};
  }
  if (std::optional<Check> refused = not_startable(facts.program)) {
    return {{std::move(*refused)}, std::nullopt};
  }
  // All words after the first stay arguments, the script's path among them: `sh /p/run.sh
  // hook-check` starts sh with `/p/run.sh` and `hook-check`, just as the host would.
  Start start{facts.program.path, {facts.words.begin() + 1, facts.words.end()}, std::nullopt};
  // `sh <script> hook-check`: the script is what runs.
  if (facts.script) {
    // Only the script's type is tested, not its execute right, since the shell reads it as a file
    // and does not execute it.
    if (facts.script->type != std::filesystem::file_type::regular) {
      return {{problem("command", path_text(facts.script->path) + ": no such file", kMendCommand)},
              std::nullopt};
    }
    start.script = facts.script->path;
    return {{ok("command", path_text(facts.program.path) + " runs the script " +
                               path_text(facts.script->path))},
            std::move(start)};
  }
  return what_it_is(facts, std::move(start));
}

std::filesystem::path kib_of(const Start& start, sys::Platform platform) {
  // Without a script the program is taken to be kib itself. Otherwise the platform's file is
  // joined to the script's folder: for /p/libexec/start it lies under /p/libexec. The path is only
  // computed; whether anything is there is for gather_program to find out.
  if (!start.script) {
    return start.program;
  }
  // The launcher's choice for this system, by the plugin's layout.
  return start.script->parent_path() / sys::path_from_utf8(slot_of(platform).file);
}

}  // namespace kib::cli
