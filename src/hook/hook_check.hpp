// `kib hook-check`: the PreToolUse hook that offers the first-run primer once per version.
//
// Never breaks the host: whatever the input and whatever fails, it reads its input to the end,
// prints nothing or exactly one envelope line on `out`, puts any diagnostic on `err`, and
// gives exit status 0. It does not throw.
#pragma once

#include "hook/settings.hpp"

namespace kib::hook {

// Decides, records and prints. The order is fixed:
//   1. KIB_ECHO_COMMUNE set: skip.
//   2. The sentinel already records the version: skip (the path of every call but the first,
//      kept cheap: input is drained, never stored or parsed).
//   3. A subagent's payload: skip, without a record.
//   4. Record the version under the lock; print the primer only if this call recorded it.
//      When the record cannot be written, print no primer: a person must never be asked twice.
int run_hook_check(const HookSettings& settings, int in, int out, int err) noexcept;

}  // namespace kib::hook
