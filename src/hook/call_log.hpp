// The call log that KIB_LOG asks for: one line for every hook call, appended to a file a person
// names, so that "does the host call the hook at all, and what came of it" has an answer. The
// hook writes it after its answer and its diagnostic; a log that cannot be written changes
// nothing else.
//
// A line, fields in this order, values from outside quoted and escaped as JSON:
//   2026-12-16T06:20:01.123Z pid=4242 version="9.9.9" decision=primed payload_bytes=30
//   duration_ms=2.417
// (one line), with ` why="..."` after the decision when the call said why on standard error.
// The time is UTC; the duration runs from the start of the call to the line. ` dropped=<n>` ends a
// line once calls have found the log's lock held past their patience and written no line: each
// such call adds one byte to the count file beside the log (its name and ".dropped"), and `n` is
// its size.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "hook/decision.hpp"
#include "sys/system.hpp"

namespace kib::hook {

struct CallRecord {
  std::string_view version;
  Decision decision = Decision::kFailed;
  std::string_view why;  // the diagnostic, without "kib hook-check: "; empty for none
  std::size_t payload_bytes = 0;
  std::chrono::steady_clock::duration duration{};
};

// The longest line, line end included: a longer `why` is cut in its middle.
inline constexpr std::size_t kMaxLogLineBytes = 2048;

// The most a log grows to (about 110 bytes a call: some 76,000 calls). Emptied or removed, it
// takes lines again.
inline constexpr std::uint64_t kMaxLogBytes = std::uint64_t{8} * 1024 * 1024;

// The one rule of a full log, for the calls and for status alike: a log of `size` bytes is full
// when its longest line could take it past kMaxLogBytes.
bool call_log_full(std::uint64_t size) noexcept;

// How long a call waits for the log's lock, which every other call holds for one write only: the
// hook's time is the host's, not the log's. A call that waits longer writes no line and counts it.
inline constexpr std::chrono::milliseconds kLogPatience{5};

// The count of calls that wrote no line for a held lock counts up to this, a byte a call.
inline constexpr std::uint64_t kMaxDroppedCount = std::uint64_t{1} << 20;

// The count of calls that wrote no line for a held lock, beside `log`.
std::filesystem::path dropped_count_file(const std::filesystem::path& log);

// The line for `call`, ended by "\n"; `dropped` is the count of lines not written so far.
std::string call_log_line(const CallRecord& call, std::chrono::system_clock::time_point now,
                          std::uint64_t process_id, std::uint64_t dropped = 0);

// Where a log may be: a regular file (created for its owner alone when missing), named without a
// link at its last name, and never kib's record or lock file in `home`, nor a file that is one of
// `own_streams` (the hook's standard streams: a line there would change the answer). A FIFO, a
// device, a folder or a link is not written to, and opening one never waits.
struct CallLogTarget {
  const std::filesystem::path& log;
  const sys::Result<std::filesystem::path>& home;  // failed: no home to keep apart
  std::span<const sys::Stream> own_streams;
};

// Whether a call could write its line now, found as a call would find it; fails with "cannot
// write the call log <path>: <reason>" when the log is not a place a log may be, or cannot be
// opened for appending (or, missing, created in its folder); when another process holds its lock
// past kLogPatience; when it is full; when its disk has less room than a line. Writes no line;
// what it creates to try, it removes.
sys::Result<> probe_call_log(const CallLogTarget& target);

// How many calls wrote no line because another process held the log's lock (0 for none), at
// most kMaxDroppedCount.
std::uint64_t call_log_dropped(const CallLogTarget& target);

// Appends the line for `call` to the log, whole or not at all, or counts it as dropped when the
// lock stays held (which is no failure: it passes). Fails as probe_call_log words it when the log
// takes no line (a place no log may be, one that cannot be opened, a full log, a failed write);
// the caller decides whether anyone is told, and nothing else changes.
sys::Result<> append_to_call_log(const CallLogTarget& target, const CallRecord& call) noexcept;

}  // namespace kib::hook
