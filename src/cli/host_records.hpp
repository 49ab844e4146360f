// The host's own records of the plugins it has installed, as `claude plugin list` reads them:
// which installs of a plugin there are, in which scope, of which version, whether the host's
// user settings enable them, and which folder the host runs each from. It reads text only: the
// files' contents are given (any content is tolerated; what cannot be read says nothing).
//
//   plugins/installed_plugins.json   {"plugins": {"<plugin>@<marketplace>": [{"scope",
//                                    "installPath", "version", "entryDeclarations":
//                                    {"relativeSource"}}]}}
//   plugins/known_marketplaces.json  {"<marketplace>": {"source": {"source": "directory",
//                                    "path"}, "installLocation"}}
//   settings.json                    {"enabledPlugins": {"<plugin>@<marketplace>": true}}
//
// The folder a host runs: for a marketplace that is a local folder ("directory"), the plugin's
// folder in that marketplace (its install location and the entry's relative source), not the
// copy in the plugin cache; for any other, the install's path.
//
// Error handling: nothing here fails or throws but for want of memory.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kib::cli {

// The host's configuration folder: CLAUDE_CONFIG_DIR, else ".claude" in the home.
inline constexpr std::string_view kHostConfigVariable = "CLAUDE_CONFIG_DIR";

// The most of each record that is read: the host's own are a few KiB.
inline constexpr std::size_t kMaxHostRecordBytes = std::size_t{1024} * 1024;

struct HostRecords {
  std::optional<std::string> installed;     // plugins/installed_plugins.json
  std::optional<std::string> marketplaces;  // plugins/known_marketplaces.json
  std::optional<std::string> settings;      // settings.json
};

struct Install {
  std::string key;              // "<plugin>@<marketplace>"
  std::string scope;            // "user", "project", "local", or as the record says
  std::string version;          // empty when the record names none
  std::optional<bool> enabled;  // as the user settings say; nothing when they do not
  std::string runs_from;        // the folder the host runs; empty when the record names none
};

// Whether the host runs `install`: one the user's settings do not disable, with a folder named.
bool runs(const Install& install);

// The installs of the plugin named `plugin` (its manifest's name), in the records' order.
std::vector<Install> installs_of(const HostRecords& records, std::string_view plugin);

}  // namespace kib::cli
