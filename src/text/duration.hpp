// A duration as a person reads it: milliseconds to the microsecond ("2.417"), as the call log
// writes a call's and kib doctor a call's it made.
#pragma once

#include <chrono>
#include <string>

namespace kib::text {

std::string milliseconds_text(std::chrono::steady_clock::duration duration);

}  // namespace kib::text
