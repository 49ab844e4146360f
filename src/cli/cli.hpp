// The kib command line: `kib hook-check`, `kib primer ...`, `kib doctor`, `kib --help`,
// `kib --version`.
//
// Exit statuses: 0 for success (and always for hook-check, see hook/hook_check.hpp); 1 when the
// output cannot be written (a full device, a reader gone), with one line on standard error; 64
// (EX_USAGE) for an unknown subcommand or option, or an argument too many, with usage on
// standard error. Never 2: a host reads 2 from a hook as "deny this tool call", so a mistyped
// hook command would block every tool use.
//
// Error handling: each command turns a failed sys::Result into its exit status and one line on
// standard error ("kib <command>: <why>"); what is thrown (want of memory) is caught at the
// command's edge, and nothing leaves run().
#pragma once

#include "cli/output.hpp"

namespace kib::cli {

int run(int argc, const char* const* argv) noexcept;

}  // namespace kib::cli
