#include "cli/doctor.hpp"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <exception>
#include <optional>
#include <string>
#include <vector>

#include "cli/cli.hpp"
#include "cli/doctor_report.hpp"
#include "cli/host_records.hpp"
#include "cli/plugin_layout.hpp"
#include "cli/primer_command.hpp"
#include "cli/program_header.hpp"
#include "cli/registration.hpp"
#include "hook/call_log.hpp"
#include "hook/settings.hpp"
#include "sys/errc.hpp"
#include "sys/system.hpp"
#include "text/json_quoting.hpp"

namespace kib::cli {
namespace {

using std::chrono::milliseconds;

constexpr std::string_view kPlaceholder = "${CLAUDE_PLUGIN_ROOT}";
constexpr std::size_t kMaxHooksFileBytes = std::size_t{1024} * 1024;
// What is read of a program: the kernel reads 256 bytes of a #! line; a program's header tables
// lie in its first page.
constexpr std::size_t kHeadBytes = 4096;
// A call answers in milliseconds; a hook waits at most 10 s for input that never ends.
constexpr milliseconds kCallLimit{20000};
constexpr milliseconds kVersionLimit{5000};
// How long a call's outputs may stay open after it exited before the host's wait for them is
// the call's problem: a host reads to their close.
constexpr milliseconds kCloseGrace{1000};
constexpr std::string_view kPayload =
    R"({"session_id":"kib-doctor","hook_event_name":"PreToolUse","tool_name":"Bash",)"
    R"("tool_input":{"command":"true"}})";

std::string seconds_text(milliseconds limit) {
  return std::to_string(limit.count() / 1000) + " s";
}

// A path as a person reads it on a line of the report.
std::string path_text(const std::filesystem::path& path) {
  return text::plain_or_quoted(sys::utf8(path));
}

// `text` as one word for a POSIX shell.
std::string shell_quoted(std::string_view text) {
  std::string quoted = "'";
  for (const char c : text) {
    quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  }
  return quoted + "'";
}

std::string with_root(std::string text, const std::filesystem::path& root) {
  const std::string root_text = sys::utf8(root);
  for (std::size_t at = text.find(kPlaceholder); at != std::string::npos;
       at = text.find(kPlaceholder, at + root_text.size())) {
    text.replace(at, kPlaceholder.size(), root_text);
  }
  return text;
}

std::string milliseconds_text(std::chrono::steady_clock::duration took) {
  const double ms = std::chrono::duration<double, std::milli>(took).count();
  std::array<char, 32> text{};
  std::snprintf(text.data(), text.size(), "%.1f ms", ms);
  return text.data();
}

bool names_regular_file(const std::filesystem::path& path) {
  return sys::file_type(path).value_or(std::filesystem::file_type::none) ==
         std::filesystem::file_type::regular;
}

// The host's configuration folder: CLAUDE_CONFIG_DIR, else .claude in the home; nothing when
// neither is set.
std::optional<std::filesystem::path> host_config_folder() {
  if (const std::optional<std::string> named = sys::get_env(kHostConfigVariable.data());
      named && !named->empty()) {
    return sys::path_from_utf8(*named);
  }
  for (const char* home : {"HOME", "USERPROFILE"}) {
    if (const std::optional<std::string> folder = sys::get_env(home); folder && !folder->empty()) {
      return sys::path_from_utf8(*folder) / ".claude";
    }
  }
  return std::nullopt;
}

// The host's records of installed plugins, read only; a record that cannot be read is none.
HostRecords host_records(const std::filesystem::path& config) {
  const auto read = [](const std::filesystem::path& file) -> std::optional<std::string> {
    sys::Result<std::optional<std::string>> text = sys::read_small_file(file, kMaxHostRecordBytes);
    return text ? std::move(*text) : std::nullopt;
  };
  return {read(config / "plugins" / "installed_plugins.json"),
          read(config / "plugins" / "known_marketplaces.json"), read(config / "settings.json")};
}

// The plugin's name as its manifest gives it, else the one the release's manifest gives.
std::string plugin_name(const std::filesystem::path& plugin) {
  const sys::Result<std::optional<std::string>> read =
      sys::read_small_file(plugin / ".claude-plugin" / "plugin.json", kMaxHooksFileBytes);
  if (read && *read) {
    const nlohmann::json parsed = nlohmann::json::parse(**read, nullptr, false);
    if (parsed.is_object() && parsed.contains("name") && parsed["name"].is_string()) {
      return parsed["name"].get<std::string>();
    }
  }
  return "zem";
}

// Whether `install` is one the host runs: not disabled in the user's settings.
bool runs(const Install& install) {
  return install.enabled.value_or(true) && !install.runs_from.empty();
}

// Where the plugin folder comes from, or nothing.
std::optional<std::pair<std::filesystem::path, std::string>> plugin_folder(
    std::optional<std::string_view> named) {
  if (named) {
    return std::pair{sys::path_from_utf8(*named), std::string("named")};
  }
  if (const std::optional<std::string> root = sys::get_env("CLAUDE_PLUGIN_ROOT");
      root && !root->empty()) {
    return std::pair{sys::path_from_utf8(*root), std::string("from CLAUDE_PLUGIN_ROOT")};
  }
  // libexec/kib.exe, libexec/kib-hook.exe or libexec/<system>/kib in a plugin folder.
  if (const sys::Result<std::filesystem::path> self = sys::own_program()) {
    std::filesystem::path folder = self->parent_path();
    for (int up = 0; up < 3 && folder.has_relative_path(); ++up, folder = folder.parent_path()) {
      if (names_regular_file(folder / "hooks" / "hooks.json")) {
        return std::pair{folder, std::string("the plugin this kib is in")};
      }
    }
  }
  // The one the host runs, by its own records.
  if (const std::optional<std::filesystem::path> config = host_config_folder()) {
    for (const Install& install : installs_of(host_records(*config), "zem")) {
      if (runs(install)) {
        return std::pair{sys::path_from_utf8(install.runs_from).make_preferred(),
                         "the plugin the host runs: " + install.key + ", " + install.scope};
      }
    }
  }
  return std::nullopt;
}

// Whether `program` is a POSIX shell, which runs the script it is given first.
bool is_shell(const std::filesystem::path& program) {
  static constexpr std::array<std::string_view, 9> kShells = {"sh",  "bash", "dash", "ash", "zsh",
                                                              "ksh", "mksh", "yash", "posh"};
  const std::string name = sys::utf8(program.filename());
  return std::find(kShells.begin(), kShells.end(), name) != kShells.end();
}

// What a host starts for the registration: the program and the words after it, with the
// plugin's folder in place of its placeholder; and the script the program runs, when it is a
// shell given one (the README's `"command": "sh"` form).
struct Start {
  std::filesystem::path program;
  std::vector<std::string> args;
  std::optional<std::filesystem::path> script;
};

class Doctor {
 public:
  Doctor(std::filesystem::path plugin, std::string_view version, bool ends_everything)
      : plugin_(std::move(plugin)), version_(version), ends_everything_(ends_everything) {}

  std::vector<Check> run() {
    manifest();
    if (const std::optional<std::vector<std::string>> words = hooks()) {
      if (const std::optional<Start> start = command(*words)) {
        if (program(*start)) {
          call(*start);
        }
      }
    }
    if (!stopped_) {
      home();
      call_log();
      installed();
      folder();
      add("notices", Verdict::kNote,
          "a failure a person must mend (a home, a record or a call log kib cannot use; a kib "
          "the launcher cannot start) shows once a session in the host, as \"PreToolUse:<tool> "
          "says: ...\" (never to the model); its line on standard error goes to the host's "
          "debug log");
    }
    return std::move(checks_);
  }

  // Whether a stop signal arrived during a check: the report is not finished.
  bool stopped() const { return stopped_; }

 private:
  void add(std::string name, Verdict verdict, std::string found, std::string mend = {}) {
    checks_.push_back({std::move(name), verdict, std::move(found), std::move(mend)});
  }

  // Runs a child for a check; nothing when it cannot be started (the check's problem, with
  // `mend`) or when a stop arrived meanwhile.
  std::optional<sys::ChildRun> run_for(const char* check, const std::filesystem::path& program,
                                       std::span<const std::string> args,
                                       std::span<const sys::EnvChange> env, std::string_view input,
                                       milliseconds limit, const char* mend) {
    sys::Result<sys::ChildRun> run = sys::run_child(program, args, env, input, limit, kCloseGrace);
    if (run.code() == std::errc::interrupted) {
      stopped_ = true;
      return std::nullopt;
    }
    if (!run) {
      add(check, Verdict::kProblem, run.failure().why, mend);
      return std::nullopt;
    }
    return std::move(*run);
  }

  // The manifest the host reads first: without one it takes the folder for no plugin.
  void manifest() {
    const std::filesystem::path file = plugin_ / ".claude-plugin" / "plugin.json";
    const sys::Result<std::optional<std::string>> read =
        sys::read_small_file(file, kMaxHooksFileBytes);
    const char* mend = "install the release's plugin zip, which has it, or write one";
    if (read && !*read) {
      add("manifest", Verdict::kNote,
          "no " + path_text(file) +
              ": a host runs the plugin without one; `claude plugin validate` and a marketplace "
              "want one");
      return;
    }
    if (!read) {
      add("manifest", Verdict::kProblem,
          "cannot read " + path_text(file) + ": " + read.code().message(), mend);
      return;
    }
    const nlohmann::json parsed = nlohmann::json::parse(**read, nullptr, false);
    if (parsed.is_discarded() || !parsed.is_object() || !parsed.contains("name") ||
        !parsed["name"].is_string() || parsed["name"].get<std::string>().empty()) {
      add("manifest", Verdict::kProblem,
          path_text(file) +
              (parsed.is_discarded() ? " is not JSON" : " names no plugin (\"name\")"),
          mend);
      return;
    }
    std::string found =
        path_text(file) + ": " + text::plain_or_quoted(parsed["name"].get<std::string>());
    if (parsed.contains("version") && parsed["version"].is_string()) {
      found += " " + text::plain_or_quoted(parsed["version"].get<std::string>());
    }
    // The host puts bin/'s files on the agent's PATH, and its web variant refuses such a plugin.
    if (sys::file_type(plugin_ / "bin").value_or(std::filesystem::file_type::none) ==
        std::filesystem::file_type::directory) {
      add("manifest", Verdict::kNote,
          found +
              "; bin/ is there, whose files the host puts on the agent's PATH and which "
              "the host's web variant refuses in a plugin");
      return;
    }
    add("manifest", Verdict::kOk, found);
  }

  // Whether the host has this plugin installed, how, and which folder it runs: a folder the
  // host does not run is not what a person's sessions run.
  void installed() {
    const std::optional<std::filesystem::path> config = host_config_folder();
    if (!config) {
      add("installed", Verdict::kNote,
          "no host configuration folder: neither " + std::string(kHostConfigVariable) +
              " nor HOME is set");
      return;
    }
    const std::string name = plugin_name(plugin_);
    const std::vector<Install> installs = installs_of(host_records(*config), name);
    if (installs.empty()) {
      add("installed", Verdict::kNote,
          text::plain_or_quoted(name) + " is not in the host's records in " + path_text(*config) +
              "; a session started with --plugin-dir runs the folder it is given");
      return;
    }
    const sys::Result<sys::FileId> here = sys::file_id(plugin_);
    std::string found;
    std::optional<std::string> elsewhere;
    bool runs_here = false;
    for (const Install& install : installs) {
      // The records join a marketplace's folder and its entry with '/': shown as the system's.
      const std::filesystem::path folder = sys::path_from_utf8(install.runs_from).make_preferred();
      const bool this_one =
          !install.runs_from.empty() && sys::same_file(here, sys::file_id(folder));
      found += (found.empty() ? "" : "; ") + install.key + " (" +
               (install.scope.empty() ? std::string("no scope") : install.scope) +
               (install.version.empty() ? std::string() : ", " + install.version) + ", " +
               (!install.enabled   ? std::string("not named in the user's settings")
                : *install.enabled ? std::string("enabled")
                                   : std::string("disabled")) +
               ") runs from " + (this_one ? std::string("this folder") : path_text(folder));
      runs_here = runs_here || (this_one && runs(install));
      if (!this_one && runs(install) && !elsewhere) {
        elsewhere = path_text(folder);
      }
    }
    if (!runs_here && elsewhere) {
      found += "; the host does not run this folder: run kib doctor " + *elsewhere +
               " to judge the one it runs";
    }
    add("installed", runs_here ? Verdict::kOk : Verdict::kNote, found);
  }

  // The characters of the plugin folder's path that a shell reads: a host without exec form
  // (before 2.1.139) pastes the path unquoted into `sh -c`. Windows's hosts start no POSIX shell.
  void folder() {
    if (sys::this_platform() == sys::Platform::kWindows) {
      return;
    }
    static constexpr std::string_view kShellReads = "'\"`$\\ ;&|<>()*?[#~\n";
    const std::string path = sys::utf8(plugin_);
    std::string held;
    for (const char c : kShellReads) {
      if (path.find(c) != std::string::npos) {
        held += held.empty() ? "" : " ";
        held += c == ' ' ? std::string("a space") : c == '\n' ? "a line end" : std::string(1, c);
      }
    }
    if (held.empty()) {
      return;
    }
    add("folder", Verdict::kNote,
        "its path holds " + held +
            ", which a host before 2.1.139 (no exec form) pastes unquoted into sh -c: a ' is a "
            "syntax error whose status 2 blocks every tool call, a space makes the hook fail, "
            "and $(...) runs; move the plugin to a folder without them for such a host");
  }

  // The registration, and the words a host starts for it.
  std::optional<std::vector<std::string>> hooks() {
    const std::filesystem::path file = plugin_ / "hooks" / "hooks.json";
    const sys::Result<std::optional<std::string>> read =
        sys::read_small_file(file, kMaxHooksFileBytes);
    if (read.code() == std::errc::file_too_large) {
      add("hooks", Verdict::kNote,
          path_text(file) + " holds over " + std::to_string(kMaxHooksFileBytes / 1024 / 1024) +
              " MiB, more than doctor reads: not judged (a host reads it, and may run its hook)");
      return std::nullopt;
    }
    if (!read || !*read) {
      const bool folder = sys::file_type(file).value_or(std::filesystem::file_type::none) ==
                          std::filesystem::file_type::directory;
      add("hooks", Verdict::kProblem,
          "cannot read " + path_text(file) + ": " +
              (folder ? std::string("it is a folder, not a file")
               : read ? std::string("no such file")
                      : read.code().message()),
          "name the plugin's folder, or reinstall the plugin");
      return std::nullopt;
    }
    const RegistrationRead found = read_registration(**read);
    if (found.flaw == RegistrationFlaw::kTooDeep) {
      // Doctor's own bound, not the host's: the host reads the file and may run its hook.
      add("hooks", Verdict::kNote,
          path_text(file) + " " + found.problem +
              ", deeper than doctor reads: not judged (a host reads it, and may run its hook)");
      return std::nullopt;
    }
    if (!found.registration) {
      const char* mend = "mend it, or reinstall the plugin";
      if (found.flaw == RegistrationFlaw::kNoneRegistered) {
        mend = "add the registration that README's \"As a plugin\" shows";
      } else if (found.flaw == RegistrationFlaw::kByteOrderMark) {
        mend = "save hooks/hooks.json as UTF-8 without a byte-order mark";
      }
      add("hooks", Verdict::kProblem, path_text(file) + " " + found.problem, mend);
      return std::nullopt;
    }
    const Registration& registration = *found.registration;
    const std::string written = text::plain_or_quoted(registration.command);
    const auto holds_nul = [](const std::string& text) {
      return text.find('\0') != std::string::npos;
    };
    if (holds_nul(registration.command) ||
        std::any_of(registration.args.begin(), registration.args.end(), holds_nul)) {
      add("hooks", Verdict::kProblem,
          "the command " + written + " holds a NUL byte, which no system can start",
          "remove it from hooks/hooks.json");
      return std::nullopt;
    }
    const Reach reach = matcher_reach(registration.matcher);
    const std::string matcher = text::plain_or_quoted(registration.matcher.value_or(""));
    if (reach.reach == MatcherReach::kNone) {
      add("hooks", Verdict::kProblem,
          "its matcher " + matcher + " matches no tool of the host's: the hook never runs",
          R"(match every tool: "matcher": "*")");
      return std::nullopt;
    }
    std::string narrowed;
    if (reach.reach != MatcherReach::kEvery) {
      narrowed = "; it runs only before tools its matcher " + matcher + " matches";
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
    }
    std::vector<std::string> words;
    if (registration.exec_form) {
      words.push_back(with_root(registration.command, plugin_));
      for (const std::string& arg : registration.args) {
        words.push_back(with_root(arg, plugin_));
      }
      add("hooks", narrowed.empty() ? Verdict::kOk : Verdict::kNote,
          "PreToolUse runs " + written + " with hook-check (exec form)" + narrowed);
    } else {
      // The words with a folder whose name has no space, against those with the plugin's.
      const std::optional<std::vector<std::string>> as_written =
          shell_words(with_root(registration.command, "/plugin"));
      const std::optional<std::vector<std::string>> split =
          shell_words(with_root(registration.command, plugin_));
      if (as_written && split && split->size() > as_written->size()) {
        add("hooks", Verdict::kProblem,
            "shell form with an unquoted path: " + written +
                "; the space in the plugin's folder splits it",
            R"(quote the path, or use exec form ("command" and "args"))");
        return std::nullopt;
      }
      if (!split || split->empty()) {
        add("hooks", Verdict::kNote,
            "shell form: a shell runs " + written +
                ", and what it starts is the shell's to decide: not followed further" + narrowed);
        return std::nullopt;
      }
      words = *split;
      add("hooks", Verdict::kNote,
          "shell form: a shell runs " + written +
              " (a console window and a shell start on each call on Windows)" + narrowed);
    }
    const std::filesystem::path named = sys::path_from_utf8(words[0]);
    if (named.has_parent_path() && !named.is_absolute()) {
      add("command", Verdict::kProblem,
          path_text(named) +
              " is a relative path, which a host resolves from the project's folder, not the "
              "plugin's",
          "start the command with ${CLAUDE_PLUGIN_ROOT}/");
      return std::nullopt;
    }
    return words;
  }

  // Whether this process may start `file`; the check's problem when not.
  bool startable(const std::filesystem::path& file) {
    if (sys::may_execute(file)) {
      return true;
    }
    if (sys::on_noexec_file_system(file)) {
      add("command", Verdict::kProblem,
          path_text(file) + " is on a file system mounted noexec, where no program runs",
          "move the plugin folder to a file system that lets programs run");
    } else if (sys::any_execute_right(file)) {
      add("command", Verdict::kProblem,
          path_text(file) + " may not be started by this user (its execute right is not for all)",
          "run: chmod a+x " + shell_quoted(sys::utf8(file)));
    } else {
      add("command", Verdict::kProblem, path_text(file) + " is not executable",
          "run: chmod +x " + shell_quoted(sys::utf8(file)));
    }
    return false;
  }

  std::optional<Start> command(const std::vector<std::string>& words) {
    const std::filesystem::path named = sys::path_from_utf8(words[0]);
    const sys::Result<std::filesystem::path> found = sys::find_program(named);
    if (!found) {
      const std::string why = found.code() == std::errc::is_a_directory
                                  ? " is a folder, not a program"
                              : found.code() == sys::Errc::kNotRegularFile
                                  ? " is no regular file (a FIFO or a device), not a program"
                                  : ": no such file";
      add("command", Verdict::kProblem, path_text(named) + why,
          "reinstall the plugin, or mend the command in hooks/hooks.json");
      return std::nullopt;
    }
    if (!startable(*found)) {
      return std::nullopt;
    }
    Start start{*found, {words.begin() + 1, words.end()}, std::nullopt};
    // `sh <script> hook-check`: the script is what runs.
    if (is_shell(*found) && !start.args.empty() && !start.args[0].starts_with('-')) {
      const std::filesystem::path script = sys::path_from_utf8(start.args[0]);
      if (!names_regular_file(script)) {
        add("command", Verdict::kProblem, path_text(script) + ": no such file",
            "reinstall the plugin, or mend the command in hooks/hooks.json");
        return std::nullopt;
      }
      add("command", Verdict::kOk, path_text(*found) + " runs the script " + path_text(script));
      start.script = script;
      return start;
    }
    const sys::Result<sys::FileHead> head = sys::read_head(*found, kHeadBytes);
    if (!head) {
      add("command", Verdict::kNote,
          path_text(*found) +
              ": its bytes cannot be read by this user (execute only), so it is "
              "started as it is");
      return start;
    }
    if (program_kind(head->bytes) != ProgramKind::kScript) {
      add("command", Verdict::kOk, path_text(*found) + ": " + describe(program_kind(head->bytes)));
      return start;
    }
    // The kernel's reading of a #! line: the interpreter ends at a space or a tab.
    std::string line = head->bytes.substr(2, head->bytes.find('\n') - 2);
    line.erase(0, line.find_first_not_of(" \t"));
    const std::string interpreter = line.substr(0, line.find_first_of(" \t\r"));
    if (interpreter.empty() || !sys::may_execute(sys::path_from_utf8(interpreter))) {
      add("command", Verdict::kProblem,
          path_text(*found) + " is a script for " + text::plain_or_quoted(interpreter) +
              ", which cannot be started here",
          "install it, or register the kib program itself");
      return std::nullopt;
    }
    add("command", Verdict::kOk, path_text(*found) + ": a script run by " + interpreter);
    start.script = *found;
    return start;
  }

  // The kib a launcher starts, or the command when it is kib itself.
  static std::filesystem::path kib_of(const Start& start) {
    if (!start.script) {
      return start.program;
    }
    // The launcher's choice for this system, by the plugin's layout.
    return start.script->parent_path() / sys::path_from_utf8(slot_of(sys::this_platform()).file);
  }

  bool program(const Start& start) {
    const std::filesystem::path program = kib_of(start);
    if (!names_regular_file(program)) {
      add("program", Verdict::kProblem, path_text(program) + ": no such file",
          "reinstall the plugin");
      return false;
    }
    if (start.script && !sys::may_execute(program)) {
      return execute_right_given_back(program);
    }
    const sys::Result<sys::FileHead> head = sys::read_head(program, kHeadBytes);
    std::string kind_text = "a program whose bytes this user may not read";
    if (head) {
      const ProgramKind kind = program_kind(head->bytes);
      if (kind != own_program_kind() && kind != ProgramKind::kScript) {
        add("program", Verdict::kProblem,
            path_text(program) + " is " + describe(kind) + ", and this system needs " +
                describe(own_program_kind()),
            kind == ProgramKind::kLfsPointer
                ? "install Git LFS and run 'git lfs pull' in the plugin's repository, or install "
                  "the release's plugin zip"
                : "reinstall the plugin");
        return false;
      }
      if (const std::optional<std::uint64_t> whole = whole_size(head->bytes);
          whole && head->size < *whole) {
        add("program", Verdict::kProblem,
            path_text(program) + " is cut off: " + std::to_string(head->size) + " of its " +
                std::to_string(*whole) +
                " bytes (an interrupted download or copy); the system would start it and it "
                "would crash",
            "reinstall the plugin");
        return false;
      }
      kind_text = describe(kind);
    }
    const std::vector<std::string> args{"--version"};
    const std::optional<sys::ChildRun> run =
        run_for("program", program, args, {}, "", kVersionLimit, "reinstall the plugin");
    if (!run) {
      return false;
    }
    const std::string expected = "kib " + version_ + "\n";
    if (run->exit_code != 0 || !run->out.starts_with("kib ")) {
      add("program", Verdict::kProblem,
          path_text(program) + " does not say its version (" +
              (run->timed_out ? "no answer in " + seconds_text(kVersionLimit)
                              : "exit " + (run->exit_code ? std::to_string(*run->exit_code)
                                                          : std::string("by a signal"))) +
              ")",
          "reinstall the plugin");
      return false;
    }
    if (run->out != expected) {
      std::string said = run->out.substr(4);
      if (!said.empty() && said.back() == '\n') {
        said.pop_back();
      }
      add("program", Verdict::kProblem,
          path_text(program) + " is kib " + text::plain_or_quoted(said) + ", and this kib is " +
              version_ + ": a mixed install",
          "reinstall the plugin whole");
      return false;
    }
    add("program", Verdict::kOk, path_text(program) + ": " + kind_text + ", kib " + version_);
    return true;
  }

  // A kib behind the launcher without its execute right (a plugin unpacked without its modes):
  // the launcher gives it back with one chmod, where one can. Doctor changes nothing, so the
  // calls are not tried; false.
  bool execute_right_given_back(const std::filesystem::path& program) {
    const std::string chmod = "run: chmod +x " + shell_quoted(sys::utf8(program));
    const sys::Result<sys::NameStatus> status = sys::name_status(program);
    if (status && !status->may_change_mode) {
      add("program", Verdict::kProblem,
          path_text(program) +
              " has no execute right and belongs to another user, so the launcher cannot give it "
              "back",
          chmod + " as its owner, or reinstall the plugin");
    } else if (sys::on_noexec_file_system(program)) {
      add("program", Verdict::kProblem,
          path_text(program) + " is on a file system mounted noexec, where no program runs",
          "move the plugin folder to a file system that lets programs run");
    } else if (sys::probe_file_creation(program.parent_path()).code() ==
               std::errc::read_only_file_system) {
      add("program", Verdict::kProblem,
          path_text(program) +
              " has no execute right, on a read-only file system where the launcher cannot give "
              "it back",
          chmod + " where it can be written, or reinstall the plugin");
    } else {
      add("program", Verdict::kNote,
          path_text(program) +
              " has no execute right: the launcher gives it back with one chmod on the first "
              "call (doctor changes nothing, so it tries no call)");
    }
    return false;
  }

  void call(const Start& start) {
    const sys::Result<sys::TemporaryFolder> scratch = sys::TemporaryFolder::make();
    if (!scratch) {
      add("call", Verdict::kNote, "not tried: " + scratch.failure().why,
          "set TMPDIR to a folder that exists, or unset it");
      return;
    }
    const std::filesystem::path home = scratch->path() / "home";
    const std::vector<sys::EnvChange> env{
        {"ZEM_HOME", sys::utf8(home)},
        {"CLAUDE_PLUGIN_ROOT", sys::utf8(plugin_)},
        {"ZEM_OVERRIDE_PKG_VERSION", {}},
        {"KIB_ECHO_COMMUNE", {}},
        {"KIB_LOG", {}},
    };
    // One call as a host makes it; a call that cannot be started is this check's problem.
    const auto call_once = [&] {
      return run_for("call", start.program, start.args, env, kPayload, kCallLimit,
                     "reinstall the plugin");
    };
    const std::optional<sys::ChildRun> first = call_once();
    if (!first) {
      return;
    }
    if (const std::optional<std::string> wrong = not_primed(*first)) {
      add("call", Verdict::kProblem, "the first call " + *wrong,
          first->held_open ? "start nothing in the background from the hook's command (a "
                             "launcher ends with exec)"
                           : "run the command by hand with KIB_LOG set, and read its line and "
                             "standard error");
      return;
    }
    const std::optional<sys::ChildRun> second = call_once();
    if (!second) {
      return;
    }
    if (second->held_open || second->exit_code != 0 ||
        second->out.find_first_not_of(" \r\n") != std::string::npos) {
      add("call", Verdict::kProblem,
          "the second call answered " + text::plain_or_quoted(second->out.substr(0, 80)) +
              " with " + ended(*second) + "; it must answer nothing",
          "reinstall the plugin");
      return;
    }
    add("call", Verdict::kOk,
        "the primer in a PreToolUse answer, exit 0, " + milliseconds_text(first->took) +
            "; a second call: nothing, exit 0, " + milliseconds_text(second->took) +
            (ends_everything_ ? ""
                              : "; a process a call started in a session of its own (setsid) "
                                "is not ended on this system"));
  }

  static std::string ended(const sys::ChildRun& run) {
    if (run.timed_out) {
      return "no end within " + seconds_text(kCallLimit);
    }
    std::string how = run.exit_code ? "exit " + std::to_string(*run.exit_code) : "a signal's end";
    if (run.held_open) {
      how += ", its output held open over " + seconds_text(kCloseGrace) +
             " longer by a process it started (a host waits for that to end)";
    }
    return how;
  }

  // What is wrong with a first call's answer, or nothing.
  static std::optional<std::string> not_primed(const sys::ChildRun& run) {
    if (run.exit_code != 0 || run.held_open) {
      std::string said = run.err.substr(0, run.err.find('\n'));
      std::string why = "ended with " + ended(run);
      if (run.exit_code == 2) {
        why += ", which a host takes as \"block this tool\"";
      }
      return said.empty() ? why : why + ": " + text::plain_or_quoted(said);
    }
    if (run.out_cut || run.err_cut) {
      return "wrote more than " + std::to_string(sys::kMaxChildOutput) + " bytes to its " +
             (run.out_cut ? "standard output" : "standard error");
    }
    const nlohmann::json answer = nlohmann::json::parse(run.out, nullptr, false);
    const nlohmann::json::json_pointer event("/hookSpecificOutput/hookEventName");
    const nlohmann::json::json_pointer context("/hookSpecificOutput/additionalContext");
    if (answer.is_discarded() || !answer.is_object() || !answer.contains(event) ||
        answer[event] != "PreToolUse" || !answer.contains(context) ||
        !answer[context].is_string()) {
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

  void home() {
    const HomeState state = home_state(version_);
    add("home", state.blocked ? Verdict::kProblem : Verdict::kNote, state.line,
        "give this user back the home (or remove it: the next call makes it anew), or set "
        "ZEM_HOME to a folder this user may write");
  }

  void call_log() {
    const hook::HookSettings settings = hook::settings_from_process(version_);
    const std::filesystem::path* log = settings.log_file();
    if (log == nullptr) {
      add("call log", Verdict::kNote,
          settings.log ? "KIB_LOG is unset here" : settings.log.failure().why,
          "set KIB_LOG to an absolute file in the host's environment: every call adds a line");
      return;
    }
    // Where no call can write a line, no line's age means anything.
    if (const sys::Result<> usable = hook::probe_call_log({*log, settings.home, {}}); !usable) {
      add("call log", Verdict::kNote,
          "none: " + usable.failure().why +
              "; the host shows the person this once a session, as a hook's notice");
      return;
    }
    const sys::Result<std::chrono::nanoseconds> age = sys::age_of(*log);
    if (!age) {
      add("call log", Verdict::kNote, path_text(*log) + " has no line yet");
      return;
    }
    add("call log", Verdict::kNote,
        path_text(*log) + ": last line written " +
            std::to_string(std::chrono::duration_cast<std::chrono::seconds>(*age).count()) +
            " s ago (the host's last call)");
  }

  std::filesystem::path plugin_;
  std::string version_;
  bool ends_everything_;
  std::vector<Check> checks_;
  bool stopped_ = false;
};

}  // namespace

int run_doctor(std::span<const std::string_view> args, std::string_view built_in_version,
               sys::Stream out, sys::Stream err) noexcept {
  try {
    bool json = false;
    std::optional<std::string_view> named;
    for (const std::string_view arg : args) {
      if (is_help_word(arg)) {
        return print_usage(out, err);
      }
      if (arg == "--json") {
        json = true;
      } else if (arg.starts_with('-') || named) {
        return usage_error("doctor: unexpected argument '" + std::string(arg) + "'");
      } else {
        named = arg;
      }
    }
    const auto folder = plugin_folder(named);
    if (!folder) {
      write_parts(err, {"kib doctor: no plugin folder: name one (kib doctor <plugin folder>) or "
                        "set CLAUDE_PLUGIN_ROOT\n"});
      return kExitFailure;
    }
    // A stop asked for while a check runs a child ends that child and what it started, and the
    // temporary folders go, before the stop takes effect as it would have.
    const sys::StopSignalHold hold;
    // What a call starts in a session of its own (setsid) is adopted, and ended with the call.
    const bool adopts = sys::adopt_orphans() || sys::this_platform() == sys::Platform::kWindows;
    Doctor doctor(folder->first, built_in_version, adopts);
    const std::vector<Check> checks = doctor.run();
    if (doctor.stopped()) {
      return kExitFailure;
    }
    const bool all_hold = std::none_of(checks.begin(), checks.end(), [](const Check& check) {
      return check.verdict == Verdict::kProblem;
    });
    const std::string report = json ? report_as_json(folder->first, all_hold, checks)
                                    : report_as_text(folder->first, folder->second, checks);
    const int printed = print(out, err, report, "kib doctor");
    return printed != 0 || !all_hold ? kExitFailure : 0;
  } catch (const std::exception& error) {
    write_parts(err, {"kib doctor: ", error.what(), "\n"});
  } catch (...) {
    write_parts(err, {"kib doctor: unexpected failure\n"});
  }
  return kExitFailure;
}

}  // namespace kib::cli
