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

#include <initializer_list>
#include <string_view>

#include "sys/system.hpp"

namespace kib::cli {

inline constexpr int kExitFailure = 1;
inline constexpr int kExitUsage = 64;

int run(int argc, const char* const* argv) noexcept;

// Writes `parts` to `stream` one after another, without joining them: nothing is allocated, so
// that a failure for want of memory can still be told. Write errors are ignored: there is nowhere
// left to report them.
void write_parts(sys::Stream stream, std::initializer_list<std::string_view> parts) noexcept;

// Prints "kib: <complaint>" and the usage on standard error; returns kExitUsage.
int usage_error(std::string_view complaint) noexcept;

// Writes `text` to `out`: returns 0, or kExitFailure after one line on `err`,
// "<who>: cannot write to standard output: <reason>", when not all of it could be written.
int print(sys::Stream out, sys::Stream err, std::string_view text, std::string_view who) noexcept;

// Whether `word` asks for help: "--help", "-h" or "help".
bool is_help_word(std::string_view word) noexcept;

// Prints the usage, as print does.
int print_usage(sys::Stream out, sys::Stream err) noexcept;

}  // namespace kib::cli
