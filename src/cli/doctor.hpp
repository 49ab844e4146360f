// `kib doctor [PLUGIN_FOLDER] [--json]`: follows the road a host takes to the hook and says, one
// line a check, what it found there and, for each problem, how to mend it:
//
//   manifest  .claude-plugin/plugin.json names the plugin (none at all: a note, as a host runs
//             a plugin without one)
//   hooks     hooks/hooks.json reads, has no byte-order mark, is JSON, and registers a
//             PreToolUse command hook that runs hook-check, every member of the right type (exec
//             form; a shell form is named as such, an unquoted path a problem; a matcher that
//             reaches no tool a problem); past doctor's bounds (1 MiB, 64 levels) a note
//   command   the registered command as this system's host finds it (on Windows the .com and
//             .exe lookup; elsewhere the file, its execute right, a file system that lets it
//             run, its #! interpreter)
//   program   the kib the launcher would start (or the command, when it is kib): a program for
//             this machine, not a Git LFS pointer or another system's, and this kib's version;
//             without its execute right a note, as the launcher gives it back
//   call      two real calls through the registered command, started as a host starts them (no
//             shell, the payload and the outputs in pipes), with a temporary home: the first must
//             answer with the primer in a valid envelope and exit 0, the second with nothing, each
//             with its outputs closed by its exit
//   home      the home as `kib primer status` sees it
//   call log  whether KIB_LOG is set, and when its last line was written
//   installed what the host's records say of the plugin: its installs, and the folder the host
//             runs (a note when it is not this one)
//   folder    the characters of the plugin's path that a host without exec form pastes into a
//             shell (a note; POSIX systems)
//
// The plugin folder is PLUGIN_FOLDER, else CLAUDE_PLUGIN_ROOT, else the plugin this kib is in,
// else the one the host runs by its records (cli/host_records.hpp).
// Nothing in the plugin folder or the home is changed; every child, and whatever it started (on
// Linux also in a session of its own), is ended after a bounded time, and before a stop signal
// that arrives meanwhile takes effect.
// --json prints the same as one JSON object. The hooks file is read by registration.hpp.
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
