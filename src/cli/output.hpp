// What kib's commands write for a person: the usage, a usage error, a text printed whole or one
// line that says why not, and parts written without allocating. The exit statuses they give.
#pragma once

#include <initializer_list>
#include <string_view>

#include "sys/system.hpp"

namespace kib::cli {

inline constexpr int kExitFailure = 1;
inline constexpr int kExitUsage = 64;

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
