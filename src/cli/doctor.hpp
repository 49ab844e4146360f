// `kib doctor [PLUGIN_FOLDER] [--json]`: follows the road a host takes to the hook and says, one
// line a check, what it found there and, for each problem, how to mend it. The checks (manifest,
// hooks, command, program, call; then home, call log, installed, folder, notices) and what each
// judges are docs/hook.md's ("The road to the hook"); the facts are gathered by
// cli/doctor_gather.hpp and judged by cli/doctor_rules.hpp, the report is cli/doctor_report.hpp.
//
// Nothing in the plugin folder or the home is changed; every child, and whatever it started (on
// Linux also in a session of its own), is ended after a bounded time, and before a stop signal
// that arrives meanwhile takes effect.
//
// Exit statuses: 0 when every check holds, 1 when one does not (or no plugin folder is found),
// 64 for a usage error.
#pragma once

#include <span>
#include <string_view>

#include "sys/system.hpp"

namespace kib::cli {

// `args` are the words after "doctor".
int run_doctor(std::span<const std::string_view> args, std::string_view built_in_version,
               sys::Stream out, sys::Stream err) noexcept;

}  // namespace kib::cli
