// Lines of bounded length for standard error and the call log: a long path must not push out
// the reason and the effect that follow it.
#pragma once

#include <cstddef>
#include <initializer_list>
#include <span>
#include <string_view>

namespace kib::text {

// What stands in for the part of a line that was cut out.
inline constexpr std::string_view kCutMark = "...";

// Copies `parts`, joined, into `room` and returns how many bytes it used. When they do not fit,
// keeps their first quarter of `room` and as much of their end as fits, with kCutMark between,
// and never splits a UTF-8 sequence. Allocates nothing.
std::size_t fit_in_line(std::initializer_list<std::string_view> parts,
                        std::span<char> room) noexcept;

}  // namespace kib::text
