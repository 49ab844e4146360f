// kib doctor's verdicts: one rule a check, from the facts gathered for it (cli/doctor_facts.hpp)
// to its line (verdict, what was found, how to mend a problem), with the sentences beside them.
// No rule touches the system or has any other effect; each is tested in-process, as a table of
// facts and the verdict they give.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cli/doctor_facts.hpp"
#include "cli/doctor_report.hpp"
#include "cli/primer_command.hpp"
#include "sys/types.hpp"

namespace kib::cli {

// What a host starts for the registration: the program and the words after it, with the
// plugin's folder in place of its placeholder; and the script the program runs, when it is a
// shell given one (the README's `"command": "sh"` form) or a #! script.
struct Start {
  std::filesystem::path program;
  std::vector<std::string> args;
  std::optional<std::filesystem::path> script;
};

// A rule's lines, and what the road takes on with, when it goes on.
template <typename Next>
struct Judged {
  std::vector<Check> checks;
  std::optional<Next> next;
};

Check judge_manifest(const ManifestFacts& facts);

// The hooks file: the registration, and the words a host starts for it.
Judged<std::vector<std::string>> judge_hooks(const FileFacts& hooks,
                                             const std::filesystem::path& plugin);

// Helpers the gathering asks, for it follows the road the rules read: whether a program is a
// POSIX shell, the script a shell is given, and a #! line's interpreter as the kernel reads it.
bool is_shell(const std::filesystem::path& program);
std::optional<std::filesystem::path> script_given(const std::vector<std::string>& words,
                                                  const std::filesystem::path& program);
std::optional<std::string> interpreter_of(const std::optional<sys::FileHead>& head);

Judged<Start> judge_command(const CommandFacts& facts);

// The kib a launcher starts on `platform` (the plugin's layout), or the command when it is kib
// itself.
std::filesystem::path kib_of(const Start& start, sys::Platform platform);

// Whether the road goes on to the calls.
Judged<bool> judge_program(const ProgramFacts& facts, std::string_view version);

// What is wrong with a first call's answer, or nothing.
std::optional<std::string> not_primed(const sys::ChildRun& run);

std::optional<Check> judge_calls(const CallFacts& facts);
Check judge_home(const HomeState& state);
Check judge_call_log(const CallLogFacts& facts);
Check judge_installed(const InstalledFacts& facts);

// The characters of the plugin's path a shell reads, on a system whose hosts run one; nothing
// when it holds none.
std::optional<Check> judge_folder(const std::filesystem::path& plugin, sys::Platform platform);

// Where a person is told what only a person can mend.
Check notices_line();

}  // namespace kib::cli
