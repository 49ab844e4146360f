// The first-run primer: a short getting-started offer, handed to the assistant as the
// additionalContext of a PreToolUse hook answer.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace kib::hook {

// The most characters the primer may have, with any version a record takes: hosts hand the
// model only a short preview of injected text past 10,000 characters, so the primer keeps far
// below that, whatever it grows into.
inline constexpr std::size_t kMaxPrimerChars = 4000;

// The primer text for `version`, enclosed in <zem-primer> ... </zem-primer>. It addresses the
// assistant in plain words: no message wrapper, priority mark or system banner.
std::string primer_text(std::string_view version);

// The hook answer carrying the primer: one line of compact JSON ending in a line feed,
// {"hookSpecificOutput":{"hookEventName":"PreToolUse","additionalContext":"..."}}.
std::string primer_envelope(std::string_view version);

}  // namespace kib::hook
