// The notice a person is given once a session, for a failure only a person can mend, as the
// host's `systemMessage` (the model never sees it): docs/hook.md ("What a person is told") has
// the whole account, which this unit keeps:
//
//   {"systemMessage":"kib hook-check: cannot create directory /root/.zem: Permission denied;
//   primer not shown"}
//
// The session is CLAUDE_CODE_SESSION_ID, else the payload's `session_id` (hook/session_id.hpp
// says what an id is); its mark, a folder "s-<id>" made by one mkdir, is kept in
// "session-notices" in CLAUDE_PLUGIN_DATA, else in kib's home, which must be a real folder of
// this user's own. The mark stays only once the line is written; the call that makes one sweeps
// old marks. The plugin's launcher keeps the same marks by the same rules.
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
