// `kib hook-check`: the PreToolUse hook that offers the first-run primer once per version.
//
// Never breaks the host: whatever the input, the environment and whatever fails, it reads the
// payload to its end before it answers (end of input, or a whole JSON value and then silence:
// PatientInput; never longer than its patience), prints nothing or exactly one envelope line on
// `out`, puts at most one diagnostic line on `err` (at most 1024 bytes: a long path loses its
// middle), and gives exit status 0. It does not throw. With a terminal on `in` (a person, not a
// host) a line on `err` first says what it reads. With KIB_LOG set, it then appends one line
// for the call to the log (hook/call_log.hpp), which changes nothing else.
#pragma once

#include <span>
#include <string_view>

#include "sys/system.hpp"

namespace kib::hook {

// Reads the settings from the process environment, decides, records and prints, all inside one
// guard. The order is fixed:
//   0. Arguments after "hook-check" (`extra_args`, a mistaken registration): skip with a
//      diagnostic naming the first; the hook still answers, as a usage failure would read to a
//      host as a verdict.
//   1. What skip_before_payload finds (hook/skip_reason.hpp): KIB_ECHO_COMMUNE set, no home, a
//      version too long, a record that cannot be read, or the version recorded already (the path
//      of every call but the first, kept cheap: the payload is drained, never stored or parsed).
//   2. A payload that cannot be read as a JSON object, or did not end in time: skip with a
//      diagnostic, no record.
//   3. A payload for another hook event than PreToolUse: skip with a diagnostic, no record.
//   4. A subagent's payload: skip, no record.
//   5. Record the version under the lock; print the primer only if this call recorded it.
//      When the record cannot be written, or another call holds the lock too long, print no
//      primer: a person must never be asked twice, nor asked by a call that could not tell.
//      When the primer cannot be written in full (the host closed its end), take the record
//      back before the lock is let go, with a diagnostic: a primer nobody received is not spent.
int run_hook_check(std::string_view built_in_version, std::span<const std::string_view> extra_args,
                   sys::Stream in, sys::Stream out, sys::Stream err) noexcept;

}  // namespace kib::hook
