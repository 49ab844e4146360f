#include "hook/settings.hpp"

#include "sys/system.hpp"
#include "text/json_quoting.hpp"

namespace kib::hook {
namespace {

std::optional<std::string> non_empty(const EnvLookup& lookup, const char* name) {
  std::optional<std::string> value = lookup(name);
  if (value && value->empty()) {
    return std::nullopt;
  }
  return value;
}

}  // namespace

HookSettings settings_from(const EnvLookup& lookup, std::string_view built_in_version) {
  HookSettings settings;
  settings.echo_commune = non_empty(lookup, "KIB_ECHO_COMMUNE").has_value();
  if (std::optional<std::string> version = non_empty(lookup, "ZEM_OVERRIDE_PKG_VERSION")) {
    // The version travels in JSON (record and envelope); made valid here once, the recorded
    // text and the compared text are the same, even for an override that is not UTF-8.
    settings.version = text::valid_utf8(*version);
  } else {
    settings.version = std::string(built_in_version);
  }
  if (std::optional<std::string> log = non_empty(lookup, "KIB_LOG")) {
    std::filesystem::path path = sys::path_from_utf8(*log);
    if (path.is_absolute()) {
      settings.log = std::optional(sys::resolved_path(path));
    } else {
      settings.log =
          sys::Failure{{}, "KIB_LOG is not an absolute path: " + text::json_quoted(*log)};
    }
  }
  for (const char* name : {"ZEM_HOME", "HOME", "USERPROFILE"}) {
    const std::optional<std::string> value = non_empty(lookup, name);
    if (!value) {
      continue;
    }
    std::filesystem::path path = sys::path_from_utf8(*value);
    if (!path.is_absolute()) {
      settings.home = sys::Failure{{},
                                   std::string("cannot use the home: ") + name +
                                       " is not an absolute path: " + text::json_quoted(*value)};
      return settings;
    }
    settings.home_with_parents = std::string_view(name) == "ZEM_HOME";
    // Named as the system will open it, so that the folder made is the one looked for after.
    settings.home = sys::resolved_path(settings.home_with_parents ? path : path / ".zem");
    return settings;
  }
  settings.home =
      sys::Failure{{}, "cannot locate the home: ZEM_HOME, HOME and USERPROFILE are unset"};
  return settings;
}

HookSettings settings_from_process(std::string_view built_in_version) {
  return settings_from(sys::get_env, built_in_version);
}

}  // namespace kib::hook
