// How a failure is worded, once for every system and every layer: "cannot <verb> <thing>:
// <reason>".
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>

#include "sys/result.hpp"
#include "sys/system.hpp"

namespace kib::sys {

// The failure `code` of doing `verb` to `what`; `reason` in place of the code's own words.
inline Failure os_failure(std::error_code code, std::string_view verb,
                          const std::filesystem::path& what, std::string_view reason = {}) {
  std::string why = "cannot ";
  why += verb;
  why += ' ';
  why += utf8(what);
  why += ": ";
  why += reason.empty() ? code.message() : std::string(reason);
  return {code, std::move(why)};
}

// A stream's failure, which its caller words.
inline Failure stream_failure(std::error_code code) noexcept {
  return {code, {}};
}

}  // namespace kib::sys
