// What a session id must be to name a session's mark (hook/notice.hpp): 1 to kMaxSessionIdBytes
// ASCII letters, digits, '-' and '_'. The host's ids are UUIDs; anything else, a path's '/' or
// '.', a space, an escape, is no id. The plugin's launcher holds ids to the same rule.
#pragma once

#include <algorithm>
#include <cstddef>
#include <string_view>

namespace kib::hook {

inline constexpr std::size_t kMaxSessionIdBytes = 64;

constexpr bool is_session_id_byte(char c) noexcept {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
         c == '_';
}

constexpr bool is_session_id(std::string_view id) noexcept {
  return !id.empty() && id.size() <= kMaxSessionIdBytes &&
         std::ranges::all_of(id, is_session_id_byte);
}

}  // namespace kib::hook
