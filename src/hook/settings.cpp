#include "hook/settings.hpp"

#include <nlohmann/json.hpp>

#include "sys/system.hpp"

namespace kib::hook {
namespace {

std::optional<std::string> non_empty(const EnvLookup& lookup, const char* name) {
  std::optional<std::string> value = lookup(name);
  if (value && value->empty()) {
    return std::nullopt;
  }
  return value;
}

// The version travels in JSON (sentinel and envelope); normalising it here once keeps the
// recorded text and the compared text the same, even for an override that is not UTF-8.
std::string valid_utf8(const std::string& text) {
  std::string quoted =
      nlohmann::json(text).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  return nlohmann::json::parse(quoted).get<std::string>();
}

}  // namespace

HookSettings settings_from(const EnvLookup& lookup, std::string_view built_in_version) {
  HookSettings settings;
  settings.echo_commune = non_empty(lookup, "KIB_ECHO_COMMUNE").has_value();
  if (std::optional<std::string> version = non_empty(lookup, "ZEM_OVERRIDE_PKG_VERSION")) {
    settings.version = valid_utf8(*version);
  } else {
    settings.version = std::string(built_in_version);
  }
  if (std::optional<std::string> home = non_empty(lookup, "ZEM_HOME")) {
    settings.home = sys::path_from_utf8(*home);
  } else if (std::optional<std::string> user = non_empty(lookup, "HOME")) {
    settings.home = sys::path_from_utf8(*user) / ".zem";
  } else if (std::optional<std::string> profile = non_empty(lookup, "USERPROFILE")) {
    settings.home = sys::path_from_utf8(*profile) / ".zem";
  }
  return settings;
}

HookSettings settings_from_process(std::string_view built_in_version) {
  return settings_from(sys::get_env, built_in_version);
}

}  // namespace kib::hook
