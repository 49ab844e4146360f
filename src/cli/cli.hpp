// The kib command line: `kib hook-check`, `kib primer ...`, `kib --help`, `kib --version`.
//
// Exit statuses: 0 for success (and always for hook-check, see hook/hook_check.hpp); 64
// (EX_USAGE) for an unknown subcommand or option, with usage on standard error. Never 2: a host
// reads 2 from a hook as "deny this tool call", so a mistyped hook command would block every
// tool use.
#pragma once

#include <string_view>

namespace kib::cli {

inline constexpr int kExitUsage = 64;

int run(int argc, const char* const* argv) noexcept;

// Prints "kib: <complaint>" and the usage on standard error; returns kExitUsage.
int usage_error(std::string_view complaint) noexcept;

}  // namespace kib::cli
