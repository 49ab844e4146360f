// The few lexical facts of JSON (RFC 8259) that more than one scanner needs, stated once.
#pragma once

#include <cstddef>
#include <cstring>
#include <string_view>

namespace kib::json {

// White space between tokens: space, tab, line feed, carriage return; nothing else.
inline bool is_space(unsigned char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

// Fills the `count` bytes at `after_end` past the end of input with spaces, so that a scanner can
// read a whole block there: a space closes a trailing number or literal and changes no other
// structure.
inline void pad_after_end(char* after_end, std::size_t count) {
  std::memset(after_end, ' ', count);
}

// The UTF-8 byte-order mark, allowed before a text's first token and not part of its value.
inline constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

// Whether a text's first bytes are at most a byte-order mark not yet whole: no value has begun.
inline bool only_part_of_byte_order_mark(std::string_view first_bytes) {
  return first_bytes.size() < kByteOrderMark.size() && kByteOrderMark.starts_with(first_bytes);
}

inline int hex_digit(unsigned char c) {
  if (c >= '0' && c <= '9') {
    return c - '0';
  }
  if (c >= 'a' && c <= 'f') {
    return c - 'a' + 10;
  }
  if (c >= 'A' && c <= 'F') {
    return c - 'A' + 10;
  }
  return -1;
}

// The value of the four hex digits at `p`, or -1. Reads p[0] to p[3].
inline int hex4(const char* p) {
  int value = 0;
  for (int i = 0; i < 4; ++i) {
    const int digit = hex_digit(static_cast<unsigned char>(p[i]));
    if (digit < 0) {
      return -1;
    }
    value = value * 16 + digit;
  }
  return value;
}

}  // namespace kib::json
