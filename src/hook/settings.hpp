// What hook-check takes from its environment.
//
//   KIB_ECHO_COMMUNE          non-empty: this process is an echo-commune subprocess; no primer.
//   ZEM_OVERRIDE_PKG_VERSION  non-empty: the current version, in place of the built-in one.
//   ZEM_HOME                  the tool's home, an absolute path (created with its parents when
//                             missing); when unset or empty, ".zem" in HOME, else in USERPROFILE,
//                             which must be absolute too (".zem" is created only inside a folder
//                             that exists). A relative path is refused: nothing expands "~" in a
//                             host's settings, and a relative home would land in whatever folder
//                             the host runs in.
//   KIB_LOG                   non-empty: an absolute path; every hook call appends one line there
//                             (hook/call_log.hpp). A relative one is refused, as a home is.
//
// Both paths are taken as the system resolves them (sys::resolved_path: on Windows a trailing
// space or dot of a name, easily typed into `set`, is dropped), so what is made is what is used.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "sys/result.hpp"

namespace kib::hook {

struct HookSettings {
  bool echo_commune = false;
  // Always valid UTF-8: invalid sequences of an override are replaced by U+FFFD.
  std::string version;
  // The home; fails, with no system code, when no variable names a usable one.
  sys::Result<std::filesystem::path> home = sys::Failure{};
  // Whether the home's missing parents may be created with it (ZEM_HOME only).
  bool home_with_parents = false;
  // The call log: nothing when none is asked for; fails, with no system code, when the one asked
  // for is refused.
  sys::Result<std::optional<std::filesystem::path>> log = std::optional<std::filesystem::path>();

  // The call log to write to, when one is asked for and usable.
  const std::filesystem::path* log_file() const { return log && *log ? &**log : nullptr; }
};

// Looks a variable up; gives nothing when it is unset.
using EnvLookup = std::function<std::optional<std::string>(const char* name)>;

HookSettings settings_from(const EnvLookup& lookup, std::string_view built_in_version);

// Reads the process environment.
HookSettings settings_from_process(std::string_view built_in_version);

}  // namespace kib::hook
