/*
 * Turns the text of the host's three records into a list of a plugin's installs, each with its
 * enabled state and the folder it runs from. The installed record drives the walk; the settings
 * and the marketplaces only add to what it names. Parsing yields null for bad text, and the lookup
 * helpers take any JSON value, so a damaged record leads to fewer or emptier answers and not to an
 * error.
 */
#include "cli/host_records.hpp"

#include <nlohmann/json.hpp>

namespace kib::cli {
namespace {

using json = nlohmann::json;

// The record's JSON, or null for one that is missing, not JSON, or nested past what a record
// needs (the reader's recursion is bounded by its callback).
json parsed(const std::optional<std::string>& text) {
  if (!text) {
    return nullptr;
  }
  constexpr int kMaxDepth = 32;
  int depth = 0;
  bool too_deep = false;
  json value = json::parse(
      *text,
      [&](int level, json::parse_event_t event, json& /*parsed*/) {
        if (event == json::parse_event_t::object_start ||
            event == json::parse_event_t::array_start) {
          // level is 0 for the outermost object or array, so 32 nested containers pass and the
          // 33rd sets too_deep. The flag stays set, which rejects the whole record and not just
          // the deep branch.
          depth = level + 1;
          too_deep = too_deep || depth > kMaxDepth;
        }
        return !too_deep;
      },
      false);
  return value.is_discarded() || too_deep ? json(nullptr) : value;
}

// The text at `key` of `object`, when it is an object holding a string there.
std::string text_at(const json& object, std::string_view key) {
  if (!object.is_object()) {
    return {};
  }
  const auto found = object.find(key);
  return found != object.end() && found->is_string() ? found->get<std::string>() : std::string();
}

// The pointer leads into `object` and is good only while that value lives and is unchanged.
const json* object_at(const json& object, std::string_view key) {
  if (!object.is_object()) {
    return nullptr;
  }
  const auto found = object.find(key);
  return found != object.end() && found->is_object() ? &*found : nullptr;
}

// The folder a host runs an install of `key` from.
std::string runs_from(const json& install, std::string_view key, const json& marketplaces) {
  // The caller has made sure of the '@': "tools@local" gives "local".
  const std::string_view marketplace = key.substr(key.find('@') + 1);
  const json* known = object_at(marketplaces, marketplace);
  const json* source = known != nullptr ? object_at(*known, "source") : nullptr;
  const json* declared = object_at(install, "entryDeclarations");
  // With installLocation "/m" and relativeSource "./plugins/a" the result is "/m/plugins/a"; a
  // bare "./" gives "/m" itself. When the marketplace names no folder at all, the install's own
  // path is used after all.
  if (source != nullptr && text_at(*source, "source") == "directory" && declared != nullptr) {
    std::string folder = text_at(*known, "installLocation");
    if (folder.empty()) {
      folder = text_at(*source, "path");
    }
    std::string relative = text_at(*declared, "relativeSource");
    while (relative.starts_with("./")) {
      relative.erase(0, 2);
    }
    if (!folder.empty()) {
      return relative.empty() || relative == "." ? folder : folder + "/" + relative;
    }
  }
  return text_at(install, "installPath");
}

}  // namespace

bool runs(const Install& install) {
  return install.enabled.value_or(true) && !install.runs_from.empty();
}

std::vector<Install> installs_of(const HostRecords& records, std::string_view plugin) {
  std::vector<Install> found;
  try {
    const json installed = parsed(records.installed);
    const json marketplaces = parsed(records.marketplaces);
    const json settings = parsed(records.settings);
    const json* plugins = object_at(installed, "plugins");
    const json* enabled = object_at(settings, "enabledPlugins");
    if (plugins == nullptr) {
      return found;
    }
    for (const auto& [key, entries] : plugins->items()) {
      if (key.substr(0, key.find('@')) != plugin || key.find('@') == std::string::npos ||
          !entries.is_array()) {
        continue;
      }
      std::optional<bool> on;
      if (enabled != nullptr) {
        // A value that is not a boolean leaves `on` unset, which runs() treats as enabled.
        if (const auto it = enabled->find(key); it != enabled->end() && it->is_boolean()) {
          on = it->get<bool>();
        }
      }
      for (const json& entry : entries) {
        if (entry.is_object()) {
          found.push_back({key, text_at(entry, "scope"), text_at(entry, "version"), on,
                           runs_from(entry, key, marketplaces)});
        }
      }
    }
  } catch (const std::bad_alloc&) {
    throw;
  } catch (...) {
    // A record of another shape than the host's says nothing.
  }
  return found;
}

}  // namespace kib::cli
