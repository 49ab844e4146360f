// The rules of what a host makes of the plugin's folder: which folder it runs by its own records,
// and what a host without exec form does with the folder's path.
#include "cli/doctor_rules.hpp"
#include "cli/doctor_words.hpp"

namespace kib::cli {
namespace {

using words::note;
using words::ok;
using words::path_text;

std::string enabled_text(const std::optional<bool>& enabled) {
  if (!enabled) {
    return "not named in the user's settings";
  }
  return *enabled ? "enabled" : "disabled";
}

}  // namespace

Check judge_installed(const InstalledFacts& facts) {
  if (!facts.config) {
    return note("installed", "no host configuration folder: neither " +
                                 std::string(kHostConfigVariable) + " nor HOME is set");
  }
  if (facts.installs.empty()) {
    return note("installed", text::plain_or_quoted(facts.plugin) +
                                 " is not in the host's records in " + path_text(*facts.config) +
                                 "; a session started with --plugin-dir runs the folder it is "
                                 "given");
  }
  std::string found;
  std::optional<std::string> elsewhere;
  bool runs_here = false;
  for (std::size_t i = 0; i < facts.installs.size(); ++i) {
    const Install& install = facts.installs[i];
    const bool this_one = i < facts.runs_this_folder.size() && facts.runs_this_folder[i];
    // The records join a marketplace's folder and its entry with '/': shown as the system's.
    const std::string folder = path_text(sys::path_from_utf8(install.runs_from).make_preferred());
    found += (found.empty() ? "" : "; ") + install.key + " (" +
             (install.scope.empty() ? std::string("no scope") : install.scope) +
             (install.version.empty() ? std::string() : ", " + install.version) + ", " +
             enabled_text(install.enabled) + ") runs from " +
             (this_one ? std::string("this folder") : folder);
    runs_here = runs_here || (this_one && runs(install));
    if (!this_one && runs(install) && !elsewhere) {
      elsewhere = folder;
    }
  }
  if (!runs_here && elsewhere) {
    found += "; the host does not run this folder: run kib doctor " + *elsewhere +
             " to judge the one it runs";
  }
  return runs_here ? ok("installed", found) : note("installed", found);
}

std::optional<Check> judge_folder(const std::filesystem::path& plugin, sys::Platform platform) {
  // A host without exec form (before 2.1.139) pastes the path unquoted into `sh -c`. Windows's
  // hosts start no POSIX shell.
  if (platform == sys::Platform::kWindows) {
    return std::nullopt;
  }
  static constexpr std::string_view kShellReads = "'\"`$\\ ;&|<>()*?[#~\n";
  const std::string path = sys::utf8(plugin);
  std::string held;
  for (const char c : kShellReads) {
    if (path.find(c) != std::string::npos) {
      held += held.empty() ? "" : " ";
      held += c == ' ' ? std::string("a space") : c == '\n' ? "a line end" : std::string(1, c);
    }
  }
  if (held.empty()) {
    return std::nullopt;
  }
  return note("folder",
              "its path holds " + held +
                  ", which a host before 2.1.139 (no exec form) pastes unquoted into sh -c: a ' "
                  "is a syntax error whose status 2 blocks every tool call, a space makes the "
                  "hook fail, and $(...) runs; move the plugin to a folder without them for such "
                  "a host");
}

}  // namespace kib::cli
