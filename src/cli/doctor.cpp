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
#include "cli/primer_command.hpp"
#include "cli/program_header.hpp"
#include "hook/settings.hpp"
#include "sys/system.hpp"
#include "text/json_quoting.hpp"

namespace kib::cli {
namespace {

using std::chrono::milliseconds;

constexpr std::string_view kPlaceholder = "${CLAUDE_PLUGIN_ROOT}";
constexpr std::size_t kMaxHooksFileBytes = std::size_t{1024} * 1024;
constexpr std::size_t kMaxProgramBytes = std::size_t{256} * 1024 * 1024;
// A call answers in milliseconds; a hook waits at most 10 s for input that never ends.
constexpr milliseconds kCallLimit{20000};
constexpr milliseconds kVersionLimit{5000};
constexpr std::string_view kPayload =
    R"({"session_id":"kib-doctor","hook_event_name":"PreToolUse","tool_name":"Bash",)"
    R"("tool_input":{"command":"true"}})";

// Whether `path` names a regular file (through links); false when that cannot be told.
bool names_regular_file(const std::filesystem::path& path) {
  return sys::file_type(path).value_or(std::filesystem::file_type::none) ==
         std::filesystem::file_type::regular;
}

// Runs `program` as run_child does, in a scratch folder of its own.
sys::Result<sys::ChildRun> run_in_scratch(const std::filesystem::path& program,
                                          std::span<const std::string> args,
                                          std::span<const sys::EnvChange> env,
                                          std::string_view input, milliseconds limit) {
  const sys::Result<sys::TemporaryFolder> scratch = sys::TemporaryFolder::make();
  if (!scratch) {
    return scratch.failure();
  }
  return sys::run_child(program, args, env, input, limit, scratch->path());
}

enum class Verdict { kOk, kNote, kProblem };

struct Check {
  std::string name;
  Verdict verdict = Verdict::kOk;
  std::string found;
  std::string mend;
};

// The registration the host follows: its command and arguments as written.
struct Registration {
  std::string command;
  std::vector<std::string> args;
  bool exec_form = true;
};

std::string shown(const std::filesystem::path& path) {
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
  // bin/kib.exe, bin/kib-hook.exe or bin/<system>/kib in a plugin folder.
  if (const sys::Result<std::filesystem::path> self = sys::own_program()) {
    std::filesystem::path folder = self->parent_path();
    for (int up = 0; up < 3 && folder.has_relative_path(); ++up, folder = folder.parent_path()) {
      if (names_regular_file(folder / "hooks" / "hooks.json")) {
        return std::pair{folder, std::string("the plugin this kib is in")};
      }
    }
  }
  return std::nullopt;
}

// The first PreToolUse command hook that runs hook-check.
std::optional<Registration> registration_in(const nlohmann::json& hooks) {
  const nlohmann::json* entries = nullptr;
  if (hooks.is_object() && hooks.contains("hooks") && hooks["hooks"].is_object() &&
      hooks["hooks"].contains("PreToolUse")) {
    entries = &hooks["hooks"]["PreToolUse"];
  }
  if (entries == nullptr || !entries->is_array()) {
    return std::nullopt;
  }
  for (const nlohmann::json& entry : *entries) {
    if (!entry.is_object() || !entry.contains("hooks") || !entry["hooks"].is_array()) {
      continue;
    }
    for (const nlohmann::json& hook : entry["hooks"]) {
      if (!hook.is_object() || hook.value("type", "") != "command" || !hook.contains("command") ||
          !hook["command"].is_string()) {
        continue;
      }
      Registration found{hook["command"].get<std::string>(), {}, hook.contains("args")};
      if (found.exec_form) {
        if (!hook["args"].is_array()) {
          continue;
        }
        for (const nlohmann::json& arg : hook["args"]) {
          found.args.push_back(arg.is_string() ? arg.get<std::string>() : arg.dump());
        }
        if (std::find(found.args.begin(), found.args.end(), "hook-check") != found.args.end()) {
          return found;
        }
      } else if (found.command.find("hook-check") != std::string::npos) {
        return found;
      }
    }
  }
  return std::nullopt;
}

// The program a shell form starts: its first word, quotes taken off.
std::string first_word(std::string_view command) {
  while (!command.empty() && command.front() == ' ') {
    command.remove_prefix(1);
  }
  if (!command.empty() && (command.front() == '"' || command.front() == '\'')) {
    const char quote = command.front();
    const std::size_t end = command.find(quote, 1);
    return std::string(command.substr(1, end == std::string_view::npos ? end : end - 1));
  }
  return std::string(command.substr(0, command.find(' ')));
}

// The file a host starts for `command`: looked up on PATH when it names no folder; on Windows,
// a name without an extension is tried with .com, then .exe, as Node's spawn does.
std::optional<std::filesystem::path> resolve_command(const std::filesystem::path& command) {
  std::vector<std::filesystem::path> candidates;
  if (command.has_parent_path()) {
    candidates.push_back(command);
  } else if (const std::optional<std::string> path = sys::get_env("PATH")) {
#if defined(_WIN32)
    constexpr char kSeparator = ';';
#else
    constexpr char kSeparator = ':';
#endif
    std::string_view rest = *path;
    while (!rest.empty()) {
      const std::size_t end = rest.find(kSeparator);
      if (end != 0) {
        candidates.push_back(sys::path_from_utf8(rest.substr(0, end)) / command);
      }
      rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
    }
  }
  for (const std::filesystem::path& candidate : candidates) {
    std::vector<std::filesystem::path> names{candidate};
#if defined(_WIN32)
    if (!candidate.has_extension()) {
      names = {std::filesystem::path(candidate).concat(".com"),
               std::filesystem::path(candidate).concat(".exe")};
    }
#endif
    for (const std::filesystem::path& name : names) {
      if (names_regular_file(name)) {
        return name;
      }
    }
  }
  return std::nullopt;
}

std::string head_of(const std::filesystem::path& file) {
  const sys::Result<std::optional<std::string>> read = sys::read_small_file(file, kMaxProgramBytes);
  if (!read || !*read) {
    return {};
  }
  return (*read)->substr(0, 64);
}

class Doctor {
 public:
  Doctor(std::filesystem::path plugin, std::string_view version)
      : plugin_(std::move(plugin)), version_(version) {}

  std::vector<Check> run() {
    if (const std::optional<Registration> found = hooks()) {
      if (const std::optional<std::filesystem::path> command = this->command(*found)) {
        if (program(*command) && found->exec_form) {
          call(*command, found->args);
        }
      }
    }
    home();
    call_log();
    return std::move(checks_);
  }

 private:
  void add(std::string name, Verdict verdict, std::string found, std::string mend = {}) {
    checks_.push_back({std::move(name), verdict, std::move(found), std::move(mend)});
  }

  std::optional<Registration> hooks() {
    const std::filesystem::path file = plugin_ / "hooks" / "hooks.json";
    const sys::Result<std::optional<std::string>> read =
        sys::read_small_file(file, kMaxHooksFileBytes);
    if (!read || !*read) {
      add("hooks", Verdict::kProblem,
          "cannot read " + shown(file) + ": " +
              (read ? std::string("no such file") : read.code().message()),
          "name the plugin's folder, or reinstall the plugin");
      return std::nullopt;
    }
    const nlohmann::json parsed = nlohmann::json::parse(**read, nullptr, false);
    if (parsed.is_discarded()) {
      add("hooks", Verdict::kProblem, shown(file) + " is not JSON",
          "mend its syntax, or reinstall the plugin");
      return std::nullopt;
    }
    std::optional<Registration> found = registration_in(parsed);
    if (!found) {
      add("hooks", Verdict::kProblem,
          shown(file) + " registers no PreToolUse command hook that runs hook-check",
          "add the registration that README's \"As a plugin\" shows");
      return std::nullopt;
    }
    if (found->exec_form) {
      add("hooks", Verdict::kOk,
          "PreToolUse runs " + text::plain_or_quoted(found->command) +
              " with hook-check (exec form)");
      return found;
    }
    const std::string program = first_word(found->command);
    const std::size_t start = found->command.find_first_not_of(' ');
    const bool quoted = start != std::string::npos &&
                        (found->command[start] == '"' || found->command[start] == '\'');
    if (!quoted && program.find(kPlaceholder) != std::string::npos &&
        sys::utf8(plugin_).find(' ') != std::string::npos) {
      add("hooks", Verdict::kProblem,
          "shell form with an unquoted path: " + text::plain_or_quoted(found->command) +
              "; the space in the plugin's folder splits it",
          R"(quote the path, or use exec form ("command" and "args"))");
      return std::nullopt;
    }
    add("hooks", Verdict::kNote,
        "shell form: a shell runs " + text::plain_or_quoted(found->command) +
            " (a console window and a shell start on each call on Windows)",
        R"(exec form ("command" and "args") starts kib with no shell)");
    found->command = program;
    return found;
  }

  std::optional<std::filesystem::path> command(const Registration& found) {
    const std::filesystem::path named = sys::path_from_utf8(with_root(found.command, plugin_));
    std::optional<std::filesystem::path> resolved = resolve_command(named);
    if (!resolved) {
      add("command", Verdict::kProblem, shown(named) + ": no such file",
          "reinstall the plugin, or mend the command in hooks/hooks.json");
      return std::nullopt;
    }
    if (!sys::may_execute(*resolved)) {
      std::error_code error;
      const auto permissions = std::filesystem::status(*resolved, error).permissions();
      if (!error &&
          (permissions & std::filesystem::perms::owner_exec) != std::filesystem::perms::none) {
        add("command", Verdict::kProblem,
            shown(*resolved) + " is on a file system mounted noexec, where no program runs",
            "move the plugin folder to a file system that lets programs run");
      } else {
        add("command", Verdict::kProblem, shown(*resolved) + " is not executable",
            "run: chmod +x " + shell_quoted(sys::utf8(*resolved)));
      }
      return std::nullopt;
    }
    const std::string head = head_of(*resolved);
    if (program_kind(head) == ProgramKind::kScript) {
      const std::string line = head.substr(2, head.find('\n') - 2);
      const std::string interpreter = first_word(line);
      std::error_code error;
      if (interpreter.empty() || !sys::may_execute(sys::path_from_utf8(interpreter))) {
        add("command", Verdict::kProblem,
            shown(*resolved) + " is a script for " + text::plain_or_quoted(interpreter) +
                ", which cannot be started here",
            "install it, or register the kib program itself");
        return std::nullopt;
      }
      add("command", Verdict::kOk, shown(*resolved) + ": a script run by " + interpreter);
    } else {
      add("command", Verdict::kOk, shown(*resolved) + ": " + describe(program_kind(head)));
    }
    return resolved;
  }

  // The kib a launcher beside the command starts, or the command when it is kib itself.
  static std::filesystem::path program_of(const std::filesystem::path& command) {
    if (program_kind(head_of(command)) != ProgramKind::kScript) {
      return command;
    }
    const std::filesystem::path bin = command.parent_path();
    switch (own_program_kind()) {
      case ProgramKind::kLinuxAarch64:
        return bin / "linux-aarch64" / "kib";
      case ProgramKind::kMachO:
        return bin / "macos-universal" / "kib";
      case ProgramKind::kWindows:
        return bin / "kib-hook.exe";
      default:
        return bin / "linux-x86_64" / "kib";
    }
  }

  bool program(const std::filesystem::path& command) {
    const std::filesystem::path program = program_of(command);
    if (!names_regular_file(program)) {
      add("program", Verdict::kProblem, shown(program) + ": no such file", "reinstall the plugin");
      return false;
    }
    const ProgramKind kind = program_kind(head_of(program));
    if (kind != own_program_kind() && kind != ProgramKind::kScript) {
      add("program", Verdict::kProblem,
          shown(program) + " is " + describe(kind) + ", and this system needs " +
              describe(own_program_kind()),
          kind == ProgramKind::kLfsPointer
              ? "install Git LFS and run 'git lfs pull' in the plugin's repository, or install "
                "the release's plugin zip"
              : "reinstall the plugin");
      return false;
    }
    const std::vector<std::string> args{"--version"};
    const sys::Result<sys::ChildRun> started = run_in_scratch(program, args, {}, "", kVersionLimit);
    if (!started) {
      add("program", Verdict::kProblem, started.failure().why, "reinstall the plugin");
      return false;
    }
    const sys::ChildRun& run = *started;
    const std::string expected = "kib " + version_ + "\n";
    if (run.exit_code != 0 || !run.out.starts_with("kib ")) {
      add("program", Verdict::kProblem,
          shown(program) + " does not say its version (" +
              (run.timed_out ? std::string("no answer in 5 s")
                             : "exit " + (run.exit_code ? std::to_string(*run.exit_code)
                                                        : std::string("by a signal"))) +
              ")",
          "reinstall the plugin");
      return false;
    }
    if (run.out != expected) {
      std::string said = run.out.substr(4);
      if (!said.empty() && said.back() == '\n') {
        said.pop_back();
      }
      add("program", Verdict::kProblem,
          shown(program) + " is kib " + text::plain_or_quoted(said) + ", and this kib is " +
              version_ + ": a mixed install",
          "reinstall the plugin whole");
      return false;
    }
    add("program", Verdict::kOk, shown(program) + ": " + describe(kind) + ", kib " + version_);
    return true;
  }

  void call(const std::filesystem::path& command, const std::vector<std::string>& args) {
    const sys::Result<sys::TemporaryFolder> scratch = sys::TemporaryFolder::make();
    if (!scratch) {
      add("call", Verdict::kProblem, scratch.failure().why, "free room for temporary files");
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
    std::vector<std::string> expanded;
    expanded.reserve(args.size());
    for (const std::string& arg : args) {
      expanded.push_back(with_root(arg, plugin_));
    }
    // One call as a host makes it; a call that cannot be started is this check's problem.
    const auto call_once = [&]() -> std::optional<sys::ChildRun> {
      sys::Result<sys::ChildRun> run =
          sys::run_child(command, expanded, env, kPayload, kCallLimit, scratch->path());
      if (!run) {
        add("call", Verdict::kProblem, run.failure().why, "reinstall the plugin");
        return std::nullopt;
      }
      return std::move(*run);
    };
    const std::optional<sys::ChildRun> first = call_once();
    if (!first) {
      return;
    }
    if (const std::optional<std::string> wrong = not_primed(*first)) {
      add("call", Verdict::kProblem, "the first call " + *wrong,
          "run the command by hand with KIB_LOG set, and read its line and standard error");
      return;
    }
    const std::optional<sys::ChildRun> second = call_once();
    if (!second) {
      return;
    }
    if (second->exit_code != 0 || second->out.find_first_not_of(" \r\n") != std::string::npos) {
      add("call", Verdict::kProblem,
          "the second call answered " + text::plain_or_quoted(second->out.substr(0, 80)) +
              " with " + ended(*second) + "; it must answer nothing",
          "reinstall the plugin");
      return;
    }
    add("call", Verdict::kOk,
        "the primer in a PreToolUse answer, exit 0, " + milliseconds_text(first->took) +
            "; a second call: nothing, exit 0, " + milliseconds_text(second->took));
  }

  static std::string ended(const sys::ChildRun& run) {
    if (run.timed_out) {
      return "no end within 20 s";
    }
    return run.exit_code ? "exit " + std::to_string(*run.exit_code) : "a signal's end";
  }

  // What is wrong with a first call's answer, or nothing.
  static std::optional<std::string> not_primed(const sys::ChildRun& run) {
    if (run.exit_code != 0) {
      std::string said = run.err.substr(0, run.err.find('\n'));
      std::string why = "ended with " + ended(run);
      if (run.exit_code == 2) {
        why += ", which a host takes as \"block this tool\"";
      }
      return said.empty() ? why : why + ": " + text::plain_or_quoted(said);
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

  void home() { add("home", Verdict::kNote, home_in_one_line(version_)); }

  void call_log() {
    const hook::HookSettings settings = hook::settings_from_process(version_);
    const std::filesystem::path* log = settings.log_file();
    if (log == nullptr) {
      add("call log", Verdict::kNote,
          settings.log ? "KIB_LOG is unset here" : settings.log.failure().why,
          "set KIB_LOG to an absolute file in the host's environment: every call adds a line");
      return;
    }
    std::error_code error;
    const auto written = std::filesystem::last_write_time(*log, error);
    if (error) {
      add("call log", Verdict::kNote, shown(*log) + " has no line yet");
      return;
    }
    const auto age = std::chrono::duration_cast<std::chrono::seconds>(
        std::filesystem::file_time_type::clock::now() - written);
    add("call log", Verdict::kNote,
        shown(*log) + ": last line written " + std::to_string(age.count()) +
            " s ago (the host's last call)");
  }

  std::filesystem::path plugin_;
  std::string version_;
  std::vector<Check> checks_;
};

std::string_view verdict_name(Verdict verdict) {
  switch (verdict) {
    case Verdict::kOk:
      return "ok";
    case Verdict::kNote:
      return "note";
    case Verdict::kProblem:
      break;
  }
  return "problem";
}

std::string as_text(const std::filesystem::path& plugin, std::string_view source,
                    const std::vector<Check>& checks) {
  std::string text = "plugin: " + shown(plugin) + " (" + std::string(source) + ")\n";
  for (const Check& check : checks) {
    text += std::string(verdict_name(check.verdict)) + ": " + check.name + ": " + check.found;
    if (check.verdict == Verdict::kProblem && !check.mend.empty()) {
      text += "; mend: " + check.mend;
    }
    text += "\n";
  }
  return text;
}

std::string as_json(const std::filesystem::path& plugin, bool all_hold,
                    const std::vector<Check>& checks) {
  nlohmann::json out{
      {"plugin", sys::utf8(plugin)}, {"ok", all_hold}, {"checks", nlohmann::json::array()}};
  for (const Check& check : checks) {
    nlohmann::json entry{
        {"check", check.name}, {"verdict", verdict_name(check.verdict)}, {"found", check.found}};
    if (!check.mend.empty()) {
      entry["mend"] = check.mend;
    }
    out["checks"].push_back(std::move(entry));
  }
  return out.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";
}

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
    const std::vector<Check> checks = Doctor(folder->first, built_in_version).run();
    const bool all_hold = std::none_of(checks.begin(), checks.end(), [](const Check& check) {
      return check.verdict == Verdict::kProblem;
    });
    const std::string report = json ? as_json(folder->first, all_hold, checks)
                                    : as_text(folder->first, folder->second, checks);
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
