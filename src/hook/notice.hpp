// A notice for the person at the host, for a failure only a person can mend (a home that cannot
// be made or written, a record that cannot be read, a call log that cannot be written, a hooks
// file that registers the hook wrongly): the host shows a hook's `systemMessage` to the person
// alone, never to the model, while standard error after an exit with 0 reaches only its debug
// log. Once a session: the first call of a session that has one to give gives it, the others
// stay quiet, told apart by a mark in the plugin's data folder that only one call can create.
//
//   {"systemMessage":"kib hook-check: cannot create directory /root/.zem: Permission denied;
//   primer not shown"}
//
// Only where the host names the session and gives the plugin a data folder (CLAUDE_CODE_SESSION_ID,
// CLAUDE_PLUGIN_DATA): elsewhere nothing could keep it to once, and the line on standard error
// stays the only word. The plugin's launcher keeps the same marks for its own notices, so a
// session is told once in all.
//
// Error handling: nothing here fails; a mark that cannot be made means no notice.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "hook/settings.hpp"

namespace kib::hook {

// The notice's answer line, when this call is the session's first to give one; nothing when the
// session was told already, or when the host gives no session and data folder to keep it to
// once. `text` is the line a person reads.
std::optional<std::string> session_notice(const EnvLookup& lookup, std::string_view text);

}  // namespace kib::hook
