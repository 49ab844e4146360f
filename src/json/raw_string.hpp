// A JSON string read where it lies in the input, its syntax checked elsewhere: compared with a
// text after its escapes are resolved, or shown as raw text. Both read a bounded reach past
// the string's start, so a scanner knows how much input must follow the byte it looks at.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace kib::json {

// The most bytes a JSON string that reads `text` can take, its closing quote included: every
// character as a \u escape.
constexpr std::size_t longest_spelling(std::string_view text) {
  return 6 * text.size() + 1;
}

// Whether the JSON string whose contents start at `p` (just after its opening quote) reads
// `expected` once its escapes are resolved. Reads no byte at or past
// `p + longest_spelling(expected)`.
bool string_reads(const char* p, std::string_view expected);

// The raw text of the JSON string whose contents start at `p`, escapes left as they stand, cut
// before the first character or escape that would take it past `max_bytes` ("..." marks a cut).
// Raw JSON string text holds no control character: in a text that is valid UTF-8 it is safe on
// one line. Reads no byte at or past p + max_bytes + 2.
std::string shown_string(const char* p, std::size_t max_bytes);

}  // namespace kib::json
