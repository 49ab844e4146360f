// A notice for the person at the host, for a failure only a person can mend (a home that cannot
// be made or written, a record that cannot be read, a call log that cannot be written, a hooks
// file that registers the hook wrongly): the host shows a hook's `systemMessage` to the person
// alone, never to the model, while standard error after an exit with 0 reaches only its debug
// log. Once a session: the first call of a session that has one to give gives it, the others
// stay quiet, told apart by a mark that only one call can make.
//
//   {"systemMessage":"kib hook-check: cannot create directory /root/.zem: Permission denied;
//   primer not shown"}
//
// The session is CLAUDE_CODE_SESSION_ID where the host sets it (from 2.1.145), else the payload's
// `session_id`, which every host sends; an id is what hook/session_id.hpp says. The marks are kept
// in "session-notices" in the plugin's data folder (CLAUDE_PLUGIN_DATA, from 2.1.78; made for its
// owner alone when missing), else in kib's home: never in a folder that others share. The marks
// folder must be a folder of this user's own, not a link. A mark is a folder "s-<id>" made in one
// step that opens nothing and follows no link (so a FIFO, a link or a device at the name is "told
// already", never a wait nor a repeat, and no name is one Windows keeps for a device); it stays
// only once the notice's line is written, and is removed when it could not be, so the next call
// tells. The call that makes a mark removes up to kMaxMarksSwept marks older than kMarkLifetime.
// The plugin's launcher keeps the same marks by the same rules for its own notices, so a session is
// told once in all.
//
// Error handling: nothing here fails; a mark that cannot be made means no notice.
#pragma once

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "hook/session_id.hpp"
#include "hook/settings.hpp"
#include "sys/system.hpp"

namespace kib::hook {

inline constexpr std::string_view kMarksFolderName = "session-notices";
inline constexpr std::string_view kMarkPrefix = "s-";
inline constexpr std::chrono::hours kMarkLifetime{24 * 7};
inline constexpr std::size_t kMaxMarksSwept = 16;

// The notice's answer line for `text`.
std::string notice_line(std::string_view text);

// What became of a notice.
enum class NoticeOutcome {
  kGiven,        // this call made the session's mark and wrote the line
  kToldAlready,  // the mark was there: another call of the session told it
  kNoPlace,      // no session id, or no folder of the user's own to keep the mark in
  kNotWritten,   // the line could not be written by the deadline; the mark was taken back
};

// Where a notice comes from: the environment, the payload's session id (empty: none) and kib's
// home (the marks' folder where the host gives no data folder).
struct NoticeSource {
  const EnvLookup& lookup;
  std::string_view payload_session;
  const sys::Result<std::filesystem::path>& home;
  bool home_with_parents = false;
};

// Gives the session its one notice `text` on `out`, written by `deadline`.
NoticeOutcome give_session_notice(const NoticeSource& source, std::string_view text,
                                  sys::Stream out,
                                  std::chrono::steady_clock::time_point deadline) noexcept;

}  // namespace kib::hook
