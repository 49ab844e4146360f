/*
 * Collects the facts behind each of kib doctor's checks by reading files, asking about programs
 * and running children. plugin_folder settles the folder; gather_command then takes the words
 * judge_hooks yields, and gather_program and gather_calls take the Start judge_command yields.
 * Failed probes are mostly folded into the facts as empty or default fields, so the rules can word
 * them. `stopped` is only ever set to true here, so the caller must start it at false and look at
 * it after each call that takes it.
 */
#include "cli/doctor_gather.hpp"

#include <nlohmann/json.hpp>

#include "hook/call_log.hpp"
#include "hook/settings.hpp"
#include "sys/system.hpp"

namespace kib::cli {
namespace {

using std::chrono::milliseconds;

// Fed to the child as the input of both probe calls. It has no agent_id, so it does not mark
// itself as a subagent's call.
constexpr std::string_view kPayload =
    R"({"session_id":"kib-doctor","hook_event_name":"PreToolUse","tool_name":"Bash",)"
    R"("tool_input":{"command":"true"}})";

// A failed lookup counts as file_type::none, so a missing or unreachable path is simply false.
bool names_regular_file(const std::filesystem::path& path) {
  return sys::file_type(path).value_or(std::filesystem::file_type::none) ==
         std::filesystem::file_type::regular;
}

// The host's configuration folder: CLAUDE_CONFIG_DIR, else .claude in the home; nothing when
// neither is set.
std::optional<std::filesystem::path> host_config_folder() {
  // data() hands over no length, so the constant must end in a NUL. An empty variable counts as
  // unset and falls through to the home.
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
  // The three texts fill HostRecords by position, so their order must follow its fields'.
  return {read(config / "plugins" / "installed_plugins.json"),
          read(config / "plugins" / "known_marketplaces.json"), read(config / "settings.json")};
}

// The plugin's name as its manifest gives it, else the one the release's manifest gives.
std::string plugin_name(const std::filesystem::path& plugin) {
  const FileFacts manifest = gather_file(plugin / ".claude-plugin" / "plugin.json");
  if (manifest.text) {
    // Parsing with exceptions off yields a discarded value for bad JSON. That is no object, so it
    // ends at the fallback name as a missing manifest does.
    const nlohmann::json parsed = nlohmann::json::parse(*manifest.text, nullptr, false);
    if (parsed.is_object() && parsed.contains("name") && parsed["name"].is_string()) {
      return parsed["name"].get<std::string>();
    }
  }
  return "zem";
}

// The probes are independent: one that fails leaves its field at the default and the rest are
// still asked, so a path that does not exist yields a record too.
ProgramFile program_file(const std::filesystem::path& path) {
  ProgramFile file;
  file.path = path;
  if (const sys::Result<std::filesystem::file_type> type = sys::file_type(path)) {
    file.type = *type;
  }
  file.may_execute = sys::may_execute(path);
  file.on_noexec = sys::on_noexec_file_system(path);
  file.any_execute_right = sys::any_execute_right(path);
  if (const sys::Result<sys::NameStatus> status = sys::name_status(path)) {
    file.may_change_mode = status->may_change_mode;
  }
  // Only a read-only file system sets this; a creation refused for another reason, such as missing
  // rights, leaves it false.
  file.read_only_folder =
      sys::probe_file_creation(path.parent_path()).code() == std::errc::read_only_file_system;
  if (sys::Result<sys::FileHead> head = sys::read_head(path, kHeadBytes)) {
    file.head = std::move(*head);
  }
  return file;
}

// One run of a child as a host starts it; nothing when a stop arrived meanwhile.
std::optional<RunFacts> run(const std::filesystem::path& program, std::span<const std::string> args,
                            std::span<const sys::EnvChange> env, std::string_view input,
                            milliseconds limit, bool& stopped) {
  sys::Result<sys::ChildRun> ran = sys::run_child(program, args, env, input, limit, kCloseGrace);
  // Tested before the general failure, which would otherwise report a stop as a child that could
  // not start.
  if (ran.code() == std::errc::interrupted) {
    stopped = true;
    return std::nullopt;
  }
  if (!ran) {
    return RunFacts{std::nullopt, ran.failure().why};
  }
  return RunFacts{std::move(*ran), {}};
}

}  // namespace

// The first source that answers wins, and its text is the one the report puts in brackets. A
// folder from `named` or CLAUDE_PLUGIN_ROOT is not checked here; if it is wrong, gather_file later
// finds its files missing.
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
    // Three steps reach the plugin from the deepest layout: for /p/libexec/x/kib they try
    // /p/libexec/x, /p/libexec and /p. The has_relative_path test ends the climb at the root,
    // which is its own parent.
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

// The result and the optional inside it make three outcomes: text, missing, or error. An empty
// file has text, an empty string, and so is not missing.
FileFacts gather_file(const std::filesystem::path& file) {
  FileFacts facts;
  facts.path = file;
  sys::Result<std::optional<std::string>> read = sys::read_small_file(file, kMaxReadBytes);
  if (read && *read) {
    facts.text = std::move(**read);
  } else if (read) {
    facts.missing = true;
  } else {
    facts.error = read.code();
  }
  // Asked apart from the read, so that file_read can say the path is a folder instead of showing
  // the read's error.
  facts.folder = sys::file_type(file).value_or(std::filesystem::file_type::none) ==
                 std::filesystem::file_type::directory;
  return facts;
}

ManifestFacts gather_manifest(const std::filesystem::path& plugin) {
  ManifestFacts facts;
  facts.file = gather_file(plugin / ".claude-plugin" / "plugin.json");
  facts.bin_folder = sys::file_type(plugin / "bin").value_or(std::filesystem::file_type::none) ==
                     std::filesystem::file_type::directory;
  return facts;
}

// Needs at least one word, as front() is read; judge_hooks hands on no empty list.
CommandFacts gather_command(std::vector<std::string> words) {
  CommandFacts facts;
  facts.words = std::move(words);
  const sys::Result<std::filesystem::path> found =
      sys::find_program(sys::path_from_utf8(facts.words.front()));
  if (!found) {
    facts.lookup_error = found.code();
    return facts;
  }
  facts.program = program_file(*found);
  // A script given to a shell goes before a #! line: for `sh /p/run.sh hook-check` the facts are
  // those of /p/run.sh, and the bytes of sh itself are not examined.
  if (const std::optional<std::filesystem::path> script = script_given(facts.words, *found)) {
    facts.script = program_file(*script);
  } else if (const std::optional<std::string> interpreter = interpreter_of(facts.program.head)) {
    facts.interpreter = *interpreter;
    facts.interpreter_runs =
        !interpreter->empty() && sys::may_execute(sys::path_from_utf8(*interpreter));
  }
  return facts;
}

ProgramFacts gather_program(const Start& start, bool& stopped) {
  ProgramFacts facts;
  facts.file = program_file(kib_of(start, sys::this_platform()));
  facts.behind_launcher = start.script.has_value();
  // judge_command has already refused a program this user may not start, but behind a launcher the
  // kib is a different file, so its own right is tested here. An empty version means not tried, or
  // stopped when `stopped` is set.
  if (facts.file.type == std::filesystem::file_type::regular &&
      (!facts.behind_launcher || facts.file.may_execute)) {
    const std::vector<std::string> args{"--version"};
    facts.version = run(facts.file.path, args, {}, "", kVersionPatience, stopped);
  }
  return facts;
}

CallFacts gather_calls(const Start& start, const std::filesystem::path& plugin,
                       bool ends_everything, bool& stopped) {
  CallFacts facts;
  facts.ends_everything = ends_everything;
  // Held until the function returns, so both calls share one home and the second meets what the
  // first left there.
  const sys::Result<sys::TemporaryFolder> scratch = sys::TemporaryFolder::make();
  if (!scratch) {
    facts.not_tried = scratch.failure().why;
    return facts;
  }
  // Points the calls at a scratch home instead of the user's own, names the plugin being judged,
  // and keeps this process's values of the last three from steering the result.
  const std::vector<sys::EnvChange> env{
      {"ZEM_HOME", sys::utf8(scratch->path() / "home")},
      {"CLAUDE_PLUGIN_ROOT", sys::utf8(plugin)},
      {"ZEM_OVERRIDE_PKG_VERSION", {}},
      {"KIB_ECHO_COMMUNE", {}},
      {"KIB_LOG", {}},
  };
  facts.first = run(start.program, start.args, env, kPayload, kCallPatience, stopped);
  // The second call tells only after a first that primed.
  if (facts.first && facts.first->run && !not_primed(*facts.first->run)) {
    facts.second = run(start.program, start.args, env, kPayload, kCallPatience, stopped);
  }
  return facts;
}

CallLogFacts gather_call_log(std::string_view version) {
  CallLogFacts facts;
  const hook::HookSettings settings = hook::settings_from_process(version);
  const std::filesystem::path* log = settings.log_file();
  if (log == nullptr) {
    // A null log has two causes: settings.log holds no failure when the variable is unset, and
    // holds the reason when its value was refused.
    facts.unset_or_refused = settings.log ? "KIB_LOG is unset here" : settings.log.failure().why;
    return facts;
  }
  facts.log = *log;
  if (const sys::Result<> usable = hook::probe_call_log({*log, settings.home, {}}); !usable) {
    facts.unusable = usable.failure().why;
    return facts;
  }
  if (const sys::Result<std::chrono::nanoseconds> age = sys::age_of(*log)) {
    facts.age = *age;
  }
  return facts;
}

InstalledFacts gather_installed(const std::filesystem::path& plugin) {
  InstalledFacts facts;
  facts.config = host_config_folder();
  if (!facts.config) {
    return facts;
  }
  facts.plugin = plugin_name(plugin);
  facts.installs = installs_of(host_records(*facts.config), facts.plugin);
  // Folders are compared by file identity, not by path text, so another spelling or a symbolic
  // link to this folder still matches.
  const sys::Result<sys::FileId> here = sys::file_id(plugin);
  for (const Install& install : facts.installs) {
    // One entry for each install, in the same order, because judge_installed reads both lists with
    // one index.
    facts.runs_this_folder.push_back(
        !install.runs_from.empty() &&
        sys::same_file(here, sys::file_id(sys::path_from_utf8(install.runs_from))));
  }
  return facts;
}

}  // namespace kib::cli
