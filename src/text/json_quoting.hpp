// Text from outside (an environment value, a path, an argument) shown in a message or a log line.
#pragma once

#include <string>
#include <string_view>

namespace kib::text {

// `text` as a JSON string, quotes included, with control characters escaped and invalid UTF-8
// replaced by U+FFFD: whatever it holds, it stays on its line and reads back unchanged.
std::string json_quoted(std::string_view text);

// `text` with each sequence that is not valid UTF-8 replaced by U+FFFD, as json_quoted replaces
// it: what a text from outside reads as once it has travelled in JSON.
std::string valid_utf8(std::string_view text);

// `text` as it stands when it reads plainly on a line of its own (valid UTF-8, not empty, no
// control character or double quote, no space at either end), else json_quoted(text): a version
// or a path shown to a person, where a backslash of a Windows path stays one.
std::string plain_or_quoted(std::string_view text);

}  // namespace kib::text
