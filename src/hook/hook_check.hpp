// `kib hook-check`: the PreToolUse hook that offers the first-run primer once per version.
//
// Never breaks the host: whatever the input, the environment and whatever fails, it reads the
// payload to its end before it answers (end of input, or a whole JSON value and then silence:
// PatientInput; never longer than its patience), prints nothing or exactly one envelope line on
// `out`, puts at most one diagnostic line on `err` (at most 1024 bytes: a long path loses its
// middle), and gives exit status 0. It does not throw. With a terminal on `in` (a person, not a
// host) a line on `err` first says what it reads. With KIB_LOG set, it then appends one line
// for the call to the log (hook/call_log.hpp), which changes nothing else.
//
// Error handling: the hook's units take the sys::Result and store::Claim of the layers below
// (probe_call_log returns a sys::Result too) and turn each into the call's Decision and at most
// one line (a Skip or an outcome: the Decision and why); run_hook_check catches what is thrown
// (want of memory) and still answers with 0.
#pragma once

#include <chrono>
#include <span>
#include <string_view>

#include "sys/system.hpp"

namespace kib::hook {

// How long the answer may wait for the host to read it, from its first byte on: a host reads a
// hook's output as it comes, and the answer fits in any pipe, so only a host that has stopped
// reading keeps it waiting. Past it the version is taken back out of the record (the next call
// offers it again), for a call may not hang between the record and the answer, where the
// signals that ask it to stop are held.
inline constexpr std::chrono::milliseconds kAnswerPatience{2000};

// Reads the settings from the process environment, decides, records and prints, all inside one
// guard. The order is fixed: what skip_before_payload finds (hook/skip_reason.hpp); then the
// payload (hook/payload_verdict.hpp): unreadable or not ended in time, another event's, a
// subagent's; then the claim (store/record_store.hpp), which prints the primer only if this
// call recorded the version. A record that cannot be written, a lock held too long, an answer
// that cannot be written in full (taken back: the next call offers it again): no primer, one
// line on `err`. A person must never be asked twice, nor asked by a call that could not tell.
int run_hook_check(std::string_view built_in_version, std::span<const std::string_view> extra_args,
                   sys::Stream in, sys::Stream out, sys::Stream err) noexcept;

}  // namespace kib::hook
